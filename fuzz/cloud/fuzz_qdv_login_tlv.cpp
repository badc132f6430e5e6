// Every reply TLV decoder of the login layer, called directly on the input
// at any length, each into a destination of exactly its stated capacity.
#include "qdv_log.h"
#include "qdv_login_tlv_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void quiet(int, const char *) {}

using Decoder = int (*)(const uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t *);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    // The copy has exactly the input's size, so a read past its end is seen.
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = uint32_t(size);
    // Each decoder is paired with its capacity, and its destination vector is allocated at exactly
    // that size, so any write beyond the capacity leaves the vector's block.
    static const struct {
        Decoder decode;
        uint32_t cap;
    } decoders[] = {{tlv_0x500_decode, 250}, {tlv_0x119_decode, 800}, {tlv_0x10a_decode, 80},
                    {tlv_0x10c_decode, 16},  {tlv_0x10d_decode, 100}, {tlv_0x143_decode, 80},
                    {tlv_0x305_decode, 20},  {tlv_0x172_decode, 30}};
    for (const auto &d : decoders) {
        std::vector<uint8_t> dst(d.cap);
        uint32_t out_len;
        d.decode(in.data(), n, dst.data(), d.cap, &out_len);
    }
    uint16_t head;
    const uint8_t *rest, *v;
    uint32_t rest_len;
    uint16_t vlen;
    if (tlv_0x161_decode(in.data(), n, &head, &rest, &rest_len))
        tlv_find(rest, rest_len, head, 0x172, &v, &vlen);
    // Head 0xFFFF searches the whole input for 0x119.
    tlv_find(in.data(), n, 0xFFFF, 0x119, &v, &vlen);
    tlv_0x0a_value err;
    tlv_0x0a_decode(in.data(), n, &err);
    qdv_buffer b;
    qdv_buffer_init_reader(&b, in.data(), n);
    uint16_t tag;
    // The loop reads TLVs until tlv_read returns false.
    while (tlv_read(&b, &tag, &v, &vlen)) {
    }
    return 0;
}
