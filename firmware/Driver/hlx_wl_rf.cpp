// RF front-end control: radio registers over the SPI port, channel tuning,
// radio start-up with stored or calibrated transmitter trims.
#include "hlx_wl_rf.h"

#include <stdio.h>

#include "hlx_chip.h"
#include "hlx_os.h"
#include "hlx_rf_tx_iq.h"
#include "lo_leak_cal.h"

// The calibration objects build on the front end (they tune and drive the
// radio through it); start-up calls up into them, resolved by the driver's
// group link (firmware/Driver/CMakeLists.txt).

extern "C" {

// Holds the radio's base register words, followed from kFilterOffset by the 20 MHz filter
// sequence. It stays writable because restore_lo_trim replaces the RF_REG_LO_TRIM entry, and
// nv_rf_init writes the table back to the radio after a calibration.
u32 rf_set_chan_common_data_20m[RF_COMMON_DATA_LEN] = {
    0x00000, 0x2A209, 0x4DDDD, 0x605E8, 0x82900, 0xA8884, 0xC7785, 0xE030C, 0x1027C0, 0x122003,
    0x14DC67, 0x166600, 0x18FDBC, 0x1A7EFE, 0x1C7843, 0x1E57D6, 0x20BFC8, 0x220000, 0x24FDB4, 0x268DB6,
    0x286C84, 0x2AFFFF,
    // 20 MHz filter sequence.
    0x102640, 0x146967, 0x102641, 0x102740, 0x145327, 0x102741, 0x1027C1, 0x10CDC0,
};

// Same words as the tail of rf_set_chan_common_data_20m. nv_rf_band_switch writes them for channel
// types 0 and 1.
const u32 rf_filter_20m[RF_FILTER_SEQ_LEN] = {0x102640, 0x146967, 0x102641, 0x102740,
                                              0x145327, 0x102741, 0x1027C1, 0x10CDC0};
// The 40 MHz counterpart, written when nv_rf_set_channel tunes channel type 2 or 3.
const u32 rf_filter_40m[RF_FILTER_SEQ_LEN] = {0x102642, 0x146167, 0x102643, 0x102742,
                                              0x1457A7, 0x102743, 0x1027C3, 0x10CDC2};

// Synthesizer words of registers 1 and 2 per channel (fractional-N: the
// integer part of (f - 2340) / 22.5 in register 1, the fraction in 16 bits
// of register 2, VCO band 2 below 2450 MHz and 6 above).
const u32 rf_chan24g_20m[RF_NUM_CHAN_ROWS][2] = {
    {0, 0},
    {0x2A203, 0x43333}, {0x2A203, 0x46C17}, {0x2A203, 0x4A4FA}, {0x2A203, 0x4DDDE}, {0x2A204, 0x416C1},
    {0x2A204, 0x44FA5}, {0x2A204, 0x48889}, {0x2A204, 0x4C16C}, {0x2A604, 0x4FA50}, {0x2A605, 0x43333},
    {0x2A605, 0x46C17}, {0x2A605, 0x4A4FA}, {0x2A605, 0x4DDDE}, {0x2A606, 0x46666},
};

// Per channel, the rf_chan24g_20m row of the 40 MHz centre: column 0 for channel type 2, column 1
// for type 3. A 0 means no such centre, and nv_rf_set_channel rejects it.
const u8 central_freq[RF_NUM_CHAN_ROWS][2] = {
    {0, 0},  {3, 3},  {4, 4},  {1, 5},   {2, 6},   {3, 7},   {4, 8}, {5, 9},
    {6, 10}, {7, 11}, {8, 12}, {9, 13},  {10, 10}, {11, 11}, {0, 0},
};

// Last tuned channel. It stays 0 until nv_rf_set_channel succeeds, so retune_last_channel does
// nothing before then.
int pax_rf_current_channel;
// Channel type as nv_rf_set_channel corrected it to the tuned centre's side, not as it was
// requested.
unsigned pax_rf_chan_type;

const u8 pax_rf_txgainmap[RF_TXGAINMAP_LEN] = {
    82,  84,  32,  36,  38,  96,  98,  100, 112, 114, 116, 118, 120, 122, 56, 58, 16, 18, 80, 82, 84, 32,
    36,  38,  96,  98,  100, 112, 114, 116, 118, 120, 122, 124, 126, 56,  58, 102, 104, 106, 108, 110, 20, 22,
    24,  26,  28,  30,  86,  88,  90,  92,  94,  34,  40,  42,  44,  46,  48, 50, 52, 54, 60, 62,
};
const u8 oneppm[RF_NUM_CHAN_ROWS] = {0, 42, 42, 43, 42, 43, 43, 42, 43, 43, 43, 43, 43, 43, 43};

// Amplitude 461; sample i at phase 2 pi (i + 1) / N, so a period ends on
// I = 461, Q = 0.
const u32 cos_1M[40] = {
    0x121C7, 0x239B6, 0x3459B, 0x43D75, 0x51946, 0x5D50F, 0x66CD1, 0x6D88E, 0x71C48, 0x73400,
    0x71FB8, 0x6DB72, 0x66F2F, 0x5D6F1, 0x51ABA, 0x43E8B, 0x34665, 0x23A4A, 0x12239, 0x00233,
    0xEE239, 0xDCA4A, 0xCBE65, 0xBC68B, 0xAEABA, 0xA2EF1, 0x9972F, 0x92B72, 0x8E7B8, 0x8CC00,
    0x8E448, 0x9288E, 0x994D1, 0xA2D0F, 0xAE946, 0xBC575, 0xCBD9B, 0xDC9B6, 0xEE1C7, 0x001CD,
};
const u32 cos_2M[20] = {
    0x239B6, 0x43D75, 0x5D50F, 0x6D88E, 0x73400, 0x6DB72, 0x5D6F1, 0x43E8B, 0x23A4A, 0x00233,
    0xDCA4A, 0xBC68B, 0xA2EF1, 0x92B72, 0x8CC00, 0x9288E, 0xA2D0F, 0xBC575, 0xDC9B6, 0x001CD,
};
// Every fifth sample of cos_1M; cos_10M below takes every tenth.
const u32 cos_5M[8] = {0x51946, 0x73400, 0x51ABA, 0x00233, 0xAEABA, 0x8CC00, 0xAE946, 0x001CD};
const u32 cos_10M[4] = {0x73400, 0x00233, 0x8CC00, 0x001CD};

}  // extern "C"

