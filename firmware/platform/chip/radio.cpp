// Simulated radio behind the RF SPI port, the PMU's sleep acknowledge, the
// receiver DC calibration, the baseband set-up and the stored transmitter
// calibration values.
#include <cmath>
#include <cstring>

#include "chip_internal.h"
#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_param.h"

namespace hlx_chip_sim {
namespace {

using detail::raw;

// Indexes from the five-bit SPI field (0-31) always land inside this register file; radio_reg and
// set_radio_reg treat any n of 32 or more as absent.
constexpr unsigned kRadioRegs = 32;
constexpr unsigned kDefaultBusyReads = 2;
constexpr unsigned kDefaultDcCalReads = 3;

// State of the simulated radio, reset to these defaults by radio_reset; busy_left and dc_cal_left
// are countdowns used up by register reads, not by time.
struct Radio {
    uint16_t regs[kRadioRegs] = {};
    std::vector<uint32_t> writes;
    unsigned busy_reads_per_transfer = kDefaultBusyReads;
    unsigned busy_left = 0;
    bool spi_stuck = false;
    bool pmu_refuses = false;
    unsigned dc_cal_reads = kDefaultDcCalReads;
    unsigned dc_cal_left = 0;
    bool dc_cal_running = false;
    bool dc_cal_stuck = false;
    unsigned bbp_inits = 0;
};

Radio &radio()
{
    static Radio r;
    return r;
}

// One SPI transfer of the word in HR_RF_NEW_SPI_TX_DATA.
void spi_transfer()
{
    Radio &r = radio();
    uint32_t tx = raw(HR_RF_NEW_SPI_TX_DATA);
    unsigned reg = (tx >> 27) & 0x1F;
    if (tx & RF_SPI_READ_FLAG) {
        raw(HR_RF_NEW_SPI_RX_DATA) = uint32_t(r.regs[reg]) << 16;
    } else {
        uint32_t word = tx >> RF_SPI_WORD_SHIFT;
        r.regs[reg] = uint16_t(word);
        r.writes.push_back(word & 0x3EFFFFu);
    }
    // Every transfer, read or write, reloads the busy countdown, so the next
    // busy_reads_per_transfer polls show busy; with the default 2, polls one and two are busy and
    // the third is clear.
    r.busy_left = r.busy_reads_per_transfer;
}

uint32_t spi_clk_cfg_read()
{
    Radio &r = radio();
    uint32_t value = raw(HR_RF_NEW_SPI_CLK_CFG) & ~RF_SPI_BUSY;
    if (r.spi_stuck || r.busy_left > 0) {
        value |= RF_SPI_BUSY;
        // A stuck port stays busy without using up the countdown, so clearing spi_stuck later
        // still leaves the remaining busy reads.
        if (!r.spi_stuck) {
            --r.busy_left;
        }
    }
    return value;
}

uint32_t dc_cal_status_read()
{
    Radio &r = radio();
    // Done is worked out on every read: not running or stuck never shows done; otherwise the first
    // dc_cal_reads reads show not-done and each later one shows done, e.g. reads 1-3 clear and
    // read 4 set with the default 3.
    uint32_t value = raw(HR_BBP_DC_CAL_STATUS) & ~BBP_DC_CAL_DONE;
    if (r.dc_cal_running && !r.dc_cal_stuck) {
        if (r.dc_cal_left > 0) {
            --r.dc_cal_left;
        } else {
            value |= BBP_DC_CAL_DONE;
        }
    }
    return value;
}

}  // namespace

namespace detail {

void radio_reset()
{
    radio() = Radio{};
}

// Supplies the value for the three status registers the radio models and returns true; for any
// other address it returns false and leaves *value unchanged.
bool radio_on_read(uint32_t address, uint32_t *value)
{
    switch (address) {
    case HR_RF_NEW_SPI_CLK_CFG:
        *value = spi_clk_cfg_read();
        return true;
    case HR_BBP_DC_CAL_STATUS:
        *value = dc_cal_status_read();
        return true;
    case HR_PMU_WLAN_STTS:
        *value = (raw(address) & ~PMU_WLAN_SLEEP_ACK) | (radio().pmu_refuses ? 0 : PMU_WLAN_SLEEP_ACK);
        return true;
    default:
        return false;
    }
}

void radio_on_write(uint32_t address, uint32_t value)
{
    Radio &r = radio();
    // Only a write carrying the start bit runs a transfer, and it reads the TX data register as it
    // stands, so that register must be written first.
    if (address == HR_RF_NEW_SPI_RF_CFG && (value & RF_SPI_START)) {
        spi_transfer();
    } else if (address == HR_BBP_DC_CAL_CTRL) {
        // A write with the start bit restarts the countdown from dc_cal_reads even
        // mid-calibration; any write without it stops the calibration, so status reads no longer
        // show done.
        if (value & BBP_DC_CAL_START) {
            r.dc_cal_running = true;
            r.dc_cal_left = r.dc_cal_reads;
        } else {
            r.dc_cal_running = false;
        }
    }
}

}  // namespace detail

uint16_t radio_reg(unsigned n)
{
    return n < kRadioRegs ? radio().regs[n] : 0;
}

void set_radio_reg(unsigned n, uint16_t value)
{
    if (n < kRadioRegs) {
        radio().regs[n] = value;
    }
}

const std::vector<uint32_t> &radio_writes()
{
    return radio().writes;
}

void clear_radio_writes()
{
    radio().writes.clear();
}

void set_spi_busy_reads(unsigned reads)
{
    radio().busy_reads_per_transfer = reads;
}

void spi_stuck(bool stuck)
{
    radio().spi_stuck = stuck;
}

void pmu_refuse_sleep(bool refuse)
{
    radio().pmu_refuses = refuse;
}

void set_dc_cal_reads(unsigned reads)
{
    radio().dc_cal_reads = reads;
}

void dc_cal_stuck(bool stuck)
{
    radio().dc_cal_stuck = stuck;
}

unsigned bbp_init_count()
{
    return radio().bbp_inits;
}

std::pair<uint16_t, uint16_t> synth_words(int freq_mhz)
{
    // Converts MHz into steps of 22.5 MHz above 2340: 2412 gives 72 / 22.5 = 3.2, so whole is 3
    // and frac is lround(0.2 * 65536) = 13107, and the words returned are 0xA203 and 13107.
    double units = (freq_mhz - 2340) / 22.5;
    if (units < 0) {
        return {0, 0};
    }
    unsigned whole = unsigned(units);
    unsigned frac = unsigned(std::lround((units - whole) * 65536.0));
    // Rounding reaches 65536 when the fraction is just under one; the carry moves into the whole
    // part.
    if (frac >= 65536) {
        frac -= 65536;
        ++whole;
    }
    uint16_t vco_band = freq_mhz < 2450 ? 0x200 : 0x600;
    return {uint16_t(0xA000 | vco_band | (whole & 0xFF)), uint16_t(frac)};
}

Tuning tuned()
{
    const uint16_t r1 = radio().regs[1];
    const uint16_t r2 = radio().regs[2];
    double units = (r1 & 0xFF) + r2 / 65536.0;
    double freq = 2340 + 22.5 * units;
    int centre = 0;
    for (int ch = 1; ch <= 14; ++ch) {
        int f = ch == 14 ? 2484 : 2407 + 5 * ch;
        // A channel matches only if the register words are exactly what synth_words gives for it,
        // so words written any other way leave centre at 0.
        if (std::fabs(freq - f) < 1.0 && synth_words(f) == std::make_pair(r1, r2)) {
            centre = ch;
        }
    }
    uint32_t ctrl = raw(HR_MAC_CTRL);
    bool wide = (ctrl & PAX_HT40_EN) && (ctrl & (1u << 7));
    if (!wide || centre == 0) {
        return Tuning{centre, 0};
    }
    // HT40 plus: primary channel two below the centre; minus: two above.
    if (ctrl & PAX_HT40_UPPER) {
        return Tuning{centre - 2, 3};
    }
    return Tuning{centre + 2, 2};
}

}  // namespace hlx_chip_sim

