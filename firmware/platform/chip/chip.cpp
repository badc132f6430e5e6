// Simulated chip: a register file with the side effects the driver relies on
// and the shared buffer memory at its chip addresses.
//
// Interrupt causes are write-1-to-clear; a cause that is set (and not masked,
// for the MAC) keeps its interrupt line pending after every change, so a
// cause raised while a handler runs is delivered again. Disabling PMU timer 0
// withdraws its cause. The TSF counts the
// virtual clock in microseconds. The boot-ROM standby routine records the
// entry and, when PMU timer 0 is enabled, wakes the chip after its seconds
// with the timer cause.
#include "chip_sim.h"
#include "chip_internal.h"

#include <cstring>
#include <unordered_map>

#include "hlx_chip.h"
#include "hlx_irq.h"
#include "kernel_internal.h"
#include "sim.h"

namespace hlx_chip_sim {
namespace {

constexpr uint32_t kRamSize = HLX_CHIP_RAM_END - HLX_CHIP_RAM_START;

struct Chip {
    std::unordered_map<uint32_t, uint32_t> regs;
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    std::vector<RegWrite> writes;
    std::vector<StandbyEntry> standby;
    uint64_t tsf_base_us = 0;
};

Chip &chip()
{
    static Chip c;
    return c;
}

}  // namespace

namespace detail {

uint32_t &raw(uint32_t address)
{
    return chip().regs[address];
}

uint8_t raw8(uint32_t address)
{
    return uint8_t(raw(address & ~3u) >> (8 * (address & 3u)));
}

void update_lines()
{
    uint32_t mac = raw(HR_MAC_INT_SRC) & ~raw(HR_MAC_INT_MASK);
    if (mac) {
        hlx_sim::raise_irq(MAC_IRQn);
    }
    uint32_t sec = raw(HR_SEC_INT_STATUS);
    if (sec & SEC_DATA_TX_INT) {
        hlx_sim::raise_irq(SEC_TX_DAT_IRQn);
    }
    if (sec & SEC_MGMT_TX_INT) {
        hlx_sim::raise_irq(SEC_TX_MNGT_IRQn);
    }
    if (sec & SEC_RX_INT & ~raw(HR_SEC_INT_MASK)) {
        hlx_sim::raise_irq(SEC_RX_IRQn);
    }
    uint32_t pmu = raw(HR_PMU_INTERRUPT_SRC);
    if (pmu & (PMU_INT_TIMER0 | PMU_INT_SLEEP)) {
        hlx_sim::raise_irq(PMU_SLP_INTVL_IRQn);
    }
    if (pmu & PMU_INT_GPIO) {
        hlx_sim::raise_irq(PMU_GPIO_WAKE_IRQn);
    }
}

}  // namespace detail

namespace {

using detail::raw;
using detail::update_lines;

bool is_write_one_to_clear(uint32_t address)
{
    return address == HR_MAC_INT_SRC || address == HR_SEC_INT_STATUS || address == HR_PMU_INTERRUPT_SRC;
}

void reset_chip()
{
    Chip &c = chip();
    c.regs.clear();
    std::fill(c.ram.begin(), c.ram.end(), 0);
    c.writes.clear();
    c.standby.clear();
    c.tsf_base_us = hlx_sim::now_us();
    // Every MAC cause starts masked.
    c.regs[HR_MAC_INT_MASK] = 0xFFFFFFFFu;
    detail::air_reset();
    detail::radio_reset();
    detail::frontend_reset();
}

struct Registration {
    Registration()
    {
        hlx_sim::reset_hooks().push_back(reset_chip);
        reset_chip();
    }
};
Registration registration;

}  // namespace

uint32_t reg(uint32_t address)
{
    return raw(address);
}

void set_reg(uint32_t address, uint32_t value)
{
    raw(address) = value;
}

const std::vector<RegWrite> &writes()
{
    return chip().writes;
}

void clear_writes()
{
    chip().writes.clear();
}

void mac_raise(uint32_t causes)
{
    raw(HR_MAC_INT_SRC) |= causes;
    update_lines();
}

void sec_raise(uint32_t causes)
{
    raw(HR_SEC_INT_STATUS) |= causes;
    update_lines();
}

void pmu_raise(uint32_t causes)
{
    raw(HR_PMU_INTERRUPT_SRC) |= causes;
    update_lines();
}

uint8_t *mem(uint32_t address, uint32_t length)
{
    return hlx_chip_mem(address, length);
}

void tx_writeback(uint32_t base, unsigned i, const uint8_t descriptor[20])
{
    if (i >= 32) {
        return;
    }
    if (uint8_t *p = mem(base + 20 * i, 20)) {
        std::memcpy(p, descriptor, 20);
    }
    raw(HR_MAC_TXBD_BITMAP_STATUS) |= 1u << i;
    mac_raise(MAC_INT_TX_WRITEBACK);
}

const std::vector<StandbyEntry> &standby_entries()
{
    return chip().standby;
}

}  // namespace hlx_chip_sim

using namespace hlx_chip_sim;

extern "C" {

u32 hlx_chip_reg_read(u32 address)
{
    if (address == HR_MAC_TSF_LOW || address == HR_MAC_TSF_HIGH) {
        uint64_t tsf = hlx_sim::now_us() - chip().tsf_base_us;
        return address == HR_MAC_TSF_LOW ? u32(tsf) : u32(tsf >> 32);
    }
    uint32_t value = 0;
    if (detail::radio_on_read(address, &value)) {
        return value;
    }
    return raw(address);
}

u8 hlx_chip_reg_read8(u32 address)
{
    return detail::raw8(address);
}

void hlx_chip_reg_write8(u32 address, u8 value)
{
    chip().writes.push_back(RegWrite{address, value, 1});
    uint32_t &word = raw(address & ~3u);
    unsigned shift = 8 * (address & 3u);
    word = (word & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

void hlx_chip_reg_write(u32 address, u32 value)
{
    chip().writes.push_back(RegWrite{address, value});
    if (address == HR_MAC_TSF_LOW) {
        chip().tsf_base_us = hlx_sim::now_us() - value;
        return;
    }
    if (is_write_one_to_clear(address)) {
        raw(address) &= ~value;
    } else {
        raw(address) = value;
    }
    if (address == HR_PMU_TIMER0 && !(value & PMU_TIMER0_EN)) {
        // The timer-0 cause lasts while the expired timer stays enabled.
        raw(HR_PMU_INTERRUPT_SRC) &= ~PMU_INT_TIMER0;
    }
    detail::radio_on_write(address, value);
    detail::frontend_on_write(address, value);
    detail::air_on_write(address, value);
    update_lines();
}

u8 *hlx_chip_mem(u32 address, u32 length)
{
    if (address < HLX_CHIP_RAM_START || address >= HLX_CHIP_RAM_END ||
        length > HLX_CHIP_RAM_END - address) {
        return nullptr;
    }
    return chip().ram.data() + (address - HLX_CHIP_RAM_START);
}

void hlx_chip_standby_rom(void)
{
    uint32_t timer0 = raw(HR_PMU_TIMER0);
    chip().standby.push_back(StandbyEntry{hlx_sim::now_us(), timer0});
    if (timer0 & PMU_TIMER0_EN) {
        uint64_t seconds = timer0 & PMU_TIMER0_SECONDS_MASK;
        hlx_sim::at(hlx_sim::now_us() + seconds * 1'000'000, [] { pmu_raise(PMU_INT_TIMER0); });
    }
}

}  // extern "C"
