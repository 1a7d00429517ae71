/* What the GDB server tests debug: a counter in .bss, a table in .data (copied
 * to SRAM by the start-up) and a loop that never ends. */
#include <stdint.h>

volatile uint32_t counter;
volatile uint32_t pattern[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};

static void Tick(void) { counter++; }

int main(void) {
    for (;;) {
        Tick();
        pattern[counter & 3u] ^= 0x100u;
    }
}