namespace {

// Both are the same count because the filter sequence starts right after the base registers in
// rf_set_chan_common_data_20m.
const u32 kBaseEntries = RF_NUM_BASE_REGS;
const u32 kFilterOffset = RF_NUM_BASE_REGS;
const u32 kReg6BitClear = 0xC7784;
// ORed with the stored 16-bit trim to make the whole SPI word for the trim register.
const u32 kLoTrimWordBase = 0x1A0000;
// Idle and start values of the DC-calibration control. The idle value is written before start, and
// again afterwards even if the calibration timed out.
const u32 kDcCalIdle = 0x2D024;
const u32 kDcCalStart = 0x102D024;
const u32 kRegDc15 = 15;
const u32 kRegDc12 = 12;
const u32 kRegDc20 = 20;

// Reads the busy flag up to RF_SPI_BUSY_POLLS times with no delay between reads, and returns false
// if it never clears.
bool spi_wait_idle()
{
    for (int i = 0; i < RF_SPI_BUSY_POLLS; ++i) {
        if (!(HR_READ(HR_RF_NEW_SPI_CLK_CFG) & RF_SPI_BUSY)) {
            return true;
        }
    }
    return false;
}

void set_rf_ctrl(u32 value)
{
    u32 saved = hlx_os_set_critical();
    HR_WRITE(HR_MAC_RF_CTRL, value);
    hlx_os_release_critical(saved);
}

// Replaces only the low five bits. The critical section keeps the read and the write together so
// no other writer's change falls between them.
void set_rf_ctrl_low5(u32 low)
{
    u32 saved = hlx_os_set_critical();
    HR_WRITE(HR_MAC_RF_CTRL, (HR_READ(HR_MAC_RF_CTRL) & ~0x1Fu) | low);
    hlx_os_release_critical(saved);
}

// Pauses pause_us after the third and sixth words (indices 2 and 5). Band switching uses 180 µs,
// and start-up uses 360 µs.
void write_filter(const u32 *seq, u32 pause_us)
{
    for (u32 i = 0; i < RF_FILTER_SEQ_LEN; ++i) {
        rf_spi_write(seq[i]);
        if (i == 2 || i == 5) {
            delay_us(pause_us);
        }
    }
}

// A gap of 0 writes the words back to back, as nv_rf_reinit does.
void write_base_entries(u32 gap_us)
{
    for (u32 i = 0; i < kBaseEntries; ++i) {
        rf_spi_write(rf_set_chan_common_data_20m[i]);
        if (gap_us) {
            delay_us(gap_us);
        }
    }
}

// The SPI clock is set first, then four RF control values, each held for its settle time in
// microseconds.
void power_up_sequence()
{
    HR_WRITE(HR_RF_NEW_SPI_CLK_CFG, RF_SPI_CLK_CFG_VALUE);
    static const u32 kSteps[4][2] = {{0, 200}, {398, 200}, {384, 150}, {400, 200}};
    for (const auto &step : kSteps) {
        set_rf_ctrl(step[0]);
        delay_us(step[1]);
    }
}

// Order: the base words, then kReg6BitClear, then entry 6 written again, then the filter sequence.
void load_base_registers(u32 gap_us)
{
    write_base_entries(gap_us);
    rf_spi_write(kReg6BitClear);
    delay_us(100);
    rf_spi_write(rf_set_chan_common_data_20m[6]);
    delay_us(100);
    write_filter(&rf_set_chan_common_data_20m[kFilterOffset], 360);
}

// LO-leakage trim: the stored value, else a calibration run whose result is
// stored. Returns whether a calibration ran.
bool restore_lo_trim()
{
    // -1 stands for nothing stored.
    int stored = -1;
    hlx_get_tx_lo(&stored);
    if (stored != -1) {
        // A stored value is 16 bits of register 13; anything above them
        // would address another register.
        u32 word = ((u32)stored & 0xFFFFu) | kLoTrimWordBase;
        rf_set_chan_common_data_20m[RF_REG_LO_TRIM] = word;
        rf_spi_write(word);
        return false;
    }
    if (rf_loleakage_cal(1, 4, 2) != 0) {
        // Nothing stored: the next start-up calibrates again.
        printf("rf: LO-leakage calibration failed\n");
        // Returns true even on failure so nv_rf_init still writes the base registers back.
        return true;
    }
    // Keeps the low 16 bits of the table entry, the form the stored branch above expects.
    hlx_set_tx_lo((int)(rf_set_chan_common_data_20m[RF_REG_LO_TRIM] & 0xFFFFu));
    return true;
}

// Saves RF and AFE control, sets registers 15, 12 and 20 for the run, starts the baseband DC
// calibration and polls RF_DC_CAL_POLLS times at 10 µs. Then it puts back every saved value
// whether or not the calibration finished; a failure only prints.
void receiver_dc_calibration()
{
    u32 saved_rf = HR_READ(HR_MAC_RF_CTRL);
    u32 saved_afe = HR_READ(HR_MAC_AFE_CTRL);
    set_rf_ctrl_low5(0x1C);
    HR_WRITE(HR_MAC_AFE_CTRL, 7);
    u32 r15 = rf_spi_read(kRegDc15) & 0xFFFFu;
    u32 r12 = rf_spi_read(kRegDc12) & 0xFFFFu;
    u32 r20 = rf_spi_read(kRegDc20) & 0xFFFFu;
    rf_spi_write(RF_REG_WORD(kRegDc15, r15 | 0x8000));
    rf_spi_write(RF_REG_WORD(kRegDc12, r12 | 0x40));
    rf_spi_write(RF_REG_WORD(kRegDc20, r20 & ~0x4u));
    // Register 20 is read again, so bit 2 goes 0 then 1 while its other bits keep the radio's
    // current state.
    rf_spi_write(RF_REG_WORD(kRegDc20, (rf_spi_read(kRegDc20) & 0xFFFFu) | 0x4));
    HR_WRITE(HR_BBP_DC_CAL_CTRL, kDcCalIdle);
    HR_WRITE(HR_BBP_DC_CAL_CTRL, kDcCalStart);
    u32 status = 0;
    for (int i = 0; i < RF_DC_CAL_POLLS; ++i) {
        status = HR_READ(HR_BBP_DC_CAL_STATUS) & BBP_DC_CAL_DONE;
        if (status) {
            break;
        }
        delay_us(10);
    }
    HR_WRITE(HR_BBP_DC_CAL_CTRL, kDcCalIdle);
    set_rf_ctrl(saved_rf);
    HR_WRITE(HR_MAC_AFE_CTRL, saved_afe);
    rf_spi_write(RF_REG_WORD(kRegDc15, r15));
    rf_spi_write(RF_REG_WORD(kRegDc12, r12));
    rf_spi_write(RF_REG_WORD(kRegDc20, r20));
    if (!status) {
        printf("rf: receiver DC calibration failed\n");
    }
}

// IQ trim: stored gain and phase go to the baseband; when either is
// missing a calibration run measures both and they are stored. Returns
// whether a calibration ran.
bool restore_iq_trim()
{
    int phase = -1;
    int gain = -1;
    hlx_get_tx_iq_phase(&phase);
    hlx_get_tx_iq_gain(&gain);
    if (phase != -1 && gain != -1) {
        u32 adj = HR_READ(HR_BBP_IQ_ADJ_CTRL);
        // Only the gain field changes; the register's other bits are kept.
        HR_WRITE(HR_BBP_IQ_ADJ_CTRL, (adj & ~BBP_IQ_GAIN_MASK) | ((u32)gain & BBP_IQ_GAIN_MASK));
        HR_WRITE(HR_BBP_TX_PHASE, (u32)phase);
        return false;
    }
    // Success is followed by reading the gain and phase from the registers, which is where the
    // stored values come from.
    if (tx_iqmismatch(2) != 0) {
        printf("rf: IQ calibration failed\n");
        return true;
    }
    hlx_set_tx_iq_gain((int)(HR_READ(HR_BBP_IQ_ADJ_CTRL) & BBP_IQ_GAIN_MASK));
    hlx_set_tx_iq_phase((int)HR_READ(HR_BBP_TX_PHASE));
    return true;
}

const u32 kRadioWordTone = 0x286C8C;
const u32 kAnalogPath = 3u << 27;
const u32 kIqTone = 1u << 22;
const u32 kIqNormal = 1u << 21;
const u32 kCalStart = 1u << 26;
const u32 kCalTone = 1u << 27;
const u32 kCalCapture = 1u << 28;
const u32 kCalLoop = 1u << 29;

void set_rf_ctrl_low9(u32 low)
{
    u32 saved = hlx_os_set_critical();
    HR_WRITE(HR_MAC_RF_CTRL, (HR_READ(HR_MAC_RF_CTRL) & ~0x1FFu) | low);
    hlx_os_release_critical(saved);
}

// A 10-bit two's complement sample shifted right arithmetically.
u32 shift_sample(u32 v, u32 shift)
{
    // Shifts of 16 or more give 0. Shifts below that keep the sign: 0x233 (-461) shifted by 1 is
    // -231, masked to 0x319.
    if (shift >= 16) {
        return 0;
    }
    int s = (int)(v & 0x3FFu);
    if (s & 0x200) {
        s -= 0x400;
    }
    // The 10-bit mask lets the result go into either half of a tone word.
    return (u32)(s >> shift) & 0x3FFu;
}

// Example: 0x233 has bit 9 set, so it gives 563 - 1024 = -461.
int signed10(u32 v)
{
    int s = (int)(v & 0x3FFu);
    return (s & 0x200) ? s - 0x400 : s;
}

void retune_last_channel()
{
    if (pax_rf_current_channel) {
        nv_rf_set_channel((u32)pax_rf_current_channel, (int)pax_rf_chan_type);
    }
}

}  // namespace

