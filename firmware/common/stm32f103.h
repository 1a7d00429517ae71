/* Register map of the STM32F103RC peripherals these images use, written from
 * the reference manual's register tables (RM0008: RCC, FLASH, AFIO, GPIO) and
 * the ARMv7-M system control space (SCB, SysTick, NVIC). Each block is a
 * struct laid out at the documented offsets; the static assertions below keep
 * the offsets honest. */
#ifndef QUILLON_FW_STM32F103_H
#define QUILLON_FW_STM32F103_H

#include <stddef.h>
#include <stdint.h>

#define REG volatile uint32_t

/* ---- Reset and clock control, 0x40021000 ---- */
typedef struct {
    REG CR;       /* 0x00 clock control */
    REG CFGR;     /* 0x04 clock configuration */
    REG CIR;      /* 0x08 clock interrupt */
    REG APB2RSTR; /* 0x0C */
    REG APB1RSTR; /* 0x10 */
    REG AHBENR;   /* 0x14 */
    REG APB2ENR;  /* 0x18 */
    REG APB1ENR;  /* 0x1C */
    REG BDCR;     /* 0x20 backup domain control */
    REG CSR;      /* 0x24 control/status */
} RccRegs;
#define RCC ((RccRegs*)0x40021000u)

#define RCC_CR_HSION (1u << 0)
#define RCC_CR_HSIRDY (1u << 1)
#define RCC_CR_HSEON (1u << 16)
#define RCC_CR_HSERDY (1u << 17)
#define RCC_CR_PLLON (1u << 24)
#define RCC_CR_PLLRDY (1u << 25)

#define RCC_CFGR_SW_MASK (3u << 0)
#define RCC_CFGR_SW_PLL (2u << 0)
#define RCC_CFGR_SWS_MASK (3u << 2)
#define RCC_CFGR_SWS_PLL (2u << 2)
#define RCC_CFGR_HPRE_MASK (15u << 4)
#define RCC_CFGR_PPRE1_MASK (7u << 8)
#define RCC_CFGR_PPRE1_DIV2 (4u << 8)
#define RCC_CFGR_PPRE2_MASK (7u << 11)
#define RCC_CFGR_PLLSRC_HSE (1u << 16)
#define RCC_CFGR_PLLXTPRE (1u << 17)
#define RCC_CFGR_PLLMUL_MASK (15u << 18)
#define RCC_CFGR_PLLMUL9 (7u << 18)

/* ---- Flash interface, 0x40022000 ---- */
typedef struct {
    REG ACR;     /* 0x00 access control */
    REG KEYR;    /* 0x04 */
    REG OPTKEYR; /* 0x08 */
    REG SR;      /* 0x0C */
    REG CR;      /* 0x10 */
    REG AR;      /* 0x14 */
    REG RESERVED;
    REG OBR;  /* 0x1C option bytes */
    REG WRPR; /* 0x20 write protection */
} FlashRegs;
#define FLASH ((FlashRegs*)0x40022000u)

#define FLASH_ACR_LATENCY_MASK (7u << 0)
#define FLASH_ACR_LATENCY_2 (2u << 0)
#define FLASH_ACR_PRFTBE (1u << 4)

/* ---- Alternate function IO, 0x40010000 ---- */
typedef struct {
    REG EVCR;      /* 0x00 */
    REG MAPR;      /* 0x04 remap and debug configuration */
    REG EXTICR[4]; /* 0x08..0x14 */
    REG RESERVED;
    REG MAPR2; /* 0x1C */
} AfioRegs;
#define AFIO ((AfioRegs*)0x40010000u)

#define AFIO_MAPR_SWJ_CFG_MASK (7u << 24)
#define AFIO_MAPR_SWJ_CFG_SWD_ONLY (2u << 24) /* JTAG off, serial wire on */

