/* A flash algorithm is linked at 0 and placed anywhere in RAM by the driver:
 * code, then its data, then the device record, as the CMSIS layout names them. */
ENTRY(Init)
SECTIONS
{
    PrgCode 0x0 : { KEEP(*(.text*)) *(.rodata*) }
    PrgData : { *(.data*) *(.bss*) *(COMMON) }
    DevDscr : { KEEP(*(DevDscr)) }
    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) }
}
