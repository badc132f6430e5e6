// Test-facing control of the simulated chip: raw register access, the
// interrupt causes of the MAC, the security engine and the PMU, the shared
// buffer memory, transmit write-back and standby entries.
//
// The chip is reset with the world (hlx_sim::reset).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hlx_chip_sim {

// Register value without side effects.
uint32_t reg(uint32_t address);
void set_reg(uint32_t address, uint32_t value);

// Every write the firmware made to a register, in order.
struct RegWrite {
    uint32_t address;
    uint32_t value;
};
const std::vector<RegWrite> &writes();
void clear_writes();

// Asserts interrupt causes (each raises its interrupt line while unmasked).
void mac_raise(uint32_t causes);
void sec_raise(uint32_t causes);
void pmu_raise(uint32_t causes);

// Shared memory access from the hardware side.
uint8_t *mem(uint32_t address, uint32_t length);

// The MAC finished transmit slot i: writes its 20-byte write-back descriptor
// at base + 20 * i, marks it filled in HR_MAC_TXBD_BITMAP_STATUS and asserts
// the write-back cause.
void tx_writeback(uint32_t base, unsigned i, const uint8_t descriptor[20]);

// Standby entries made through the boot-ROM routine.
struct StandbyEntry {
    uint64_t time_us;
    uint32_t pmu_timer0;  // HR_PMU_TIMER0 at entry
};
const std::vector<StandbyEntry> &standby_entries();

}  // namespace hlx_chip_sim
