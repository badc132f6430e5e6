// Michael MIC: the standard's chained key/message vectors, the same MIC
// whatever the split of the message into pieces, and the MSDU form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hlx_michael.h"

// Declared with C linkage so the call binds to the function compiled from the C source; without
// extern "C" the C++ mangled name would not link against it.
extern "C" int michael_c_api_check(void);

namespace {

// Reads two hex digits per byte, high digit first; a trailing odd digit is dropped because the
// loop needs both digits, so "0a9" gives the single byte 0x0a.
std::vector<u8> from_hex(const std::string &hex)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Lower-case, high nibble first, so the results compare directly with the strings in the vector
// table.
std::string to_hex(const u8 *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Feeds the whole message in one update; the tests pass keys decoded from 16 hex digits, so
// key.data() always points at 8 bytes.
std::string mic_of(const std::vector<u8> &key, const std::string &message)
{
    michael_mic_ctx ctx;
    michael_init(&ctx, key.data());
    michael_update(&ctx, reinterpret_cast<const u8 *>(message.data()), (u32)message.size());
    u8 mic[MICHAEL_MIC_LEN];
    michael_final(&ctx, mic);
    return to_hex(mic, sizeof(mic));
}

// All three fields are hex or text literals, decoded only when the test runs.
struct Vector {
    const char *key;
    const char *message;
    const char *mic;
};

// Each vector's MIC is the next one's key, so a fault anywhere shows up in
// every later line.
const Vector kStandardVectors[] = {
    {"0000000000000000", "", "82925c1ca1d130b8"},
    {"82925c1ca1d130b8", "M", "434721ca40639b3f"},
    {"434721ca40639b3f", "Mi", "e8f9becae97e5d29"},
    {"e8f9becae97e5d29", "Mic", "90038fc6cf13c1db"},
    {"90038fc6cf13c1db", "Mich", "d55e100510128986"},
    {"d55e100510128986", "Michael", "0a942b124ecaa546"},
};

TEST(Michael, StandardVectors)
{
    // The key and expected MIC of each line are decoded independently, so a wrong line does not
    // stop the later ones from being checked.
    for (const Vector &v : kStandardVectors) {
        EXPECT_EQ(mic_of(from_hex(v.key), v.message), v.mic) << "message \"" << v.message << "\"";
    }
}

TEST(Michael, UsableFromC)
{
    EXPECT_EQ(michael_c_api_check(), 0);
}

TEST(Michael, BlockFunctionOnAKnownPair)
{
    // The empty message under the zero key is two blocks: 0x5A, then zero.
    u32 l = 0x5A, r = 0;
    mic_block(&l, &r);
    // XORs the second block, which is zero, into the left word before the second round.
    l ^= 0;
    mic_block(&l, &r);
    // Output is little-endian, l first then r: the low byte of l becomes mic[0] and the low byte
    // of r becomes mic[4].
    u8 mic[8];
    for (int i = 0; i < 4; ++i) {
        mic[i] = (u8)(l >> (8 * i));
        mic[4 + i] = (u8)(r >> (8 * i));
    }
    EXPECT_EQ(to_hex(mic, 8), "82925c1ca1d130b8");
}

// A 37-byte message is not a multiple of 4, so most split points fall inside a word, and the loops
// also produce empty first, middle or last pieces.
TEST(Michael, AnySplitOfTheMessageGivesTheSameMic)
{
    const std::vector<u8> key = from_hex("d55e100510128986");
    std::string message;
    for (int i = 0; i < 37; ++i) {
        // Bytes 3, 10, 17, ... climb past 127 from i = 18 on (18 * 7 + 3 = 129, byte 0x81), so
        // bytes with the top bit set are covered too.
        message += (char)(i * 7 + 3);
    }
    const std::string whole = mic_of(key, message);
    for (size_t first = 0; first <= message.size(); ++first) {
        for (size_t second = first; second <= message.size(); second += 3) {
            michael_mic_ctx ctx;
            michael_init(&ctx, key.data());
            const u8 *p = reinterpret_cast<const u8 *>(message.data());
            michael_update(&ctx, p, (u32)first);
            michael_update(&ctx, p + first, (u32)(second - first));
            michael_update(&ctx, p + second, (u32)(message.size() - second));
            u8 mic[8];
            michael_final(&ctx, mic);
            // ASSERT stops at the first failing split instead of reporting hundreds of them.
            ASSERT_EQ(to_hex(mic, 8), whole) << "split at " << first << " and " << second;
        }
    }
}

// The reference input is DA (6 bytes), SA (6), the priority byte and three zero bytes, 16 bytes in
// all, followed by the data.
TEST(Michael, MsduFormCoversAddressesPriorityAndThreeZeroBytes)
{
    const std::vector<u8> key = from_hex("0123456789abcdef");
    const u8 da[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const u8 sa[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    const std::string data = "payload of a data frame";
    std::string header(reinterpret_cast<const char *>(da), 6);
    header.append(reinterpret_cast<const char *>(sa), 6);
    // The length argument is needed because the literal holds NUL bytes; read as a C string it
    // would stop after 0x05.
    header += std::string("\x05\0\0\0", 4);

    u8 mic[8];
    michael_mic(key.data(), da, sa, 5, reinterpret_cast<const u8 *>(data.data()), (u32)data.size(), mic);
    EXPECT_EQ(to_hex(mic, 8), mic_of(key, header + data));

    u8 other_priority[8];
    michael_mic(key.data(), da, sa, 0, reinterpret_cast<const u8 *>(data.data()), (u32)data.size(), other_priority);
    // Only the priority differs from the first call, so this shows the priority byte reaches the
    // MIC.
    EXPECT_NE(std::memcmp(mic, other_priority, 8), 0);
}

}  // namespace
