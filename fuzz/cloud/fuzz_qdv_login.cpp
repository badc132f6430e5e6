// Login replies and SIM-card registration replies: the zslogin response
// under the device key (the input is enciphered first so that the decoder
// reaches its TLV parsing), the login TLV decoders and the SIM-card reply
// with both result decoders.
#include "qdv_log.h"
#include "qdv_simcard_dev_reg_codec.h"
#include "qdv_tea.h"
#include "qdv_zslogin_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    // Only the selector byte is required; every case accepts an empty remainder.
    if (size < 1)
        return 0;
    const uint8_t *in = data + 1;
    const uint32_t n = uint32_t(size - 1);
    switch (data[0] % 3) {
    case 0: {
        // The plain text is capped at 1,000 bytes.
        if (n > 1000)
            return 0;
        // A fixed device key makes each input encipher the same way on every run.
        std::memset(g_hardwareInfo.device_key, 0x42, sizeof g_hardwareInfo.device_key);
        // The output has 17 bytes beyond the plain length; len starts at that capacity and is then
        // passed on as the cipher length.
        std::vector<uint8_t> sealed(n + 17);
        int len = int(sealed.size());
        ku_symmetry_encrypt2(in, int(n), g_hardwareInfo.device_key, sealed.data(), &len);
        static zslogin_pkg_rs rs;
        zslogin_pkg_rs_decoder(sealed.data(), uint32_t(len), &rs);
        break;
    }
    case 1: {
        tlv_0x0a_value err;
        tlv_0x0a_decode(in, n, &err);
        uint16_t head;
        const uint8_t *rest, *v;
        uint32_t rest_len;
        uint16_t vlen;
        // 0x172 is searched only within the remainder that the 0x161 decoder returns.
        if (tlv_0x161_decode(in, n, &head, &rest, &rest_len))
            tlv_find(rest, rest_len, head, 0x172, &v, &vlen);
        uint8_t dst[800];
        uint32_t out_len;
        // The first two bytes give the tag in big-endian order, so 0x01,0x19 gives 0x0119; the
        // value goes into an 800-byte buffer.
        if (n >= 2)
            tlv_bytes_decode(uint16_t(in[0] << 8 | in[1]), in + 2, n - 2, dst, sizeof dst, &out_len);
        break;
    }
    default: {
        simcard_rsp rsp;
        if (qdv_simcard_dev_reg_rsp_decoder(in, n, &rsp)) {
            // The result TLV's slot is counted from the SIM blob's, and both result decoders read
            // that same slot.
            const int i = SIMREG_TLV_RESULT - SIMREG_TLV_SIM_BLOB;
            simcard_upload_result up;
            simcard_query_result q;
            uint64_t id;
            simcard_dev_reg_tlv39_upload_decode(rsp.tlv[i], rsp.tlv_len[i], &up);
            simcard_dev_reg_tlv39_query_decode(rsp.tlv[i], rsp.tlv_len[i], &q);
            simcard_dev_reg_tlv34_decode(rsp.tlv[1], rsp.tlv_len[1], &id);
        }
        break;
    }
    }
    return 0;
}
