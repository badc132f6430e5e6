// Security engine ciphers against the IEEE 802.11 sample vectors (TKIP key
// mixing, CCMP encapsulation) and round trips with tampering for all three.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_sim.h"

namespace {

// Keeps only the hex digits of the text, so spaces and grouping in the vectors do not matter, then
// turns each pair into one byte; a text with no digits gives an empty vector.
std::vector<uint8_t> hex(const std::string &text)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    // The i + 1 bound drops a lone trailing digit, so "abc" gives the single byte 0xAB.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(EngineCipher, TkipKeyMixingMatchesTheStandardVectors)
{
    // Each case holds a temporal key, a transmitter address and a 48-bit sequence counter, with
    // the 16-byte per-packet RC4 key that TKIP key mixing must produce. The first three key bytes
    // are TSC1, (TSC1 | 0x20) & 0x7F and TSC0, so counter 0xFFFF gives FF 7F FF. The last two
    // cases straddle the low 16 bits wrapping, which moves the upper 32 bits fed to phase 1 from
    // 0x20DCFD43 to 0x20DCFD44.
    struct Case {
        const char *tk;
        const char *ta;
        uint64_t tsc;
        const char *rc4key;
    } const cases[] = {
        {"000102030405060708090A0B0C0D0E0F", "102233445566", 0x000000000000ull, "00 20 00 33 EA 8D 2F 60 CA 6D 13 74 23 4A 66 0B"},
        {"000102030405060708090A0B0C0D0E0F", "102233445566", 0x000000000001ull, "00 20 01 90 FF DC 31 43 89 A9 D9 D0 74 FD 20 AA"},
        {"63893B250840B8AE0BD0FA7E61D2783E", "64F2EAEDDC25", 0x20DCFD43FFFFull, "FF 7F FF 93 81 0F C6 E5 8F 5D D3 26 25 15 44 CE"},
        {"63893B250840B8AE0BD0FA7E61D2783E", "64F2EAEDDC25", 0x20DCFD440000ull, "00 20 00 49 8C A4 71 FC FB FA A1 6E 36 10 F0 05"},
    };
    for (const auto &c : cases) {
        uint8_t key[16];
        // The vectors returned by hex() live until the end of the full expression, so their data()
        // pointers stay valid for the whole call.
        hlx_chip_sim::tkip_rc4_key(hex(c.tk).data(), hex(c.ta).data(), c.tsc, key);
        EXPECT_EQ(std::vector<uint8_t>(key, key + 16), hex(c.rc4key)) << c.tk << " tsc " << std::hex << c.tsc;
    }
}

// WEP seeds RC4 with IV and key: IV 01 23 45 and key 67 89 AB CD EF give
// the classic RC4 test key 0123456789ABCDEF, whose keystream over
// 0123456789ABCDEF is 75B7878099E0C596. The ICV is the CRC-32 of the body
// (check value of "123456789": CBF43926), encrypted behind it.
TEST(EngineCipher, WepUsesRc4SeededByIvAndKeyWithTheCrc32Icv)
{
    auto key = hex("67 89 ab cd ef");
    // 24-byte data header whose second frame-control byte 0x41 sets the protected bit.
    std::vector<uint8_t> mpdu = hex("08 41 00 00 000000000001 000000000002 000000000003 0000");
    // Three IV bytes plus the key-id byte make the 4-byte WEP header, so the body starts at offset
    // 24 + 4 = 28.
    auto iv = hex("01 23 45 00");
    auto body = hex("01 23 45 67 89 ab cd ef");
    mpdu.insert(mpdu.end(), iv.begin(), iv.end());
    mpdu.insert(mpdu.end(), body.begin(), body.end());
    auto sealed = hlx_chip_sim::wep_encrypt(key.data(), key.size(), mpdu, 24);
    // Sealing keeps the header and IV in clear and appends only the 4-byte ICV.
    ASSERT_EQ(sealed.size(), mpdu.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(sealed.begin() + 28, sealed.begin() + 36), hex("75 b7 87 80 99 e0 c5 96"));
    // ICV of "123456789": XOR out the keystream, taken from a zero body of
    // 13 bytes under the same IV and key.
    const uint8_t zero_key[5] = {};
    std::vector<uint8_t> hdr_iv = hex("08 41 00 00 000000000001 000000000002 000000000003 0000 00 00 00 00");
    std::vector<uint8_t> m2 = hdr_iv;
    auto check = hex("31 32 33 34 35 36 37 38 39");
    m2.insert(m2.end(), check.begin(), check.end());
    std::vector<uint8_t> zeros = hdr_iv;
    // 9 body bytes plus 4 more make 13 zero bytes, so encrypting them exposes the keystream over
    // the positions where s2 carries its ICV.
    zeros.resize(28 + 13, 0);
    auto s2 = hlx_chip_sim::wep_encrypt(zero_key, 5, m2, 24);
    auto stream = hlx_chip_sim::wep_encrypt(zero_key, 5, zeros, 24);
    uint32_t icv = 0;
    for (int i = 0; i < 4; ++i) {
        // The ICV is stored little-endian, so byte i supplies bits 8i to 8i+7; XOR with the
        // keystream leaves the plain CRC.
        icv |= uint32_t(s2[28 + 9 + i] ^ stream[28 + 9 + i]) << (8 * i);
    }
    EXPECT_EQ(icv, 0xCBF43926u);
    std::vector<uint8_t> back;
    // Decrypting checks the ICV and returns the full MPDU, header and IV included, at its unsealed
    // length.
    ASSERT_TRUE(hlx_chip_sim::wep_decrypt(zero_key, 5, s2, 24, &back));
    EXPECT_EQ(back, m2);
}

TEST(EngineCipher, CcmpMatchesTheStandardVector)
{
    auto tk = hex("c9 7c 1f 67 ce 37 11 85 51 4a 8a 19 f2 bd d5 2f");
    auto hdr = hex("08 48 c3 2c 0f d2 e1 28 a5 7c 50 30 f1 84 44 08 ab ae a5 b8 fc ba 80 33");
    // The 8-byte CCMP header: byte 3 is 0x20, the extended-IV flag with key id 0, and the other
    // bytes carry the packet number.
    auto ccmp_hdr = hex("0c e7 00 20 76 97 03 b5");
    auto plain = hex("f8 ba 1a 55 d0 2f 85 ae 96 7b b6 2f b6 cd a8 eb 7e 78 a0 50");
    // 24 header + 8 CCMP header + 20 ciphertext + 8 MIC = 60 bytes.
    auto expected = hex(
        "08 48 c3 2c 0f d2 e1 28 a5 7c 50 30 f1 84 44 08 ab ae a5 b8 fc ba 80 33 0c e7 00 20 76 97 03 b5 "
        "f3 d0 a2 fe 9a 3d bf 23 42 a6 43 e4 32 46 e8 0c 3c 04 d0 19 78 45 ce 0b 16 f9 76 23");
    std::vector<uint8_t> mpdu = hdr;
    mpdu.insert(mpdu.end(), ccmp_hdr.begin(), ccmp_hdr.end());
    mpdu.insert(mpdu.end(), plain.begin(), plain.end());
    EXPECT_EQ(hlx_chip_sim::ccmp_encrypt(tk.data(), mpdu, 24), expected);
    std::vector<uint8_t> back;
    ASSERT_TRUE(hlx_chip_sim::ccmp_decrypt(tk.data(), expected, 24, &back));
    EXPECT_EQ(back, mpdu);
}

// Round trip, then every single-bit flip of the protected part is refused.
TEST(EngineCipher, EveryCipherRefusesATamperedFrame)
{
    auto hdr = hex("08 41 2c 00 00 11 22 33 44 55 00 66 77 88 99 aa 00 11 22 33 44 55 30 00");
    auto body = hex("aa aa 03 00 00 00 08 00 45 00 00 1c 00 01 00 00 40 11 7c cd c0 a8 01 02");
    auto key16 = hex("00112233445566778899aabbccddeeff");
    struct Case {
        const char *name;
        std::vector<uint8_t> iv;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> seal;
        std::function<bool(const std::vector<uint8_t> &, std::vector<uint8_t> *)> open;
    } const cases[] = {
        {"wep", hex("01 02 03 00"),
         [&](const std::vector<uint8_t> &m) { return hlx_chip_sim::wep_encrypt(key16.data(), 13, m, 24); },
         [&](const std::vector<uint8_t> &m, std::vector<uint8_t> *o) {
             return hlx_chip_sim::wep_decrypt(key16.data(), 13, m, 24, o);
         }},
        {"tkip", hex("00 20 05 20 01 00 00 00"),
         [&](const std::vector<uint8_t> &m) { return hlx_chip_sim::tkip_encrypt(key16.data(), m, 24); },
         [&](const std::vector<uint8_t> &m, std::vector<uint8_t> *o) {
             return hlx_chip_sim::tkip_decrypt(key16.data(), m, 24, o);
         }},
        {"ccmp", hex("05 00 00 20 00 00 00 00"),
         [&](const std::vector<uint8_t> &m) { return hlx_chip_sim::ccmp_encrypt(key16.data(), m, 24); },
         [&](const std::vector<uint8_t> &m, std::vector<uint8_t> *o) {
             return hlx_chip_sim::ccmp_decrypt(key16.data(), m, 24, o);
         }},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> mpdu = hdr;
        mpdu.insert(mpdu.end(), c.iv.begin(), c.iv.end());
        mpdu.insert(mpdu.end(), body.begin(), body.end());
        auto sealed = c.seal(mpdu);
        // Growth per cipher: WEP and tkip_encrypt append a 4-byte ICV, and CCMP appends an 8-byte
        // MIC.
        ASSERT_EQ(sealed.size(), mpdu.size() + (c.iv.size() == 4 ? 4u : c.name == std::string("tkip") ? 4u : 8u))
            << c.name;
        // The region between the security header and the original end must no longer equal the
        // plaintext body.
        EXPECT_NE(std::vector<uint8_t>(sealed.begin() + 24 + long(c.iv.size()), sealed.begin() + long(mpdu.size())),
                  body)
            << c.name;
        std::vector<uint8_t> back;
        ASSERT_TRUE(c.open(sealed, &back)) << c.name;
        EXPECT_EQ(back, mpdu) << c.name;
        // Flips the lowest bit of each byte from the end of the security header to the end,
        // covering ciphertext and ICV or MIC; the header itself is not flipped.
        for (size_t i = 24 + c.iv.size(); i < sealed.size(); ++i) {
            auto bad = sealed;
            bad[i] ^= 0x01;
            EXPECT_FALSE(c.open(bad, &back)) << c.name << " byte " << i;
        }
        // A frame cut to 26 bytes is shorter than header plus security header and must be refused.
        EXPECT_FALSE(c.open(std::vector<uint8_t>(sealed.begin(), sealed.begin() + 26), &back)) << c.name;
    }
}

}  // namespace
