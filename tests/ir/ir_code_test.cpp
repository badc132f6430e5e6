// Walking decoded codes without hardware: the pieces handed over and the
// outcome for well-formed and damaged codes.
#include <gtest/gtest.h>

#include <vector>

#include "ir_code.h"

namespace {

// One handed-over piece as the walker reports it; the equality operator lets EXPECT_EQ compare
// whole vectors of pieces.
struct Piece {
    u32 mark;
    u32 ticks;
    bool operator==(const Piece &o) const { return mark == o.mark && ticks == o.ticks; }
};

// Callback given to ir_code_walk: ctx must point to a std::vector<Piece>, and pieces are appended
// in call order, so the test also checks their order.
void collect(void *ctx, u32 is_mark, u32 ticks)
{
    static_cast<std::vector<Piece> *>(ctx)->push_back(Piece{is_mark, ticks});
}

struct Case {
    const char *what;
    std::vector<u8> code;
    int outcome;
    std::vector<Piece> pieces;
};

}  // namespace

TEST(IrCode, WalksBothFormsAndRejectsDamage)
{
    // In the first case the duration bytes 10, 20 and 30 come back as 20, 40 and 60 ticks,
    // alternating mark, space, mark.
    const Case cases[] = {
        {"duration form", {0, 2, 0, 0, 10, 20, 30}, IR_CODE_COMPLETE, {{1, 20}, {0, 40}, {1, 60}}},
        {"two-byte field, largest value", {0, 1, 0, 0, 0xFF, 0x7F}, IR_CODE_COMPLETE, {{1, 32766}}},
        {"high bit of the second byte ignored", {0, 1, 0, 0, 0x81, 0x81}, IR_CODE_COMPLETE, {{1, 2 * 129}}},
        {"count stops before the rest", {0, 0, 0, 0, 10, 20}, IR_CODE_COMPLETE, {{1, 20}}},
        {"count bits 8-9", {0x01, 0xFF, 0, 0, 1}, IR_CODE_TRUNCATED, {{1, 2}}},
        {"zero ends", {0, 2, 0, 0, 10, 0, 30}, IR_CODE_ZERO_END, {{1, 20}}},
        {"field cut at the end", {0, 1, 0, 0, 0x85}, IR_CODE_TRUNCATED, {}},
        {"no duration bytes", {0, 0, 0, 0}, IR_CODE_TRUNCATED, {}},
        {"pulse table", {0x44, 1, 0, 0, 4, 1, 2, 3, 4, 0x10}, IR_CODE_COMPLETE,
         {{1, 6}, {0, 8}, {1, 2}, {0, 4}}},
        {"pulse table, symbols after a gap of T", {0x40, 0, 0, 0, 3, 5, 6, 99, 0x00}, IR_CODE_COMPLETE,
         {{1, 10}, {0, 12}}},
        {"pulse table, zero space ends", {0x40, 1, 0, 0, 2, 5, 0, 0x00}, IR_CODE_ZERO_END, {{1, 10}}},
        {"pulse table cut", {0x4C, 0, 0, 0, 8, 1, 2}, IR_CODE_TRUNCATED, {}},
        {"symbol beyond the pairs", {0x40, 0, 0, 0, 2, 5, 6, 0x10}, IR_CODE_BAD_SYMBOL, {}},
        {"too short for a header", {0x40}, IR_CODE_TRUNCATED, {}},
    };
    for (const Case &c : cases) {
        // A fresh zeroed table for each case, so no case sees entries left by another.
        u16 table[16][2] = {};
        std::vector<Piece> got;
        // Pieces are compared even for damaged codes, because those handed over before the damage
        // must still arrive, as in "zero ends".
        EXPECT_EQ(ir_code_walk(c.code.data(), u32(c.code.size()), table, collect, &got), c.outcome) << c.what;
        EXPECT_EQ(got, c.pieces) << c.what;
    }
}
