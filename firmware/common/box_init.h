/* The register set-up both demonstration images run after start-up. */
#ifndef QUILLON_FW_BOX_INIT_H
#define QUILLON_FW_BOX_INIT_H

#include <stdint.h>

/* Writes the clock, flash, remap and port registers in the box's order;
 * gpioaCrl is the image's own configuration of PA0..PA7. */
void InitBoxRegisters(uint32_t gpioaCrl);

#endif