/* ---- General purpose IO, ports A..C ---- */
typedef struct {
    REG CRL;  /* 0x00 configuration, pins 0..7 */
    REG CRH;  /* 0x04 configuration, pins 8..15 */
    REG IDR;  /* 0x08 input data */
    REG ODR;  /* 0x0C output data */
    REG BSRR; /* 0x10 bit set (low half) / reset (high half) */
    REG BRR;  /* 0x14 bit reset */
    REG LCKR; /* 0x18 lock */
} GpioRegs;
#define GPIOA ((GpioRegs*)0x40010800u)
#define GPIOB ((GpioRegs*)0x40010C00u)
#define GPIOC ((GpioRegs*)0x40011000u)

/* ---- System control block, 0xE000ED00 ---- */
typedef struct {
    REG CPUID;                 /* 0x00 */
    REG ICSR;                  /* 0x04 interrupt control and state */
    REG VTOR;                  /* 0x08 vector table offset */
    REG AIRCR;                 /* 0x0C */
    REG SCR;                   /* 0x10 */
    REG CCR;                   /* 0x14 */
    volatile uint8_t SHPR[12]; /* 0x18..0x23 priorities of exceptions 4..15 */
    REG SHCSR;                 /* 0x24 */
    REG CFSR;                  /* 0x28 configurable fault status */
    REG HFSR;                  /* 0x2C hard fault status */
    REG DFSR;                  /* 0x30 */
    REG MMFAR;                 /* 0x34 */
    REG BFAR;                  /* 0x38 bus fault address */
} ScbRegs;
#define SCB ((ScbRegs*)0xE000ED00u)

#define SCB_ICSR_PENDSVSET (1u << 28)
#define SCB_ICSR_PENDSTSET (1u << 26)
#define SCB_HFSR_FORCED (1u << 30)

/* ---- SysTick timer, 0xE000E010 ---- */
typedef struct {
    REG CTRL;  /* 0x00 control and status */
    REG LOAD;  /* 0x04 reload value */
    REG VAL;   /* 0x08 current value */
    REG CALIB; /* 0x0C */
} SysTickRegs;
#define SYSTICK ((SysTickRegs*)0xE000E010u)

#define SYSTICK_CTRL_ENABLE (1u << 0)
#define SYSTICK_CTRL_TICKINT (1u << 1)
#define SYSTICK_CTRL_CLKSOURCE (1u << 2)
#define SYSTICK_CTRL_COUNTFLAG (1u << 16)

/* ---- Nested vectored interrupt controller, 0xE000E100 ---- */
typedef struct {
    REG ISER[8]; /* 0x000 set enable */
    REG RESERVED0[24];
    REG ICER[8]; /* 0x080 clear enable */
    REG RESERVED1[24];
    REG ISPR[8]; /* 0x100 set pending */
    REG RESERVED2[24];
    REG ICPR[8]; /* 0x180 clear pending */
    REG RESERVED3[24];
    REG IABR[8]; /* 0x200 active */
    REG RESERVED4[56];
    volatile uint8_t IPR[240]; /* 0x300 priorities */
} NvicRegs;
#define NVIC ((NvicRegs*)0xE000E100u)

_Static_assert(offsetof(RccRegs, CSR) == 0x24, "RCC map");
_Static_assert(offsetof(FlashRegs, OBR) == 0x1C, "FLASH map");
_Static_assert(offsetof(AfioRegs, MAPR2) == 0x1C, "AFIO map");
_Static_assert(offsetof(GpioRegs, LCKR) == 0x18, "GPIO map");
_Static_assert(offsetof(ScbRegs, BFAR) == 0x38, "SCB map");
_Static_assert(offsetof(NvicRegs, ICPR) == 0x180, "NVIC map");
_Static_assert(offsetof(NvicRegs, IPR) == 0x300, "NVIC map");

/* The vector table's external interrupt count on the high-density devices. */
#define STM32F103_IRQ_COUNT 60

void SystemInit(void);

#endif