extern "C" {

void rf_spi_init(void)
{
    HR_WRITE(HR_RF_NEW_SPI_CLK_CFG, RF_SPI_CLK_CFG_VALUE);
}

// Each write takes at least 30 µs of delays. It returns -1 only when the busy flag never clears.
int rf_spi_write(u32 word)
{
    HR_WRITE(HR_RF_NEW_SPI_TX_DATA, word << RF_SPI_WORD_SHIFT);
    delay_us(10);
    HR_WRITE(HR_RF_NEW_SPI_RF_CFG, RF_SPI_START);
    bool done = spi_wait_idle();
    delay_us(20);
    return done ? 0 : -1;
}

u32 rf_spi_read(u32 reg)
{
    // The register number goes in the top five bits, and the reply comes back in the upper half of
    // RX data.
    HR_WRITE(HR_RF_NEW_SPI_TX_DATA, ((reg & 0x1Fu) << 27) | RF_SPI_READ_FLAG);
    delay_us(10);
    HR_WRITE(HR_RF_NEW_SPI_RF_CFG, RF_SPI_START);
    if (!spi_wait_idle()) {
        return RF_SPI_READ_FAILED;
    }
    delay_us(200);
    return HR_READ(HR_RF_NEW_SPI_RX_DATA) >> 16;
}

void nv_rf_band_switch(int is_40mhz)
{
    write_filter(is_40mhz ? rf_filter_40m : rf_filter_20m, 180);
}

int nv_rf_set_channel(u32 channel, int channel_type)
{
    // Accepts channels 1 to RF_NUM_CHAN_ROWS-1 and types 0-3; types 2 and 3 are 40 MHz.
    if (channel < 1 || channel >= RF_NUM_CHAN_ROWS || channel_type < 0 || channel_type > 3) {
        return -1;
    }
    bool wide = channel_type >= 2;
    u32 row = wide ? central_freq[channel][channel_type - 2] : channel;
    if (row == 0) {
        return -1;  // no synthesizer words for this 40 MHz channel
    }
    // Channels 1-2 have no 40 MHz channel below them, 12-13 none above: they
    // are tuned to the one that holds them, and the MAC's sideband follows
    // where that centre lies (what is tuned, not what was asked).
    if (wide) {
        // Example: channel 1 with type 2 gives row 3, which lies above 1, so type becomes 3.
        // Channel 6 with type 2 gives row 4 and stays type 2.
        channel_type = row > channel ? 3 : 2;
    }
    rf_spi_write(rf_chan24g_20m[row][0]);
    rf_spi_write(rf_chan24g_20m[row][1]);
    nv_rf_band_switch(wide ? 1 : 0);
    // A 20 MHz channel clears HT40 enable. Type 2 clears the upper flag and the sideband field;
    // type 3 sets the upper flag. Each is a read-modify-write under the critical section.
    u32 saved = hlx_os_set_critical();
    u32 ctrl = HR_READ(HR_MAC_CTRL);
    if (!wide) {
        ctrl &= ~PAX_HT40_EN;
    } else if (channel_type == 2) {
        ctrl = (ctrl & ~(PAX_HT40_UPPER | PAX_HT40_SIDEBAND_MASK)) | 0xA0u;
    } else {
        ctrl = (ctrl & ~PAX_HT40_SIDEBAND_MASK) | PAX_HT40_UPPER | 0xE0u;
    }
    HR_WRITE(HR_MAC_CTRL, ctrl);
    hlx_os_release_critical(saved);
    // Updated only on success, so a rejected request leaves the last good tuning for
    // retune_last_channel.
    pax_rf_current_channel = (int)channel;
    pax_rf_chan_type = (unsigned)channel_type;
    return 0;
}

void nv_rf_init(void)
{
    power_up_sequence();
    load_base_registers(100);
    bool calibrated = restore_lo_trim();
    receiver_dc_calibration();
    // restore_iq_trim comes first in the || so it runs even when the LO step already calibrated.
    calibrated = restore_iq_trim() || calibrated;
    // After any calibration run, the table's words are written back to the radio, including any LO
    // trim entry that calibration placed there.
    if (calibrated) {
        rf_spi_write(kReg6BitClear);
        write_base_entries(100);
        write_filter(&rf_set_chan_common_data_20m[kFilterOffset], 360);
    }
    retune_last_channel();
}

// Restores no trims and uses no gaps, but still runs the DC calibration, then writes the base
// entries again.
void nv_rf_reinit(void)
{
    power_up_sequence();
    load_base_registers(0);
    receiver_dc_calibration();
    write_base_entries(0);
    retune_last_channel();
}

int hlx_tx_wave_start(int type, u32 shift)
{
    // Any running tone is stopped first, so RF_TONE_STOP_ONLY and unknown types both leave the
    // tone off.
    hlx_tx_wave_stop();
    const u32 *tone;
    u32 samples;
    switch (type) {
    case 1: tone = cos_1M; samples = 40; break;
    case 2: tone = cos_2M; samples = 20; break;
    case 5: tone = cos_5M; samples = 8; break;
    case 10: tone = cos_10M; samples = 4; break;
    case RF_TONE_STOP_ONLY: return 0;
    default: return RF_TONE_UNKNOWN;
    }
    set_rf_ctrl_low9(0x19B);
    HR_SET_BITS(HR_BBP_IQ_ADJ_CTRL, kIqTone);
    // The mask 0xD3FFFFFF clears bits 26, 27 and 29, and 0xC000000 sets bits 26 and 27: loop off,
    // start and tone on. Start is cleared below once the samples are loaded.
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & 0xD3FFFFFFu) | 0xC000000u);
    rf_spi_write(kRadioWordTone);
    HR_SET_BITS(HR_BBP_ANALOG_CTRL, kAnalogPath);
    for (u32 i = 0; i < samples; ++i) {
        u32 iq = shift_sample(tone[i], shift) | shift_sample(tone[i] >> 10, shift) << 10;
        HR_WRITE(HLX_CHIP_TONE_MEM + 4 * i, iq);
    }
    HR_CLEAR_BITS(HR_BBP_CAL_TEST, kCalStart);
    return 0;
}

