// The protobuf wire primitives called directly: a walk over the input that
// decodes every field by its wire type, copying length-delimited values into
// small fixed buffers and descending into them as nested messages.
#include "qdv_log.h"
#include "qdv_pb_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void quiet(int, const char *) {}

// Recursion stops after depth 8, so at most nine nested levels are walked.
static void walk(pb_istream_t *s, int depth)
{
    uint32_t wt, field;
    int eof;
    while (pb_decode_tag(s, &wt, &field, &eof)) {
        uint64_t v64;
        uint32_t v32;
        int32_t i32;
        if (wt == PB_WT_VARINT) {
            // The int32 and uint32 forms read the same varint from copies, and only the uint64
            // read advances the real stream.
            pb_istream_t copy = *s;
            pb_decode_int32(&copy, &i32);
            copy = *s;
            pb_decode_uint32(&copy, &v32);
            if (!pb_decode_uint64(s, &v64))
                return;
        } else if (wt == PB_WT_64BIT) {
            if (!pb_decode_fixed64(s, &v64))
                return;
        } else if (wt == PB_WT_32BIT) {
            if (!pb_decode_fixed32(s, &v32))
                return;
        } else if (wt == PB_WT_STRING) {
            // A 16-byte and an 8-byte buffer, both read from copies, let longer values reach the
            // capacity limits; then the submessage read consumes the field.
            pb_istream_t copy = *s;
            uint8_t small[16];
            uint32_t len;
            pb_decode_bytes(&copy, small, sizeof small, &len);
            copy = *s;
            char text[8];
            pb_decode_text(&copy, text, sizeof text);
            pb_istream_t sub;
            if (!pb_decode_submessage(s, &sub))
                return;
            if (depth < 8)
                walk(&sub, depth + 1);
        } else if (!pb_skip_field(s, wt)) {
            return;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    std::vector<uint8_t> in(data, data + size);
    pb_istream_t s = pb_istream_from_buffer(in.data(), uint32_t(size));
    walk(&s, 0);
    // The walk consumed the stream, so it is rebuilt from the start and drained one byte at a
    // time.
    s = pb_istream_from_buffer(in.data(), uint32_t(size));
    uint8_t byte;
    while (pb_readbyte(&s, &byte)) {
    }
    return 0;
}
