/* Tells whether this machine runs a 32-bit program: prints the pointer width. */
#include <stdio.h>

int main(void) {
    printf("%d\n", (int)(sizeof(void*) * 8));
    return sizeof(void*) == 4 ? 0 : 1;
}
