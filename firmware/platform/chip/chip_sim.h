// Test-facing control of the simulated chip: raw register access, the
// interrupt causes of the MAC, the security engine and the PMU, the shared
// buffer memory, transmit write-back and standby entries; the air side of
// the MAC (receive injection, transmit capture, pcap tap), the security
// engine's ciphers, the radio behind the RF SPI port and fault injection.
//
// The chip is reset with the world (hlx_sim::reset): registers, memory,
// radio, captures, hooks and faults all return to power-on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    uint8_t width = 4;  // 1 for a byte write into the key tables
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

// ==== Receive side =========================================================
//
// What the air brings, as the MAC and the security engine would hand it to
// the firmware. The MAC accepts a frame when reception is on
// (MAC_RX_QUE_EN in HR_MAC_RX_QUE_CMD) and its address filters pass it:
// PAX_LISTEN_MODE passes everything; otherwise a unicast addr1 must be the
// own address (HR_MAC_STA_ADDR_*) or BSSID 1 (while HR_MAC_BSSID_EN is
// non-zero), a broadcast addr1 needs the transmitter's hash bit in
// HR_MAC_BROADCAST_HLT_*, another group addr1 PAX_MULTICAST_ALL_PASS or its
// hash bit in HR_MAC_MULTICAST_FLT_*, and with PAX_TA_RX_EN every frame that
// has an addr2 needs the transmitter's hash bit in HR_MAC_TA_FLT_*.
//
// An accepted protected frame (frame-control 0x4000) is decrypted by the
// security engine from the key tables, unless HR_SEC_CTRL_0 is in the
// no-decryption mode: unicast frames with the key of the MAC slot holding
// addr2; group frames with a multicast-receive slot of addr2, else with the
// group key of HR_SEC_CTRL_0 (cipher bits 5-6, key index valid bits 0-3).
// The buffer then holds the header, the security header as received, the
// plaintext body and the trailer as received (ICV or MIC, still
// encrypted; the status length counts it); the TKIP Michael MIC stays in
// the body for the firmware to check. sts4 carries the cipher used (bits
// 14-16); a missing or invalid key, a wrong ICV or a wrong CCMP MIC sets
// RX_STS_4_DECRYPT_ERR (CCMP MIC also RX_STS_4_MIC_ERR) and leaves the body
// as received.
//
// Filling: the engine writes the 24-byte status and the frame into the
// buffer of the current receive descriptor (the ring starts at
// HR_SEC_RX_BASE_ADDR and follows next_rx_desc_addr); a frame longer than
// one buffer continues at the start of the next descriptors' buffers (at
// most 3). Every descriptor used gets the buffer count in rxbuf_addr bits
// 30-31 and its valid bit cleared; then SEC_RX_INT is raised (its line only
// while HR_SEC_INT_MASK leaves bit 2 clear). Without enough armed
// descriptors, or while HR_SEC_RX_EN is 0, the frame waits in the MAC's
// receive buffers (as many as HR_MEM_BUF_NUM_CFG's rx count, at least 1) and
// is filled in when the firmware writes 1 to HR_SEC_RX_EN again; a frame
// arriving while those are full is lost.

struct RxMeta {
    int rssi_dbm = -40;        // sts0 bits 24-31 = (rssi_dbm + 110) << 1
    uint8_t rate_code = 0x02;  // sts0 bits 6-13 (also the radiotap rate)
    uint8_t snr = 30;          // sts0 bits 14-19
    uint8_t channel_offset = 0;  // sts0 bits 20-21
    uint8_t sts0_flags = 0;    // sts0 bits 4-5
    uint8_t frame_class = 0;   // sts0 bits 0-3
    bool fcs_error = false;    // sts4 bit 0 (the frame is delivered all the same)
    bool listen_flag = false;  // sts4 bit 29
    bool aggregated = false;   // sts5 bit 4
};

enum class RxResult {
    Filled,    // in the ring, receive interrupt raised
    Waiting,   // held in the MAC's buffers until descriptors are armed
    Filtered,  // refused by the MAC's address filters
    Off,       // reception off (MAC_RX_QUE_EN clear)
    Lost,      // MAC buffers full, or longer than three buffers
};

// A frame from the air (802.11 header and body as transmitted, FCS not
// included; protected frames encrypted).
RxResult inject_rx(const uint8_t *frame, size_t len, const RxMeta &meta = {});
RxResult inject_rx(const std::vector<uint8_t> &frame, const RxMeta &meta = {});

// Hostile-hardware variant for fuzzing the receive path: the six status
// words and the bytes are written as given (no filters, no engine) into the
// current descriptor's buffer(s); buffers = the count written into
// rxbuf_addr bits 30-31 (0-3; -1: as many as len needs). Waits like
// inject_rx when no descriptor is armed.
RxResult inject_rx_raw(const uint32_t sts[6], const uint8_t *frame, size_t len, int buffers = -1);

// Status words the engine would write for a frame (what inject_rx stores),
// for tests that build their own variants.
void rx_status_words(const uint8_t *frame, size_t len, const RxMeta &meta, uint32_t sts[6]);

