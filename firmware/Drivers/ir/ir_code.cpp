// Walking a decoded infrared code.
//
// Byte 0: bit 6 selects the pulse-table form; bits 2-5 the number of pulse
// pairs - 1; bits 0-1 with byte 1 the count - 1. Bytes 2-3 are not used.
// Pulse-table form: byte 4 is the table's byte length T, the table's duration
// fields start at byte 5 and the symbol stream (two 4-bit pair indexes per
// byte, high nibble first) at byte 5 + T; the count is the number of symbols.
// Duration form: the count is the number of bytes of duration fields from
// byte 4 on, alternating mark and space. A duration field is one byte (bit 7
// clear) or two (bit 7 set: low 7 bits, then the high 7 bits); its value
// counts units of two ticks. A zero duration ends the code.
#include "ir_code.h"

namespace {

constexpr u32 kTicksPerUnit = 2;
constexpr u32 kFirstField = 4;
constexpr u32 kPulseTableStart = 5;

u32 count_of(const u8 *code)
{
    return ((u32(code[0]) & 3u) << 8 | code[1]) + 1u;
}

void emit(ir_code_sink_t sink, void *ctx, u32 is_mark, u32 ticks)
{
    if (sink) {
        sink(ctx, is_mark, ticks);
    }
}

int walk_pulse_table(const u8 *code, u32 len, u16 pulse_list[16][2], ir_code_sink_t sink, void *ctx)
{
    if (len <= kFirstField) {
        return IR_CODE_TRUNCATED;
    }
    u32 pairs = ((code[0] >> 2) & 0x0Fu) + 1u;
    u32 pos = kPulseTableStart;
    for (u32 i = 0; i < pairs; ++i) {
        for (u32 half = 0; half < 2; ++half) {
            s32 ticks = ir_code_read_duration(code, len, &pos);
            if (ticks < 0) {
                return IR_CODE_TRUNCATED;
            }
            pulse_list[i][half] = u16(ticks);
        }
    }
    u32 symbols_at = kPulseTableStart + code[kFirstField];
    u32 count = count_of(code);
    for (u32 sent = 0; sent < count; ++sent) {
        u32 at = symbols_at + sent / 2;
        if (at >= len) {
            return IR_CODE_TRUNCATED;
        }
        u32 symbol = (sent % 2 == 0) ? (code[at] >> 4) : (code[at] & 0x0Fu);
        if (symbol >= pairs) {
            return IR_CODE_BAD_SYMBOL;
        }
        for (u32 half = 0; half < 2; ++half) {
            u32 ticks = pulse_list[symbol][half];
            if (ticks == 0) {
                return IR_CODE_ZERO_END;
            }
            emit(sink, ctx, half == 0, ticks);
        }
    }
    return IR_CODE_COMPLETE;
}

int walk_durations(const u8 *code, u32 len, ir_code_sink_t sink, void *ctx)
{
    u32 end = kFirstField + count_of(code);
    u32 pos = kFirstField;
    u32 is_mark = 1;
    while (pos < end) {
        s32 ticks = ir_code_read_duration(code, len, &pos);
        if (ticks < 0) {
            return IR_CODE_TRUNCATED;
        }
        if (ticks == 0) {
            return IR_CODE_ZERO_END;
        }
        emit(sink, ctx, is_mark, u32(ticks));
        is_mark ^= 1u;
    }
    return IR_CODE_COMPLETE;
}

}  // namespace

extern "C" {

s32 ir_code_read_duration(const u8 *code, u32 len, u32 *pos)
{
    u32 at = *pos;
    if (at >= len) {
        return -1;
    }
    u32 value = code[at] & 0x7Fu;
    if (code[at] & 0x80u) {
        if (at + 1 >= len) {
            return -1;
        }
        value |= u32(code[at + 1] & 0x7Fu) << 7;
        *pos = at + 2;
    } else {
        *pos = at + 1;
    }
    return s32(value * kTicksPerUnit);
}

int ir_code_walk(const u8 *code, u32 len, u16 pulse_list[16][2], ir_code_sink_t sink, void *ctx)
{
    if (len < 2) {
        return IR_CODE_TRUNCATED;
    }
    if (code[0] & IR_CODE_FORM_PULSE_TABLE) {
        return walk_pulse_table(code, len, pulse_list, sink, ctx);
    }
    return walk_durations(code, len, sink, ctx);
}

}  // extern "C"
