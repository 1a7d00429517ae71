/* SystemInit: the core at 72 MHz from the 8 MHz crystal through the PLL
 * (x9), AHB and APB2 undivided, APB1 at half, two flash wait states with the
 * prefetch buffer, and the vector table at the start of flash. A crystal that
 * does not start leaves the core on the internal oscillator. */
#include "stm32f103.h"

#define STARTUP_POLLS 0x5000u

static int WaitFor(volatile uint32_t* reg, uint32_t mask, uint32_t value) {
    for (uint32_t n = 0; n < STARTUP_POLLS; ++n)
        if ((*reg & mask) == value) return 1;
    return 0;
}

void SystemInit(void) {
    /* From the reset state: internal oscillator on, everything else off. */
    RCC->CR |= RCC_CR_HSION;
    RCC->CFGR &= 0xF8FF0000u; /* SW, HPRE, PPRE1, PPRE2, ADCPRE, MCO cleared */
    RCC->CR &= ~(RCC_CR_HSEON | RCC_CR_PLLON | (1u << 19) /* CSSON */);
    RCC->CR &= ~(1u << 18);   /* HSEBYP */
    RCC->CFGR &= 0xFF80FFFFu; /* PLLSRC, PLLXTPRE, PLLMUL, USBPRE */
    RCC->CIR = 0x009F0000u;   /* interrupts off, pending flags cleared */

    RCC->CR |= RCC_CR_HSEON;
    if (WaitFor(&RCC->CR, RCC_CR_HSERDY, RCC_CR_HSERDY)) {
        FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY_MASK) | FLASH_ACR_PRFTBE | FLASH_ACR_LATENCY_2;
        RCC->CFGR =
            (RCC->CFGR & ~(RCC_CFGR_HPRE_MASK | RCC_CFGR_PPRE1_MASK | RCC_CFGR_PPRE2_MASK)) | RCC_CFGR_PPRE1_DIV2;
        RCC->CFGR = (RCC->CFGR & ~(RCC_CFGR_PLLSRC_HSE | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMUL_MASK)) |
            RCC_CFGR_PLLSRC_HSE | RCC_CFGR_PLLMUL9;
        RCC->CR |= RCC_CR_PLLON;
        if (WaitFor(&RCC->CR, RCC_CR_PLLRDY, RCC_CR_PLLRDY)) {
            RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW_MASK) | RCC_CFGR_SW_PLL;
            WaitFor(&RCC->CFGR, RCC_CFGR_SWS_MASK, RCC_CFGR_SWS_PLL);
        }
    }
    SCB->VTOR = 0x08000000u;
}
