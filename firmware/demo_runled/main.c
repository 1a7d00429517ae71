/* Running light: PA0..PA7 lit one after another, for ever. */
#include <stdint.h>

#include "box_init.h"
#include "stm32f103.h"

void InitSTM32(void);
void Delay(uint32_t t);

void InitSTM32(void) { InitBoxRegisters(0x33333333); /* PA0..PA7 push-pull outputs, 50 MHz */ }

/* t outer passes of an inner count from 0 to 10000; volatile keeps the
 * compiler from folding the wait away. */
void Delay(uint32_t t) {
    for (volatile uint32_t outer = 0; outer < t; ++outer)
        for (volatile uint32_t inner = 0; inner < 10000; ++inner) {}
}

int main(void) {
    InitSTM32();
    for (;;) {
        uint32_t a = 1;
        for (int step = 0; step < 8; ++step) {
            GPIOA->ODR = a; /* the whole register: every other line goes low */
            Delay(800);
            a <<= 1;
        }
    }
}