// Frames held in the MAC's receive buffers, and frames lost so far.
size_t rx_waiting();
size_t rx_lost();
// Descriptors of the ring currently armed (valid bit set), walking at most
// 30 links from HR_SEC_RX_BASE_ADDR.
unsigned rx_armed_descriptors();

// ==== Transmit side =========================================================
//
// Writing 1 to HR_SEC_DTX_EN (HR_SEC_MTX_EN) walks the data (management)
// ring from where the engine stopped, starting at HR_SEC_DTX_BASE_ADDR
// (HR_SEC_MTX_BASE_ADDR) after that register is written: for every
// descriptor whose valid bit is set it reads the 32-byte MAC descriptor at
// mac_txbd_addr, the 802.11 header (ctrl0 bits 12-17 bytes) and security
// header (bits 18-23 bytes) behind it, and the body (bits 0-11 bytes) at
// mac_body_addr; encrypts the body when ctrl1 asks (bit 0; cipher bits 1-2;
// key location bits 4-9: below 32 the pairwise entry, else the group entry
// / WEP pair; WEP key id bit 10; WEP-128 bit 12) and appends the ICV / MIC;
// hands the frame to the capture; clears the valid bit (the descriptor is
// returned); writes a transmit write-back descriptor (next slot whose
// HR_MAC_TXBD_BITMAP bit is set: tid = MAC ctrl0 bits 12-15, packet number =
// the frame's sequence number, and the outcome) and raises
// MAC_INT_TX_WRITEBACK; at the end raises SEC_DATA_TX_INT (SEC_MGMT_TX_INT).
// While PAX_MAC_TX_EN is clear (hardware asleep) nothing is sent: the
// descriptors stay owned and go out when the bit is set again.

enum class TxOutcome {
    Ack,         // xmit_ok
    AckTimeout,  // ack_timeout and retry_ovlmt: every try went unanswered
    NoWriteBack, // sent, but no write-back descriptor written
};

struct TxFrame {
    bool management = false;       // from the management ring
    std::vector<uint8_t> frame;    // as on the air, FCS not included
    uint32_t mac_ctrl[8] = {};     // MAC descriptor ctrl0-ctrl7
    uint32_t sec_ctrl0 = 0;        // engine descriptor ctrl0, ctrl1
    uint32_t sec_ctrl1 = 0;
    uint32_t desc_addr = 0;        // engine descriptor address
    bool encrypted = false;
    bool key_missing = false;      // encryption asked, no usable key: sent as given
    uint8_t rate_code = 0;         // series 0 (ctrl6 bits 0-7)
    uint8_t power = 0;             // series 0 (ctrl7 bits 0-7)
    int channel = 0;               // primary channel the radio is tuned to (0: none)
    int channel_type = 0;          // 0 none/HT20, 2 HT40 minus, 3 HT40 plus
    uint64_t time_us = 0;
    TxOutcome outcome = TxOutcome::Ack;
};

// Every frame sent since reset (or the last clear), in order.
const std::vector<TxFrame> &tx_frames();
void clear_tx_frames();
// Chooses the outcome written back for each frame (default: Ack).
void set_tx_outcome(std::function<TxOutcome(const TxFrame &)> choose);
// Called for every frame as it leaves (after the capture list is updated).
void set_tx_sink(std::function<void(const TxFrame &)> sink);
// Holds transmission: descriptors handed over stay owned until release.
void tx_hold(bool hold);

// Beacons (off unless switched on here; the simulated air switches them on).
// While PAX_SEND_BEACON_EN and PAX_MAC_TX_EN are set in HR_MAC_CTRL, the MAC
// sends the frame of the beacon descriptor at HR_MAC_BEACON_DESC_ADDR (32
// descriptor bytes, length in ctrl2 bits 0-15, the frame behind it) at every
// target beacon transmission time: each multiple of HR_MAC_BEACON_PERIOD time
// units (1,024 us) of the TSF. It stamps the TSF into the frame's timestamp
// (bytes 24-31) and hands it to the capture like a management frame, with no
// write-back (outcome NoWriteBack).
void set_beacons(bool on);

// ==== Pcap tap ================================================================
//
// Writes every frame sent (and, with rx, every frame injected through
// inject_rx) to a pcap file of link type 127 (radiotap + 802.11): present
// flags, rate (legacy codes in 500 kb/s units) or MCS, channel frequency and
// flags, and signal in dBm (received frames: their RSSI; sent ones: none).
// Returns false when the file cannot be created. The file is closed by
// pcap_close or the next reset.
bool pcap_open(const std::string &path, bool rx = true);
void pcap_close();

// ==== Security engine ciphers =================================================
//
// The engine's cipher operations on their own, for checking against the
// standard's sample vectors. frame: the MPDU (header, security header, body)
// as the engine sees it; encrypt returns the frame with body encrypted and
// ICV/MIC appended, decrypt the frame with body decrypted and the trailer
// removed, or false when the ICV / MIC does not match.
std::vector<uint8_t> wep_encrypt(const uint8_t *key, size_t key_len, const std::vector<uint8_t> &mpdu,
                                 size_t hdr_len);
