// Inside the hardware-access object: helpers shared by its start-up, BSS
// and key files (one object file per concern, so each links on its own).
#pragma once

#include "hlx_chip.h"
#include "hlx_os.h"
#include "hlx_types.h"

namespace hlx_hw_detail {

// Critical section for the register read-modify-writes done outside
// interrupt handlers.
struct Critical {
    u32 saved;
    Critical() : saved(hlx_os_set_critical()) {}
    ~Critical() { hlx_os_release_critical(saved); }
};

// A 6-byte address into a LOW (bytes 0-3) / HI (bytes 4-5) register pair.
inline void write_addr_pair(u32 low_reg, u32 hi_reg, const u8 *a)
{
    HR_WRITE(low_reg, (u32)a[0] | (u32)a[1] << 8 | (u32)a[2] << 16 | (u32)a[3] << 24);
    HR_WRITE(hi_reg, (u32)a[4] | (u32)a[5] << 8);
}

}  // namespace hlx_hw_detail
