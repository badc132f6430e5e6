// The CS decoder called directly on the received bytes, at any length, in
// both modes (CS frame and bytes taken as they are). The packet buffer it
// fills holds 1,024 bytes; ASan watches every copy into it.
#include "qdv_cscodec.h"
#include "qdv_log.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    // A copy of exactly the input's size, so a read past its end is seen.
    std::vector<uint8_t> in(data, data + size);
    uint16_t cmd, seq;
    uint8_t mismatch;
    const uint32_t n = uint32_t(size);
    qdv_cscodec_DecodePacketEx(in.data(), n, &cmd, &seq, &mismatch, 1);
    qdv_cscodec_DecodePacketEx(in.data(), n, &cmd, &seq, &mismatch, 0);
    qdv_sso_rsp *rsp = new qdv_sso_rsp;
    qdv_cscodec_decoder_sso_head(in.data(), n, rsp);
    delete rsp;
    return 0;
}
