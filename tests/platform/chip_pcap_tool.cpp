// Sends a fixed set of frames through the simulated chip's transmit rings as
// firmware would hand them over (descriptors in chip RAM, keys in the
// engine's tables) and writes the pcap tap to the given file, for tshark to
// judge: an open data frame, WEP-40, TKIP (with its Michael MIC), CCMP, a
// QoS frame at an HT rate, a management frame on the second ring, and one
// received frame.
//
// Usage: chip_pcap_tool <out.pcap>   (prints the keys tshark needs)
#include <cstdio>
#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_michael.h"
#include "sim.h"

namespace {

const uint32_t kDescBase = 0x20040000;
const uint32_t kMacBdBase = 0x20040400;
const uint32_t kBodyBase = 0x20041000;
const uint32_t kMgmtDesc = 0x20044000;
const uint8_t kSta[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kAp[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};
const uint8_t kWep[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
const uint8_t kTkip[32] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a,
                           0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                           0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f};
const uint8_t kCcmp[16] = {0xc9, 0x7c, 0x1f, 0x67, 0xce, 0x37, 0x11, 0x85,
                           0x51, 0x4a, 0x8a, 0x19, 0xf2, 0xbd, 0xd5, 0x2f};

void put_reversed(uint32_t entry, const uint8_t *key)
{
    for (uint32_t j = 0; j < 16; ++j) {
        HR_WRITE8(entry + j, key[15 - j]);
    }
}

void install_keys()
{
    // WEP-40 key index 0 in the group table; TKIP pairwise in slot 1
    // location 1, CCMP pairwise in slot 2 location 2 (the engine reads
    // the location from the descriptor on transmit).
    for (uint32_t j = 0; j < 5; ++j) {
        HR_WRITE8(HR_SEC_MUL_KEY_TBL_ADDR + j, kWep[j]);
    }
    put_reversed(HR_SEC_UNI_KEY_TBL_ADDR + 1 * 32, kTkip);
    put_reversed(HR_SEC_UNI_KEY_TBL_ADDR + 2 * 32, kCcmp);
}

std::vector<uint8_t> llc_ip_payload(const char *text)
{
    std::vector<uint8_t> body = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
    const uint8_t ip[20] = {0x45, 0, 0, 0, 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 1, 2, 192, 168, 1, 1};
    body.insert(body.end(), ip, ip + 20);
    size_t total = 20 + 8 + std::strlen(text);
    body[8 + 2] = uint8_t(total >> 8);
    body[8 + 3] = uint8_t(total);
    const uint8_t udp[8] = {0x30, 0x39, 0x30, 0x39, 0, uint8_t(8 + std::strlen(text)), 0, 0};
    body.insert(body.end(), udp, udp + 8);
    body.insert(body.end(), text, text + std::strlen(text));
    return body;
}

struct Frame {
    std::vector<uint8_t> hdr;  // 802.11 header and security header
    uint32_t sec_hdr_len;
    std::vector<uint8_t> body;
    uint32_t ctrl1;      // engine key control
    uint8_t rate_code;
};

std::vector<uint8_t> data_header(uint16_t fc, uint16_t seq)
{
    std::vector<uint8_t> h = {uint8_t(fc), uint8_t(fc >> 8), 0, 0};
    h.insert(h.end(), kAp, kAp + 6);   // addr1 BSSID (To-DS)
    h.insert(h.end(), kSta, kSta + 6); // addr2 SA
    h.insert(h.end(), kAp, kAp + 6);   // addr3 DA
    h.push_back(uint8_t(seq << 4));
    h.push_back(uint8_t(seq >> 4));
    return h;
}

// Hands frame i to the data ring (descriptor i links to i + 1).
void hand_over(unsigned i, const Frame &f, uint32_t desc_base, uint32_t mac_base, uint32_t body_base)
{
    uint32_t desc = desc_base + 24 * i;
    uint32_t mac = mac_base + 80 * i;
    uint32_t body = body_base + 1624 * i;
    uint32_t hdr_len = uint32_t(f.hdr.size()) - f.sec_hdr_len;
    uint8_t *m = hlx_chip_mem(mac, 80);
    std::memset(m, 0, 80);
    hlx_chip_put_le32(m + 24, f.rate_code);
    std::memcpy(m + 32, f.hdr.data(), f.hdr.size());
    std::memcpy(hlx_chip_mem(body, 1624), f.body.data(), f.body.size());
    uint8_t *d = hlx_chip_mem(desc, 24);
    hlx_chip_put_le32(d + 4, mac);
    hlx_chip_put_le32(d + 8, body);
    hlx_chip_put_le32(d + 12, uint32_t(f.body.size()) | hdr_len << 12 | f.sec_hdr_len << 18);
    hlx_chip_put_le32(d + 16, f.ctrl1);
    hlx_chip_put_le32(d + 20, desc + 24);
    hlx_chip_put_le32(d, SEC_TXBD_VALID);
}

std::vector<Frame> data_frames()
{
    std::vector<Frame> frames;
    frames.push_back({data_header(0x0108, 1), 0, llc_ip_payload("open frame"), 0, 0x6C});

    Frame wep{data_header(0x4108, 2), 4, llc_ip_payload("wep frame"), 0x0201, 0x16};
    wep.hdr.insert(wep.hdr.end(), {0x12, 0x34, 0x56, 0x00});
    frames.push_back(wep);

    Frame tkip{data_header(0x4108, 3), 8, llc_ip_payload("tkip frame"), 1 | 1 << 1 | 1 << 4, 0x30};
    tkip.hdr.insert(tkip.hdr.end(), {0x00, 0x20, 0x01, 0x20, 0x00, 0x00, 0x00, 0x00});
    uint8_t mic[8];
    michael_mic(kTkip + 16, kAp, kSta, 0, tkip.body.data(), uint32_t(tkip.body.size()), mic);
    tkip.body.insert(tkip.body.end(), mic, mic + 8);
    frames.push_back(tkip);

    Frame ccmp{data_header(0x4108, 4), 8, llc_ip_payload("ccmp frame"), 1 | 2 << 1 | 2 << 4, 0x6C};
    ccmp.hdr.insert(ccmp.hdr.end(), {0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00});
    frames.push_back(ccmp);

    Frame qos{data_header(0x0188, 5), 0, llc_ip_payload("qos at mcs7"), 0, 0x87};
    qos.hdr.insert(qos.hdr.end(), {0x00, 0x00});
    frames.push_back(qos);
    return frames;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.pcap>\n", argv[0]);
        return 2;
    }
    hlx_sim::reset();
    if (!hlx_chip_sim::pcap_open(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    // Radio on channel 6, MAC transmit and receive on.
    auto words = hlx_chip_sim::synth_words(2437);
    hlx_chip_sim::set_radio_reg(1, words.first);
    hlx_chip_sim::set_radio_reg(2, words.second);
    HR_WRITE(HR_MAC_CTRL, PAX_MAC_TX_EN | PAX_LISTEN_MODE);
    HR_WRITE(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    install_keys();

    HR_WRITE(HR_SEC_DTX_BASE_ADDR, kDescBase);
    std::vector<Frame> frames = data_frames();
    for (unsigned i = 0; i < frames.size(); ++i) {
        hand_over(i, frames[i], kDescBase, kMacBdBase, kBodyBase);
    }
    HR_WRITE(HR_SEC_DTX_EN, 1);

    // A probe request on the management ring.
    Frame probe{{0x40, 0x00, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, {0x00, 0x00, 0x01, 0x01, 0x02}, 0, 0x02};
    probe.hdr.insert(probe.hdr.end(), kSta, kSta + 6);
    probe.hdr.insert(probe.hdr.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x60, 0x00});
    HR_WRITE(HR_SEC_MTX_BASE_ADDR, kMgmtDesc);
    hand_over(0, probe, kMgmtDesc, kMgmtDesc + 0x100, kMgmtDesc + 0x400);
    HR_WRITE(HR_SEC_MTX_EN, 1);

    // A beacon heard from the AP.
    std::vector<uint8_t> beacon = {0x80, 0x00, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    beacon.insert(beacon.end(), kAp, kAp + 6);
    beacon.insert(beacon.end(), kAp, kAp + 6);
    beacon.insert(beacon.end(), {0x70, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x00, 0x01, 0x04, 0x00, 0x04, 't',
                                 'e', 's', 't', 0x03, 0x01, 0x06});
    hlx_chip_sim::RxMeta meta;
    meta.rssi_dbm = -52;
    hlx_chip_sim::inject_rx(beacon, meta);
    hlx_chip_sim::pcap_close();

    std::printf("frames %zu\n", hlx_chip_sim::tx_frames().size());
    hlx_sim::reset();
    return 0;
}
