// Test double of the outside code codec: every 7 capture bytes become their
// low 7 bits followed by one byte that gathers their top bits; a short last
// group is padded with zeros. Decode inverts it.
#include <cstring>

#include "ir_remote.h"

extern "C" {

void In_Code(u16 encoded_length, u16 capture_length, u8 *encoded, const u8 *capture)
{
    std::memset(encoded, 0, encoded_length);
    for (u32 i = 0; i < capture_length; ++i) {
        u32 group = i / 7, slot = i % 7;
        encoded[group * 8 + slot] = capture[i] & 0x7F;
        if (capture[i] & 0x80) {
            encoded[group * 8 + 7] |= u8(1u << slot);
        }
    }
}

void Decode(u16 encoded_length, u16 decoded_length, const u8 *encoded, u8 *decoded)
{
    for (u32 i = 0; i < decoded_length; ++i) {
        u32 group = i / 7, slot = i % 7;
        if (group * 8 + 7 >= encoded_length) {
            decoded[i] = 0;
            continue;
        }
        u8 top = (encoded[group * 8 + 7] >> slot) & 1u;
        decoded[i] = u8((encoded[group * 8 + slot] & 0x7F) | (top << 7));
    }
}

}  // extern "C"
