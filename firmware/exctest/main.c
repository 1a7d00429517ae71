/* A small image for the simulated core's exception model: SysTick at a
 * programmed reload, an external interrupt pended through the NVIC (also
 * while masked), PendSV, SVCall, and a HardFault from a bad access, which
 * ends the run on a breakpoint. Each step is recorded in RAM for the test. */
#include <stdint.h>

#include "stm32f103.h"

#define TEST_IRQ 6 /* EXTI0 */
#define SYSTICK_RELOAD 999

volatile uint32_t SysTickCount, IrqCount, PendSvCount, SvcCount, HardFaults;
volatile uint32_t Phase, FaultPc, FaultCfsr, FaultHfsr, FaultBfar, IrqSeenMasked;

void SysTick_Handler(void) { SysTickCount = SysTickCount + 1; }
void EXTI0_IRQHandler(void) { IrqCount = IrqCount + 1; }
void PendSV_Handler(void) { PendSvCount = PendSvCount + 1; }
void SVC_Handler(void) { SvcCount = SvcCount + 1; }

void HardFaultRecord(const uint32_t* frame);

/* The frame is on the main stack: hand it over before any prologue moves the stack. */
__attribute__((naked)) void HardFault_Handler(void) {
    __asm volatile(
        "mrs r0, msp\n"
        "b HardFaultRecord\n");
}

__attribute__((used)) void HardFaultRecord(const uint32_t* frame) {
    FaultPc = frame[6];
    FaultCfsr = SCB->CFSR;
    FaultHfsr = SCB->HFSR;
    FaultBfar = SCB->BFAR;
    HardFaults = HardFaults + 1;
    __asm volatile("bkpt #1");
    for (;;) {}
}

int main(void) {
    Phase = 1;
    SYSTICK->LOAD = SYSTICK_RELOAD;
    SYSTICK->VAL = 0;
    SYSTICK->CTRL = SYSTICK_CTRL_CLKSOURCE | SYSTICK_CTRL_TICKINT | SYSTICK_CTRL_ENABLE;
    while (SysTickCount < 5) {}
    SYSTICK->CTRL = 0;

    Phase = 2;
    NVIC->IPR[TEST_IRQ] = 0x40;
    NVIC->ISER[0] = 1u << TEST_IRQ;
    NVIC->ISPR[0] = 1u << TEST_IRQ;
    __asm volatile("dsb\n isb" ::: "memory");

    Phase = 3;
    __asm volatile("cpsid i" ::: "memory");
    NVIC->ISPR[0] = 1u << TEST_IRQ;
    __asm volatile("dsb\n isb" ::: "memory");
    IrqSeenMasked = IrqCount;
    __asm volatile("cpsie i\n isb" ::: "memory");

    Phase = 4;
    SCB->ICSR = SCB_ICSR_PENDSVSET;
    __asm volatile("dsb\n isb" ::: "memory");

    Phase = 5;
    __asm volatile("svc #0" ::: "memory");

    Phase = 6;
    (void)*(volatile uint32_t*)0x60000000u; /* nothing answers there */
    Phase = 7;                              /* never reached */
    for (;;) {}
}
