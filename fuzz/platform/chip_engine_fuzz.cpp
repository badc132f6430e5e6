// The simulated security engine on hostile air frames: any bytes reach the
// MAC filters, the key lookup and WEP/TKIP/CCMP decryption through receive
// injection, and the three decrypt operations directly at any length and
// header length. Keys of every kind are installed so each path runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "sim.h"

namespace {

const uint32_t kDesc = 0x20040000;
const uint32_t kBuf = 0x20041000;
const uint8_t kPeer[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};

void arm_ring()
{
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t *d = hlx_chip_mem(kDesc + 12 * i, 12);
        hlx_chip_put_le32(d, SEC_RXBD_VALID);
        hlx_chip_put_le32(d + 4, kBuf + 1624 * i);
        hlx_chip_put_le32(d + 8, kDesc + 12 * ((i + 1) % 4));
    }
    HR_WRITE(HR_SEC_RX_BASE_ADDR, kDesc);
}

void setup_once()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    hlx_sim::reset();
    HR_WRITE(HR_MAC_CTRL, PAX_LISTEN_MODE);
    HR_WRITE(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_WRITE(HR_MEM_BUF_NUM_CFG, 2);
    HR_WRITE(HR_SEC_RX_EN, 1);
    // The peer in MAC slot 0 with a CCMP key 0 and TKIP key 1, WEP keys in
    // the group table and a TKIP group key valid in the control register.
    for (int k = 0; k < 6; ++k) {
        HR_WRITE8(HR_SEC_MAC_TABLE_ADDR + k * 16, kPeer[k]);
    }
    HR_WRITE(HR_SEC_KEY_CTRL_BASE_ADDR, 0x03010500u);
    for (uint32_t j = 0; j < 0x80; ++j) {
        HR_WRITE8(HR_SEC_MUL_KEY_TBL_ADDR + j, uint8_t(j * 7));
        HR_WRITE8(HR_SEC_UNI_KEY_TBL_ADDR + j, uint8_t(j * 13));
    }
    HR_WRITE(HR_SEC_CTRL_0, 0x23u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setup_once();
    arm_ring();
    if (size == 0) {
        return 0;
    }
    // First byte: which keys the control register offers; the rest is the frame.
    HR_WRITE(HR_SEC_CTRL_0, data[0] & 0x7Fu);
    std::vector<uint8_t> frame(data + 1, data + size);
    hlx_chip_sim::inject_rx(frame);
    // Drop whatever waits so the next input starts from an empty MAC.
    arm_ring();
    HR_WRITE(HR_SEC_RX_EN, 1);

    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> out;
    size_t hdr = data[0] % 40;
    hlx_chip_sim::wep_decrypt(key, 13, frame, hdr, &out);
    hlx_chip_sim::tkip_decrypt(key, frame, hdr, &out);
    hlx_chip_sim::ccmp_decrypt(key, frame, hdr, &out);
    return 0;
}
