/* Our own flash programming algorithm for the STM32F103's flash controller,
 * in the CMSIS flash algorithm layout: position-independent code (no
 * writable globals, constants from literal pools) that the debug driver
 * places anywhere in RAM and calls with R9 set, ending on its stop word.
 *
 * Variants (one define each) exercise the driver's failure paths:
 *   QUILLON_ALGO_FAIL_INIT   Init reports failure
 *   QUILLON_ALGO_HANG        Init never returns
 *   QUILLON_ALGO_NO_ERASECHIP  the algorithm has no EraseChip function
 */
#include <stdint.h>

#define FLASH_KEYR (*(volatile uint32_t*)0x40022004u)
#define FLASH_SR (*(volatile uint32_t*)0x4002200Cu)
#define FLASH_CR (*(volatile uint32_t*)0x40022010u)
#define FLASH_AR (*(volatile uint32_t*)0x40022014u)

#define KEY1 0x45670123u
#define KEY2 0xCDEF89ABu
#define SR_BSY 0x01u
#define SR_PGERR 0x04u
#define SR_WRPRTERR 0x10u
#define CR_PG 0x01u
#define CR_PER 0x02u
#define CR_MER 0x04u
#define CR_STRT 0x40u
#define CR_LOCK 0x80u

struct FlashSectors {
    uint32_t szSector;
    uint32_t AddrSector;
};

struct FlashDevice {
    uint16_t Vers;
    char DevName[128];
    uint16_t DevType;
    uint32_t DevAdr;
    uint32_t szDev;
    uint32_t szPage;
    uint32_t Res;
    uint8_t valEmpty;
    uint32_t toProg;
    uint32_t toErase;
    struct FlashSectors sectors[512];
};

_Static_assert(sizeof(struct FlashDevice) == 4256, "the flash device record has the CMSIS layout");

__attribute__((section("DevDscr"), used)) const struct FlashDevice FlashDevice = {
    0x0101,
    QUILLON_ALGO_NAME,
    1,           /* on-chip flash */
    0x08000000u, /* device address */
    0x00040000u, /* 256 KiB */
    1024,        /* page */
    0,
    0xFF, /* erased value */
    100,  /* programming time-out, ms */
    500,  /* erase time-out, ms */
    {{0x800, 0x000000}, {0xFFFFFFFFu, 0xFFFFFFFFu}},
};

/* Waits for the controller; the error flags of the operation decide the result. */
static int Finish(uint32_t bit) {
    while (FLASH_SR & SR_BSY) {}
    FLASH_CR &= ~bit;
    if (FLASH_SR & (SR_PGERR | SR_WRPRTERR)) {
        FLASH_SR = SR_PGERR | SR_WRPRTERR;
        return 1;
    }
    return 0;
}

int Init(uint32_t adr, uint32_t clk, uint32_t fnc) {
    (void)adr;
    (void)clk;
    (void)fnc;
#if defined(QUILLON_ALGO_FAIL_INIT)
    return 1;
#elif defined(QUILLON_ALGO_HANG)
    for (;;) {
        __asm volatile("" ::: "memory");
    }
#else
    FLASH_KEYR = KEY1;
    FLASH_KEYR = KEY2;
    return 0;
#endif
}

int UnInit(uint32_t fnc) {
    (void)fnc;
    FLASH_CR |= CR_LOCK;
    return 0;
}

#if !defined(QUILLON_ALGO_NO_ERASECHIP)
int EraseChip(void) {
    FLASH_CR |= CR_MER;
    FLASH_CR |= CR_STRT;
    return Finish(CR_MER);
}
#endif

int EraseSector(uint32_t adr) {
    FLASH_CR |= CR_PER;
    FLASH_AR = adr;
    FLASH_CR |= CR_STRT;
    return Finish(CR_PER);
}

int ProgramPage(uint32_t adr, uint32_t sz, const uint8_t* buf) {
    sz = (sz + 1u) & ~1u;
    for (; sz; sz -= 2, adr += 2, buf += 2) {
        FLASH_CR |= CR_PG;
        *(volatile uint16_t*)adr = (uint16_t)(buf[0] | buf[1] << 8);
        if (Finish(CR_PG)) return 1;
    }
    return 0;
}
