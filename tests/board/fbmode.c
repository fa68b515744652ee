/* board-fbmode DEVICE WIDTH HEIGHT BITS: asks the framebuffer's driver
 * whether it takes the mode (FBIOPUT_VSCREENINFO with FB_ACTIVATE_TEST, so
 * that nothing changes) and prints "accepted" or "refused: " and the
 * error; accepted, the mode as the driver would set it. Exit status 0 when
 * accepted, 1 when refused, 2 when the device cannot be asked. */
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: board-fbmode DEVICE WIDTH HEIGHT BITS\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    struct fb_var_screeninfo mode;
    if (fd < 0 || ioctl(fd, FBIOGET_VSCREENINFO, &mode) != 0) {
        printf("cannot ask %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    mode.xres = mode.xres_virtual = (unsigned)atoi(argv[2]);
    mode.yres = mode.yres_virtual = (unsigned)atoi(argv[3]);
    mode.bits_per_pixel = (unsigned)atoi(argv[4]);
    mode.xoffset = mode.yoffset = 0;
    mode.activate = FB_ACTIVATE_TEST;
    int refused = ioctl(fd, FBIOPUT_VSCREENINFO, &mode) != 0;
    if (refused)
        printf("refused: %s\n", strerror(errno));
    else
        printf("accepted as %ux%u at %u bits per pixel\n", mode.xres, mode.yres, mode.bits_per_pixel);
    close(fd);
    return refused;
}