int hlx_tx_wave_stop(void)
{
    // Turns the tone off with capture on, then clears capture and loop and sets start, then puts
    // the low nine RF control bits back to 0x190.
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & ~kCalTone) | kCalCapture);
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & ~(kCalCapture | kCalLoop)) | kCalStart);
    HR_CLEAR_BITS(HR_BBP_IQ_ADJ_CTRL, kIqTone);
    set_rf_ctrl_low9(0x190);
    HR_SET_BITS(HR_BBP_ANALOG_CTRL, kAnalogPath);
    HR_SET_BITS(HR_BBP_IQ_ADJ_CTRL, kIqNormal);
    rf_spi_write(kRadioWordTone);
    return 0;
}

// A count of 0, or one beyond the capture area, reads the whole area. Samples print as signed I Q
// pairs, with a 1 ms pause after every 256.
void hlx_rx_data_from_adc(u32 count)
{
    if (count == 0 || count > HLX_CHIP_CAPTURE_WORDS) {
        count = HLX_CHIP_CAPTURE_WORDS;
    }
    HR_CLEAR_BITS(HR_BBP_ANALOG_CTRL, kAnalogPath);
    set_rf_ctrl_low5(0x1C);
    HR_SET_BITS(HR_BBP_IQ_ADJ_CTRL, kIqTone);
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & ~(kCalStart | kCalTone | kCalLoop)) | kCalCapture);
    hlx_os_time_delay(200);
    HR_SET_BITS(HR_BBP_CAL_TEST, kCalStart);
    for (u32 k = 0; k < count; ++k) {
        u32 v = HR_READ(HLX_CHIP_CAPTURE_MEM + 4 * k);
        printf("%d %d\n", signed10(v), signed10(v >> 10));
        if ((k + 1) % 256 == 0) {
            delay_us(1000);
        }
    }
    HR_WRITE(HR_BBP_CAL_TEST, (HR_READ(HR_BBP_CAL_TEST) & ~kCalLoop) | kCalStart);
    u32 saved = hlx_os_set_critical();
    // Clears the low four bits and sets bit 4, so the low five end as 0x10.
    HR_WRITE(HR_MAC_RF_CTRL, (HR_READ(HR_MAC_RF_CTRL) & ~0xFu) | 0x10u);
    hlx_os_release_critical(saved);
    HR_SET_BITS(HR_BBP_ANALOG_CTRL, kAnalogPath);
}

// Prints the low 16 bits of registers 0 to kBaseEntries-1, read back over SPI.
void nv_show_rf_reg(void)
{
    for (u32 reg = 0; reg < kBaseEntries; ++reg) {
        printf("rf reg %2u: 0x%04x\n", (unsigned)reg, (unsigned)(rf_spi_read(reg) & 0xFFFFu));
    }
}

}  // extern "C"
