/* Waveform generator demonstration: fills the box's 256-byte waveform memory
 * with one period of a sine, square or triangle wave, selects one of three
 * playback clocks, and lets the four keys on PB3..PB6 choose.
 *
 * The box's side, driven through port A (always through BSRR, so that each
 * write changes only the pins it names):
 *   PA2  serial data for both shift paths
 *   PA3  clock of the 2-bit clock-select register
 *   PA4  clock of the 16-bit data/address shift register
 *   PA5  held high
 *   PA6  waveform memory write strobe (low, then high)
 *   PB3..PB6  keys 0..3, a pressed key reads 0 */
#include <math.h>
#include <stdint.h>

#include "box_init.h"
#include "stm32f103.h"

#define PIN(n) (1u << (n))
#define SET(n) (GPIOA->BSRR = PIN(n))
#define RESET(n) (GPIOA->BSRR = PIN(n) << 16)

enum { DATA = 2, CLK_SELECT = 3, CLK_SHIFT = 4, HOLD = 5, STROBE = 6 };
enum { NO_KEY = 15 };

/* Kept in RAM under these names so that a debugger can watch the keys. */
volatile uint8_t Key;   /* last key recognised, 0..3, or 15 */
volatile uint8_t NKey;  /* key port sample just read */
volatile uint8_t OKey;  /* previous sample */
volatile uint32_t KeyD; /* debounce count-down */

void InitSTM32(void);
void WriteMem(uint8_t A, uint8_t D);
void WriteCLK(uint8_t c);
uint8_t ReadKey(void);
void MainEX23(void);

__attribute__((noinline)) void InitSTM32(void) {
    InitBoxRegisters(0x83333388); /* PA0, PA1, PA7 inputs with pull; PA2..PA6 outputs */
}

/* One bit onto the data line, clocked into the path whose clock is clockPin. */
static void ShiftBit(int bit, int clockPin) {
    if (bit) SET(DATA);
    else RESET(DATA);
    SET(clockPin);
    RESET(clockPin);
}

static void ShiftByte(uint8_t value, int clockPin) {
    for (int i = 7; i >= 0; --i) ShiftBit((value >> i) & 1, clockPin);
}

__attribute__((noinline)) void WriteMem(uint8_t A, uint8_t D) {
    ShiftByte(D, CLK_SHIFT);
    ShiftByte(A, CLK_SHIFT);
    RESET(STROBE);
    SET(STROBE);
}

__attribute__((noinline)) void WriteCLK(uint8_t c) {
    ShiftBit((c >> 1) & 1, CLK_SELECT);
    ShiftBit(c & 1, CLK_SELECT);
}

/* Debounced keys, polled in a tight loop. A key counts once the port has read
 * the same for 100 further polls, and is reported once, after it has been
 * released; the report clears it so that one press acts once. */
__attribute__((noinline)) uint8_t ReadKey(void) {
    int stable = 0;
    NKey = (uint8_t)((GPIOB->IDR >> 3) & 0xF);
    if (NKey != OKey) {
        KeyD = 100;
    } else if (KeyD != 0) {
        KeyD = KeyD - 1;
    } else {
        stable = 1;
        if (NKey != NO_KEY) {
            /* The highest-numbered pressed key wins. */
            for (uint8_t bit = 0; bit < 4; ++bit)
                if (!(NKey & (1u << bit))) Key = bit;
        }
    }
    OKey = NKey;
    if (stable && NKey == NO_KEY) {
        uint8_t reported = Key;
        Key = NO_KEY;
        return reported;
    }
    return NO_KEY;
}

static uint8_t TableValue(int b, int i) {
    switch (b) {
        case 0: return (uint8_t)(int)(128.0 + 128.0 * sin(2.0 * 3.1415926 * i / 255.0));
        case 1: return i <= 127 ? 0 : 255;
        default: return (uint8_t)(i <= 127 ? 2 * i : 511 - 2 * i);
    }
}

__attribute__((noinline)) void MainEX23(void) {
    SET(DATA);
    RESET(CLK_SELECT);
    RESET(CLK_SHIFT);
    SET(HOLD);
    SET(STROBE);
    OKey = NO_KEY;
    NKey = NO_KEY;
    Key = NO_KEY;
    uint8_t a = 0; /* clock setting 0..2 */
    int b = 0;     /* 0 sine, 1 square, 2 triangle */
    for (;;) {
        GPIOA->BSRR = PIN(0); /* PA0's latch set: its input pulls up */
        for (int i = 0; i < 256; ++i) WriteMem((uint8_t)i, TableValue(b, i));
        WriteCLK(a);
        for (;;) {
            uint8_t k = ReadKey();
            if (k == NO_KEY) continue;
            if (k == 3) a = a == 2 ? 0 : a + 1;
            else b = k;
            break;
        }
    }
}

int main(void) {
    InitSTM32();
    MainEX23();
    return 0;
}
