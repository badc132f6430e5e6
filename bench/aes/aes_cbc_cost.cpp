// Fixed amount of CBC work for instruction counting under callgrind:
//   aes_cbc_cost <key bytes> <message bytes> <encrypt|decrypt>
// Count only the cipher calls with --toggle-collect=psAesEncrypt (or
// psAesDecrypt) and divide the instructions by the message size.
#include "aes_matrix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <16|24|32> <bytes, multiple of 16> <encrypt|decrypt>\n",
                     argv[0]);
        return 2;
    }
    const int32_t keylen = std::atoi(argv[1]);
    const int32_t len = std::atoi(argv[2]);
    const bool decrypt = std::strcmp(argv[3], "decrypt") == 0;
    unsigned char key[32], iv[16];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i * 7 + 1);
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> buf(static_cast<size_t>(len > 0 ? len : 1), 0x5a);
    psCipherContext_t ctx;
    if (psAesInit(&ctx, iv, key, keylen) != 0)
        return 1;
    const int32_t n = decrypt ? psAesDecrypt(&ctx, buf.data(), buf.data(), len)
                              : psAesEncrypt(&ctx, buf.data(), buf.data(), len);
    if (n != len)
        return 1;
    std::printf("%02x\n", buf[static_cast<size_t>(len) - 1]);
    return 0;
}
