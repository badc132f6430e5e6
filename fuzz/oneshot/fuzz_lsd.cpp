// LSD receiver under hostile frames and a hostile scan list. The first bytes
// give the scan list; the rest is a list of records, each describing a
// multicast frame of the decoded kind (lengths and group numbers from the
// input) or carrying raw frame bytes. Every frame sits in a buffer of exactly
// its length.
#include "nv_oneshot_lsd.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> multicast_frame(uint8_t selector, uint16_t length, uint8_t group, uint16_t seq)
{
    const bool qos = selector & 0x01;
    const bool four = selector & 0x02;
    std::vector<uint8_t> f(64 + length, 0);
    f[0] = qos ? 0x88 : 0x08;
    f[1] = static_cast<uint8_t>(0x01 | (four ? 0x02 : 0) | ((selector & 0x04) ? 0x08 : 0));
    f[2] = static_cast<uint8_t>((selector >> 3) & 0x03);
    const uint8_t ap[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const uint8_t sta[6] = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>((selector >> 5) & 1)};
    const uint8_t dst[6] = {0x01, 0x00, 0x5E, 0x76, 0x00, group};
    memcpy(&f[4], ap, 6);
    memcpy(&f[10], four ? ap : sta, 6);
    memcpy(&f[16], dst, 6);
    f[22] = static_cast<uint8_t>(seq << 4);
    f[23] = static_cast<uint8_t>(seq >> 4);
    memcpy(&f[24], sta, 6);
    f.resize(length);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Scan list: count (0..3) records of 43 bytes taken from the input.
    std::vector<uint8_t> scan;
    size_t at = 0;
    if (size > 0) {
        const uint32_t count = data[0] % 4;
        at = 1;
        if (at + count * 43 <= size) {
            scan.resize(8 + count * 43);
            memcpy(scan.data(), &count, 4);
            memcpy(scan.data() + 8, data + at, count * 43);
            at += count * 43;
        }
    }
    // Bit 7 of the first byte switches combining mode on.
    hlx_lsd_set_combining(size > 0 && (data[0] & 0x80) ? 1 : 0);
    hlx_lsd_init(scan.empty() ? nullptr : scan.data());
    uint16_t seq = 1;
    while (at + 4 <= size) {
        const uint8_t selector = data[at];
        const uint16_t value = static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8));
        const uint8_t group = data[at + 3];
        at += 4;
        std::vector<uint8_t> frame;
        if ((selector & 0xC0) == 0xC0) {
            const size_t n = value % 48;
            if (at + n > size) {
                break;
            }
            frame.assign(data + at, data + at + n);
            at += n;
        } else {
            frame = multicast_frame(selector, static_cast<uint16_t>(value % 1100), group, seq);
            seq = static_cast<uint16_t>(seq + ((selector & 0x40) ? 2 : 1)); /* a gap: frames lost */
        }
        hlx_lsd_recv(frame.empty() ? nullptr : frame.data(), static_cast<uint32_t>(frame.size()));
    }
    // The result's texts must stay terminated within their fields.
    if (memchr(lsd_param.ssid, 0, sizeof lsd_param.ssid) == nullptr ||
        memchr(lsd_param.pwd, 0, sizeof lsd_param.pwd) == nullptr || lsd_param.ssid_len > 32 ||
        lsd_param.pwd_len > 64 || lsd_param.user_len > 128) {
        __builtin_trap();
    }
    return 0;
}
