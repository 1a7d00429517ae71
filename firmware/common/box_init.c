#include "box_init.h"

#include "stm32f103.h"

void InitBoxRegisters(uint32_t gpioaCrl) {
    RCC->APB1RSTR = 0;
    RCC->APB2RSTR = 0;
    RCC->AHBENR = 0x417;     /* DMA1, DMA2, SRAM, flash interface, CRC clocks */
    RCC->APB2ENR = 0x143D;   /* AFIO, ports A..D, ADC1, TIM1, USART1 */
    RCC->APB1ENR = 0x804000; /* SPI2, I2C2 */
    RCC->CIR = 0;
    /* Internal oscillator on with its default trim; the crystal and the PLL
     * stop, so from here on the core runs from the internal 8 MHz. */
    RCC->CR = 0x83;
    /* SW = internal oscillator, APB1 /2, ADC /8, PLL = crystal x9, MCO = PLL/2. */
    RCC->CFGR = 0x71DC400;
    FLASH->ACR |= 0x12; /* prefetch on, two wait states */
    /* Serial-wire debug stays, the JTAG pins are released: PB3 and PB4 become keys. */
    AFIO->MAPR &= ~AFIO_MAPR_SWJ_CFG_MASK;
    AFIO->MAPR |= AFIO_MAPR_SWJ_CFG_SWD_ONLY;
    GPIOA->CRL = gpioaCrl;
    GPIOB->CRL = 0x88888888; /* inputs with pull */
    GPIOB->CRH = 0x88888888;
    GPIOC->CRL = 0x88888888;
}
