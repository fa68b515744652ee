// velmora: a CHIP-8 interpreter for small handhelds.
#include "app/app.h"

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    startUp();
    while (quit == 0)
        mainLoopIteration();
    shutDown();
    return 0;
}
