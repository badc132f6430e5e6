// The SIM-card registration decoders called directly at any length: the
// reply decoder, the heads, and the result and id TLV decoders on the raw
// input (not only on what the reply decoder let through).
#include "qdv_log.h"
#include "qdv_simcard_dev_reg_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = uint32_t(size);
    const uint16_t n16 = size > 0xFFFF ? 0xFFFF : uint16_t(size);
    simcard_rsp rsp;
    qdv_simcard_dev_reg_rsp_decoder(in.data(), n, &rsp);
    simcard_upload_result up;
    simcard_query_result q;
    uint64_t id;
    simcard_dev_reg_tlv39_upload_decode(in.data(), n16, &up);
    simcard_dev_reg_tlv39_query_decode(in.data(), n16, &q);
    simcard_dev_reg_tlv34_decode(in.data(), n16, &id);
    qdv_buffer b;
    qdv_buffer_init_reader(&b, in.data(), n);
    db_pkg_head db;
    db_pkg_head_decode(&b, &db);
    qdv_buffer_init_reader(&b, in.data(), n);
    cld_pkg_head cld;
    cld_pkg_head_decode(&b, &cld);
    return 0;
}
