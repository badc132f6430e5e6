// Packet-length receiver under hostile frames. The input is a list of
// records; each either describes a frame of one of the decoded kinds (few
// senders, so the guide search locks and the later states are reached) or
// carries raw frame bytes. Every frame is copied into a buffer of exactly its
// length, so any read past it is caught.
#include "skylace.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int quiet_log(const char *, ...) { return 0; }

const skylace_config_t kConfig = {memset, memcpy, memcmp, quiet_log};

std::vector<uint8_t> data_frame(uint8_t selector, uint16_t length, uint16_t seq)
{
    std::vector<uint8_t> f(length < 24 ? 24 : length, 0);
    const bool from_ap = selector & 0x01;
    const uint8_t sender = (selector >> 1) & 0x03;
    f[0] = 0x08;
    f[1] = from_ap ? 0x02 : 0x01;
    const uint8_t ap[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<uint8_t>(selector >> 6)};
    const uint8_t sta[6] = {0x02, 0x00, 0x00, 0x00, 0x00, sender};
    uint8_t *a1 = &f[4], *a2 = &f[10], *a3 = &f[16];
    if (from_ap) {
        memset(a1, 0xFF, 6);
        memcpy(a2, ap, 6);
        memcpy(a3, sta, 6);
    } else {
        memcpy(a1, ap, 6);
        memcpy(a2, sta, 6);
        memset(a3, 0xFF, 6);
    }
    f[22] = static_cast<uint8_t>(seq << 4);
    f[23] = static_cast<uint8_t>(seq >> 4);
    f.resize(length);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bit 6 of the first byte switches combining mode on (bit 7 sets a key).
    skylace_set_combining(size > 0 && (data[0] & 0x40) ? 1 : 0);
    skylace_context_t ctx;
    skylace_init(&ctx, &kConfig);
    if (size > 0 && (data[0] & 0x80)) {
        skylace_set_key(&ctx, data, size >= 17 ? 16 : static_cast<uint32_t>(size));
    }
    uint16_t seq = 0;
    size_t at = size > 0 ? 1 : 0;
    while (at + 3 <= size) {
        const uint8_t selector = data[at];
        const uint16_t value = static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8));
        at += 3;
        std::vector<uint8_t> frame;
        if ((selector & 0x38) == 0x38) {
            // Raw bytes: the next (value % 64) bytes of the input are the frame.
            const size_t n = value % 64;
            if (at + n > size) {
                break;
            }
            frame.assign(data + at, data + at + n);
            at += n;
        } else {
            // A frame of a decoded kind; its length carries the information.
            const uint16_t length = static_cast<uint16_t>(20 + value % 700);
            // Both bits: a gap in the sequence numbers, as when frames are lost.
            seq = static_cast<uint16_t>(seq + ((selector & 0x30) == 0x30 ? 2 : (selector & 0x30) ? 1 : 0));
            frame = data_frame(selector, length, seq);
        }
        skylace_recv(&ctx, frame.empty() ? nullptr : frame.data(), static_cast<uint32_t>(frame.size()));
        if ((selector & 0x3F) == 0x07) {
            skylace_change_channel(&ctx);
        }
    }
    skylace_result_t result;
    if (skylace_get_result(&ctx, &result) == 0) {
        // The texts must be terminated inside the context.
        volatile size_t n = strlen(result.pwd) + strlen(result.ssid);
        (void)n;
    }
    return 0;
}
