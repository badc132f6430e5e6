// The login packet layer's decoders called directly on raw bytes at any
// length: the response decoder (which must decipher first and so mostly
// refuses) and the error TLV decoder.
#include "qdv_log.h"
#include "qdv_zslogin_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    std::vector<uint8_t> in(data, data + size);
    static zslogin_pkg_rs rs;
    zslogin_pkg_rs_init(&rs);
    zslogin_pkg_rs_decoder(in.data(), uint32_t(size), &rs);
    tlv_0x0a_value err;
    zslogin_tlv_0xa_decoder(in.data(), uint32_t(size), &err);
    return 0;
}
