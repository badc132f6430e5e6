// Inside the simulated chip: the register file and the blocks whose side
// effects live in their own files (air side of the MAC and the security
// engine; radio, PMU, calibration and baseband). chip.cpp dispatches every
// register access to them.
#pragma once

#include <cstdint>

namespace hlx_chip_sim::detail {

// Register word without side effects (created as 0).
uint32_t &raw(uint32_t address);
// Byte of byte-addressed register space (little-endian inside its word).
uint8_t raw8(uint32_t address);
// Re-evaluates every interrupt line from the causes and masks.
void update_lines();

// Air side (air.cpp).
void air_reset();
void air_on_write(uint32_t address, uint32_t value);

// Radio, PMU acknowledge, receiver DC calibration, baseband (radio.cpp).
void radio_reset();
// True when the read has a side effect; *value is then what it returns.
bool radio_on_read(uint32_t address, uint32_t *value);
void radio_on_write(uint32_t address, uint32_t value);

// Transmitter front end in loopback: tone memory, capture (frontend.cpp).
void frontend_reset();
void frontend_on_write(uint32_t address, uint32_t value);

}  // namespace hlx_chip_sim::detail
