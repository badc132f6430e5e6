// The cipher's decryption on arbitrary cipher text and output capacities.
#include "qdv_log.h"
#include "qdv_tea.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void quiet(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    if (size < 2)
        return 0;
    static const uint8_t key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 3, 5, 7, 9, 11, 13, 15};
    // The first two bytes give a big-endian capacity modulo 2048, so 0x12,0x34 gives 4660 % 2048 =
    // 564.
    const int cap = (data[0] << 8 | data[1]) % 2048;
    // The vector is one byte larger than the capacity passed in n.
    std::vector<uint8_t> out(size_t(cap) + 1);
    int n = cap;
    ku_symmetry_decrypt2(data + 2, int(size - 2), key, out.data(), &n);
    return 0;
}
