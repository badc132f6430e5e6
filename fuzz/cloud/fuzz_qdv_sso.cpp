// SSO and CS layers of a server reply, then the CS decoder on the business
// body that came out, as the request processor does. The first byte picks
// the form: raw bytes as received (with a session key length taken from
// it), or a header and a plain body that is enciphered under the session key
// first, so that the body parser is reached despite the cipher.
#include "qdv_cscodec.h"
#include "qdv_log.h"
#include "qdv_tea.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static void quiet(int, const char *) {}

static const uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

static void decode(const uint8_t *pkt, uint32_t len, uint32_t key_len)
{
    static qdv_sso_rsp rsp;
    if (!qdv_sso_packet_decoder(pkt, len, &rsp, kKey, key_len))
        return;
    uint16_t cmd, seq;
    uint8_t mismatch;
    qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, 1);
    qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    if (size < 2)
        return 0;
    if (!(data[0] & 0x80)) {
        decode(data + 1, uint32_t(size - 1), data[0] % 21);
        return 0;
    }
    // data[1]: length of the account text; then the text; the rest is the
    // plain body. Header: total, version, flag, encryption type 1, L32 text.
    const size_t uin_len = data[1] % 24;
    if (size < 2 + uin_len)
        return 0;
    const uint8_t *uin = data + 2, *plain = data + 2 + uin_len;
    const int plain_len = int(size - 2 - uin_len);
    std::vector<uint8_t> pkt(4 + 4 + 2 + 4 + uin_len + size_t(plain_len) + 17);
    uint8_t *p = pkt.data() + 4;
    qdv_put_be32(p, 2000);
    p[4] = 0;
    p[5] = 1;
    qdv_put_be32(p + 6, uint32_t(uin_len + 4));
    std::memcpy(p + 10, uin, uin_len);
    int cipher_len = int(pkt.size()) - int(14 + uin_len);
    if (!ku_symmetry_encrypt2(plain, plain_len, kKey, p + 10 + uin_len, &cipher_len))
        return 0;
    const uint32_t total = uint32_t(14 + uin_len + size_t(cipher_len));
    qdv_put_be32(pkt.data(), total);
    decode(pkt.data(), total, 16);
    return 0;
}