bool wep_decrypt(const uint8_t *key, size_t key_len, const std::vector<uint8_t> &mpdu, size_t hdr_len,
                 std::vector<uint8_t> *out);
std::vector<uint8_t> tkip_encrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len);
bool tkip_decrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len, std::vector<uint8_t> *out);
std::vector<uint8_t> ccmp_encrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len);
bool ccmp_decrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len, std::vector<uint8_t> *out);
// TKIP per-packet RC4 key (phase 1 and 2 mixing) of a transmitter and TSC.
void tkip_rc4_key(const uint8_t tk[16], const uint8_t ta[6], uint64_t tsc, uint8_t rc4key[16]);

// ==== Radio behind the RF SPI port ============================================
//
// 32 registers of 16 bits. A transfer started with HR_RF_NEW_SPI_RF_CFG = 1
// keeps RF_SPI_BUSY set for the next spi_busy_reads() reads of
// HR_RF_NEW_SPI_CLK_CFG (default 2); a write word stores the value, a read
// word puts the register's value into HR_RF_NEW_SPI_RX_DATA bits 16-31.
uint16_t radio_reg(unsigned n);
void set_radio_reg(unsigned n, uint16_t value);
// Every radio word written over the port (bits 21-17 register, 15-0 value),
// in order; reads are not listed.
const std::vector<uint32_t> &radio_writes();
void clear_radio_writes();
void set_spi_busy_reads(unsigned reads);
// The port never finishes a transfer (busy stays set).
void spi_stuck(bool stuck);
// Channel the synthesizer words (radio registers 1 and 2) and the MAC's 40
// MHz bits select: primary channel 1-14 (0: the words name no channel) and
// the channel type (0 none/HT20, 2 HT40 minus, 3 HT40 plus).
struct Tuning {
    int channel;
    int channel_type;
};
Tuning tuned();
// Synthesizer words (radio registers 1 and 2) of a centre frequency in MHz:
// the radio's fractional-N rule, ((f - 2340) / 22.5) with the integer part in
// register 1 bits 0-7 (VCO band bits 8-11: 2 below 2450 MHz, else 6; bits
// 12-15: 0xA) and the fraction in register 2 as 16 bits.
std::pair<uint16_t, uint16_t> synth_words(int freq_mhz);

// ==== PMU, calibration and baseband =========================================
//
// The PMU acknowledges a sleep request (PMU_WLAN_SLEEP_ACK in
// HR_PMU_WLAN_STTS) unless refused here.
void pmu_refuse_sleep(bool refuse);
// The receiver DC calibration started with BBP_DC_CAL_START completes after
// this many status reads (default 3); never when stuck.
void set_dc_cal_reads(unsigned reads);
void dc_cal_stuck(bool stuck);
// Number of hlx_wl_bbp_init calls since reset.
unsigned bbp_init_count();

// ==== Transmitter front end in loopback (frontend.cpp) =======================
//
// The tone memory (HLX_CHIP_TONE_MEM) plays through the baseband IQ
// correction (HR_BBP_IQ_ADJ_CTRL gain bits 11-19, HR_BBP_TX_PHASE), a
// modulator with the true gain and phase errors and the LO leakage trimmed by
// radio register 13, into a self-mixing detector and a 10-bit ADC. Setting
// bit 26 of HR_BBP_CAL_TEST while bit 28 is set captures 1024 samples into
// HLX_CHIP_CAPTURE_MEM (I bits 0-9, Q 0) and sets BBP_CAL_CAPTURE_DONE until
// bit 26 is cleared. The equations are in frontend.cpp;
// tools/rf/frontend_model.py is the same model in Python.
struct FrontEndParams {
    double leak_i = 0;              // true LO leakage, tone units (full scale 1)
    double leak_q = 0;
    double gain_error = 0;          // I path gain = 1 + gain_error
    double phase_error_rad = 0;     // Q carrier's phase error
    double trim_per_code = 0.004;   // leakage trimmed per register-13 code
    double detector_gain = 600;     // ADC codes per unit of detector output
    double noise_sigma = 0;         // ADC codes
    uint32_t seed = 1;              // noise generator (0 counts as 1)
};
void set_frontend(const FrontEndParams &params);
const FrontEndParams &frontend();
// Captures made since reset.
unsigned frontend_captures();
// Hostile hardware: every captured word k (I bits 0-9, Q 10-19) comes from
// source(k) instead of the model; an empty function restores the model.
void set_capture_source(std::function<uint32_t(unsigned)> source);
// Captures after the first n fail (no samples, no done bit).
void frontend_fail_captures_after(unsigned n);
// What the current corrections leave: image rejection (tone over image) and
// LO suppression (calibration tone over carrier), in dB.
struct FrontEndQuality {
    double image_rejection_db;
    double lo_suppression_db;
};
FrontEndQuality frontend_quality();

}  // namespace hlx_chip_sim