extern "C" {

// Baseband set-up: receiver gain control and the IQ path neutral.
void hlx_wl_bbp_init(void)
{
    ++hlx_chip_sim::radio().bbp_inits;
    HR_WRITE(HR_BBP_AGC_CFG, 0x0000C350u);
    HR_WRITE(HR_BBP_RX_CFG0, 0x63717159u);
    HR_WRITE(HR_BBP_RX_CFG1, 0x30000944u);
}

}  // extern "C"

// ---- Stored transmitter calibration values ------------------------------------

namespace {

int stored_value(int id)
{
    int32_t v = -1;
    // Any non-zero status from hlx_param_get yields -1, so callers cannot tell a missing value
    // from a stored -1.
    if (hlx_param_get(id, &v, 1) != 0) {
        return -1;
    }
    return v;
}

void store_value(int id, int value)
{
    int32_t v = value;
    hlx_param_set(id, &v, 1);
}

}  // namespace

extern "C" {

void hlx_get_tx_lo(int *value)
{
    *value = stored_value(HLX_PARAM_ID_TX_LO);
}

void hlx_get_tx_iq_gain(int *value)
{
    *value = stored_value(HLX_PARAM_ID_TX_IQ_GAIN);
}

void hlx_get_tx_iq_phase(int *value)
{
    *value = stored_value(HLX_PARAM_ID_TX_IQ_PHASE);
}

void hlx_set_tx_lo(int value)
{
    store_value(HLX_PARAM_ID_TX_LO, value);
}

void hlx_set_tx_iq_gain(int value)
{
    store_value(HLX_PARAM_ID_TX_IQ_GAIN, value);
}

void hlx_set_tx_iq_phase(int value)
{
    store_value(HLX_PARAM_ID_TX_IQ_PHASE, value);
}

}  // extern "C"
