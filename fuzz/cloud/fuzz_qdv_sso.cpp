// SSO and CS layers of a server reply: the SSO decoder under the session
// key (the first input byte chooses a key length), then the CS decoder on
// whatever business body came out, as the request processor does.
#include "qdv_cscodec.h"
#include "qdv_log.h"

#include <cstddef>
#include <cstdint>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    if (size < 1)
        return 0;
    static const uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const uint32_t key_len = data[0] % 21;
    static qdv_sso_rsp rsp;
    if (qdv_sso_packet_decoder(data + 1, uint32_t(size - 1), &rsp, key, key_len)) {
        uint16_t cmd, seq;
        uint8_t mismatch;
        qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, 1);
        qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, 0);
    }
    uint16_t cmd, seq;
    uint8_t mismatch;
    qdv_cscodec_DecodePacketEx(data, uint32_t(size), &cmd, &seq, &mismatch, 1);
    return 0;
}
