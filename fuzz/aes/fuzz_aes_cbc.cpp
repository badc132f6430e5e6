// CBC on data from the air: arbitrary keys, IVs and lengths (whole or not)
// must give a clean result code, never a crash, and decrypt(encrypt(x)) == x.
#include "aes_matrix.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 + 32 + 16)
        return 0;
    static const int32_t kKeyLens[] = {16, 24, 32, 20};
    const int32_t keylen = kKeyLens[data[0] & 3];
    const unsigned char *key = data + 1;
    const unsigned char *iv = data + 33;
    const unsigned char *msg = data + 49;
    const int32_t len = static_cast<int32_t>(size - 49);

    psCipherContext_t enc, dec;
    const int32_t rc = psAesInit(&enc, iv, key, keylen);
    if (keylen == 20) {
        if (rc != PS_KEYLEN_FAIL)
            abort();
        return 0;
    }
    if (rc != 0 || psAesInit(&dec, iv, key, keylen) != 0)
        abort();

    // One spare byte keeps the buffer pointer non-null for an empty message.
    std::vector<unsigned char> buf(msg, msg + len);
    buf.push_back(0);
    const int32_t expected = (len % 16 == 0) ? len : PS_ARG_FAIL;
    if (psAesDecrypt(&dec, buf.data(), buf.data(), len) != expected)
        abort();
    if (expected < 0)
        return 0;
    if (psAesEncrypt(&enc, buf.data(), buf.data(), len) != len)
        abort();
    if (len > 0 && memcmp(buf.data(), msg, static_cast<size_t>(len)) != 0)
        abort();
    return 0;
}
