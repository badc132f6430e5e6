// Stored infrared codes are outside input: walking any byte string must end
// with a clear outcome, stay inside the code, and hand over only pieces that
// a duration field can express.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ir_code.h"

namespace {

void check_piece(void *ctx, u32 is_mark, u32 ticks)
{
    (void)is_mark;
    if (ticks == 0 || ticks > 2u * 0x3FFFu || ticks % 2 != 0) {
        std::abort();
    }
    ++*static_cast<size_t *>(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy so any read past the code is caught.
    std::vector<u8> code(data, data + size);
    u16 table[16][2] = {};
    size_t pieces = 0;
    int outcome = ir_code_walk(code.data(), u32(code.size()), table, check_piece, &pieces);
    if (outcome < IR_CODE_BAD_SYMBOL || outcome > IR_CODE_ZERO_END) {
        std::abort();
    }
    // At most one piece per byte (duration form) or two per symbol.
    if (pieces > 2 * 1024 + size) {
        std::abort();
    }
    return 0;
}
