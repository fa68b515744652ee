/* board-console TTY: how a virtual console stands, on one line: its display
 * mode (text or graphics, KDGETMODE), its keyboard's mode (KDGKBMODE),
 * whether its terminal echoes and reads lines (tcgetattr), and which
 * console is in front (VT_GETSTATE). Exit status 0, or 2 when the console
 * cannot be asked. */
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static const char *keyboardName(int mode)
{
    switch (mode) {
    case K_RAW: return "raw";
    case K_XLATE: return "xlate";
    case K_MEDIUMRAW: return "mediumraw";
    case K_UNICODE: return "unicode";
    case K_OFF: return "off";
    default: return "unknown";
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: board-console TTY\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_NOCTTY);
    int display = -1, keyboard = -1;
    struct termios settings;
    struct vt_stat state;
    if (fd < 0 || ioctl(fd, KDGETMODE, &display) != 0 || ioctl(fd, KDGKBMODE, &keyboard) != 0 ||
        tcgetattr(fd, &settings) != 0 || ioctl(fd, VT_GETSTATE, &state) != 0) {
        printf("cannot ask %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    printf("%s mode, keyboard %s, %s, %s, console %d in front\n", display == KD_TEXT ? "text" : "graphics",
           keyboardName(keyboard), (settings.c_lflag & ECHO) ? "echo" : "no echo",
           (settings.c_lflag & ICANON) ? "lines" : "no lines", state.v_active);
    close(fd);
    return 0;
}
