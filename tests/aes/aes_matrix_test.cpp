// Published vectors, CBC chaining across calls and the error codes.
#include "aes_matrix.h"
#include "aes_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using aes_test::from_hex;
using aes_test::to_hex;

namespace {

// One single-block known-answer case: hex key, plaintext and ciphertext, plus the round count the
// key size must give (10, 12 or 14 for 16, 24 or 32-byte keys).
struct BlockVector {
    const char *name;
    const char *key;
    const char *plain;
    const char *cipher;
    int rounds;
};

// FIPS-197 appendix B and appendix C.
const BlockVector kBlockVectors[] = {
    {"B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32", 10},
    {"C1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
    {"C2", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
    {"C3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", 14},
};

// For each vector the key is expanded and its round count checked, then one schedule both encrypts
// the plaintext block and decrypts the ciphertext block; SCOPED_TRACE tags each failure with the
// vector's name.
TEST(AesBlock, StandardVectorsEncryptAndDecrypt)
{
    for (const BlockVector &v : kBlockVectors) {
        SCOPED_TRACE(v.name);
        const auto key = from_hex(v.key);
        psAesKey_t skey;
        ASSERT_EQ(psAesInitKey(key.data(), static_cast<int32_t>(key.size()), &skey), 0);
        EXPECT_EQ(skey.Nr, v.rounds);

        const auto plain = from_hex(v.plain);
        unsigned char out[16];
        ASSERT_EQ(psAesEncryptBlock(plain.data(), out, &skey), 0);
        EXPECT_EQ(to_hex(out, 16), v.cipher);

        const auto cipher = from_hex(v.cipher);
        ASSERT_EQ(psAesDecryptBlock(cipher.data(), out, &skey), 0);
        EXPECT_EQ(to_hex(out, 16), v.plain);
    }
}

// A key of Nk words expands to 4*(Nr+1) words, so the last word sits at index 43, 51 or 59 for
// 128, 192 and 256-bit keys (44, 52 and 60 words).
TEST(AesBlock, KeyExpansionLastRoundKeys)
{
    // Last words of the expanded keys from FIPS-197 appendix A.
    struct {
        const char *key;
        int last_index;
        uint32_t last_word;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", 43, 0xb6630ca6},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, 0x01002202},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, 0x706c631e},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const auto key = from_hex(c.key);
        psAesKey_t skey;
        ASSERT_EQ(psAesInitKey(key.data(), static_cast<int32_t>(key.size()), &skey), 0);
        // Indexing eK directly ties this test to the key struct's layout: words stored in schedule
        // order from index 0.
        EXPECT_EQ(skey.eK[c.last_index], c.last_word);
        // The decryption schedule starts with the last encryption round key.
        EXPECT_EQ(skey.dK[3], c.last_word);
        EXPECT_EQ(skey.eK[c.last_index + 1], 0u) << "schedule beyond the rounds stays zero";
    }
}

// Source and destination are the same buffer in both directions, so each block routine must read
// its whole input before writing any output.
TEST(AesBlock, InPlace)
{
    const auto key = from_hex(kBlockVectors[1].key);
    psAesKey_t skey;
    // 16 is the byte length of vector C1's 32-hex-digit key.
    ASSERT_EQ(psAesInitKey(key.data(), 16, &skey), 0);
    auto buf = from_hex(kBlockVectors[1].plain);
    psAesEncryptBlock(buf.data(), buf.data(), &skey);
    EXPECT_EQ(to_hex(buf), kBlockVectors[1].cipher);
    psAesDecryptBlock(buf.data(), buf.data(), &skey);
    EXPECT_EQ(to_hex(buf), kBlockVectors[1].plain);
}

// SP 800-38A F.2 CBC examples.
const char *kCbcIv = "000102030405060708090a0b0c0d0e0f";
// The 64-byte plaintext shared by all three CBC vectors: four blocks, so each expected ciphertext
// below is 128 hex digits long.
const char *kCbcPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// Only the key and the expected ciphertext differ between CBC cases; the IV and the plaintext are
// common.
struct CbcVector {
    const char *key;
    const char *cipher;
};
const CbcVector kCbcVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// A failed init is recorded as a non-fatal expectation, so the test goes on with the returned
// context; callers rely on the ciphertext checks that follow to catch a bad setup.
psCipherContext_t make_context(const std::vector<unsigned char> &key, const char *iv_hex)
{
    psCipherContext_t ctx;
    const auto iv = from_hex(iv_hex);
    EXPECT_EQ(psAesInit(&ctx, iv.data(), key.data(), static_cast<int32_t>(key.size())), 0);
    return ctx;
}

TEST(AesCbc, StandardVectorsEncryptAndDecrypt)
{
    for (const CbcVector &v : kCbcVectors) {
        SCOPED_TRACE(v.key);
        const auto key = from_hex(v.key);
        const auto plain = from_hex(kCbcPlain);
        const auto cipher = from_hex(v.cipher);
        std::vector<unsigned char> out(plain.size());

        psCipherContext_t enc = make_context(key, kCbcIv);
        EXPECT_EQ(enc.aes.blocklen, 16);
        // 64 is plain.size(): the call must report all four blocks as done.
        ASSERT_EQ(psAesEncrypt(&enc, plain.data(), out.data(), 64), 64);
        EXPECT_EQ(to_hex(out), v.cipher);
        // The chaining value is the last ciphertext block.
        EXPECT_EQ(to_hex(enc.aes.IV, 16), std::string(v.cipher).substr(96));

        psCipherContext_t dec = make_context(key, kCbcIv);
        ASSERT_EQ(psAesDecrypt(&dec, cipher.data(), out.data(), 64), 64);
        EXPECT_EQ(to_hex(out), kCbcPlain);
        // Decryption chains on its ciphertext input, so after the last block dec's chaining value
        // matches enc's; substr(96) drops 48 bytes of hex and keeps the last 16-byte block.
        EXPECT_EQ(to_hex(dec.aes.IV, 16), std::string(v.cipher).substr(96));
    }
}

// One 32-byte call must equal two 16-byte calls, which holds only if each call leaves the last
// ciphertext block in the context as the next call's IV.
TEST(AesCbc, ChainingCarriesAcrossCalls)
{
    for (const CbcVector &v : kCbcVectors) {
        SCOPED_TRACE(v.key);
        const auto key = from_hex(v.key);
        const auto plain = from_hex(kCbcPlain);
        const auto cipher = from_hex(v.cipher);

        psCipherContext_t whole = make_context(key, kCbcIv);
        unsigned char one_call[32];
        ASSERT_EQ(psAesEncrypt(&whole, plain.data(), one_call, 32), 32);

        psCipherContext_t split = make_context(key, kCbcIv);
        unsigned char two_calls[32];
        ASSERT_EQ(psAesEncrypt(&split, plain.data(), two_calls, 16), 16);
        ASSERT_EQ(psAesEncrypt(&split, plain.data() + 16, two_calls + 16, 16), 16);
        EXPECT_EQ(to_hex(two_calls, 32), to_hex(one_call, 32));
        EXPECT_EQ(0, std::memcmp(whole.aes.IV, split.aes.IV, 16));

        // Decrypt block by block, in place.
        psCipherContext_t dec = make_context(key, kCbcIv);
        auto buf = cipher;
        // Each in-place call overwrites its ciphertext block with plaintext, so the next block
        // decrypts correctly only if the context kept that ciphertext block before the write.
        for (size_t off = 0; off < buf.size(); off += 16)
            ASSERT_EQ(psAesDecrypt(&dec, buf.data() + off, buf.data() + off, 16), 16);
        EXPECT_EQ(to_hex(buf), kCbcPlain);
    }
}

// Four blocks in place in one call: the routine must keep each ciphertext block for chaining even
// though its output overwrites it.
TEST(AesCbc, InPlaceWholeBuffer)
{
    const auto key = from_hex(kCbcVectors[0].key);
    auto buf = from_hex(kCbcPlain);
    psCipherContext_t enc = make_context(key, kCbcIv);
    ASSERT_EQ(psAesEncrypt(&enc, buf.data(), buf.data(), 64), 64);
    EXPECT_EQ(to_hex(buf), kCbcVectors[0].cipher);
    psCipherContext_t dec = make_context(key, kCbcIv);
    ASSERT_EQ(psAesDecrypt(&dec, buf.data(), buf.data(), 64), 64);
    EXPECT_EQ(to_hex(buf), kCbcPlain);
}

// Every length other than 16, 24 or 32 bytes, negative ones included, is refused with
// PS_KEYLEN_FAIL by both setup entry points; null pointers give PS_ARG_FAIL instead.
TEST(AesErrors, KeySetup)
{
    unsigned char key[32] = {};
    unsigned char iv[16] = {};
    psAesKey_t skey;
    psCipherContext_t ctx;
    for (int32_t bad : {0, 1, 15, 17, 20, 23, 25, 31, 33, 64, -16}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(psAesInitKey(key, bad, &skey), PS_KEYLEN_FAIL);
        EXPECT_EQ(psAesInit(&ctx, iv, key, bad), PS_KEYLEN_FAIL);
    }
    EXPECT_EQ(psAesInitKey(nullptr, 16, &skey), PS_ARG_FAIL);
    EXPECT_EQ(psAesInitKey(key, 16, nullptr), PS_ARG_FAIL);
    EXPECT_EQ(psAesInit(nullptr, iv, key, 16), PS_ARG_FAIL);
    EXPECT_EQ(psAesInit(&ctx, nullptr, key, 16), PS_ARG_FAIL);
    EXPECT_EQ(psAesInit(&ctx, iv, nullptr, 16), PS_ARG_FAIL);
    EXPECT_EQ(psAesEncryptBlock(nullptr, key, &skey), PS_ARG_FAIL);
    EXPECT_EQ(psAesDecryptBlock(key, key, nullptr), PS_ARG_FAIL);
}

TEST(AesErrors, CbcLengthsAndPointers)
{
    unsigned char key[16] = {1, 2, 3};
    unsigned char iv[16] = {9};
    psCipherContext_t ctx;
    ASSERT_EQ(psAesInit(&ctx, iv, key, 16), 0);
    unsigned char in[64] = {}, out[64] = {};

    // Zero is accepted and returns 0; positive multiples of 16 return themselves; any other
    // length, including negative multiples of the block size, returns PS_ARG_FAIL.
    struct {
        int32_t len;
        int32_t expected;
    } cases[] = {
        {0, 0}, {16, 16}, {48, 48}, {24, PS_ARG_FAIL}, {1, PS_ARG_FAIL}, {15, PS_ARG_FAIL},
        // A negative multiple of the block size must not pass as a length.
        {-16, PS_ARG_FAIL}, {-32, PS_ARG_FAIL}, {INT32_MIN, PS_ARG_FAIL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        // One context serves every case, so accepted lengths move its IV along; only the return
        // codes are compared here.
        EXPECT_EQ(psAesEncrypt(&ctx, in, out, c.len), c.expected);
        EXPECT_EQ(psAesDecrypt(&ctx, in, out, c.len), c.expected);
    }

    // A refused call leaves the chaining value alone.
    unsigned char iv_before[16];
    // Snapshot taken after the loop, so it holds whatever IV the accepted calls left.
    std::memcpy(iv_before, ctx.aes.IV, 16);
    EXPECT_EQ(psAesEncrypt(&ctx, in, out, -16), PS_ARG_FAIL);
    EXPECT_EQ(0, std::memcmp(iv_before, ctx.aes.IV, 16));

    EXPECT_EQ(psAesEncrypt(nullptr, in, out, 16), PS_ARG_FAIL);
    EXPECT_EQ(psAesEncrypt(&ctx, nullptr, out, 16), PS_ARG_FAIL);
    EXPECT_EQ(psAesDecrypt(&ctx, in, nullptr, 16), PS_ARG_FAIL);

    // Any blocklen other than 16 makes both CBC calls return PS_LIMIT_FAIL, even with a valid
    // length and valid pointers.
    for (int32_t blocklen : {17, 32, 0, 8, -1}) {
        SCOPED_TRACE(blocklen);
        ctx.aes.blocklen = blocklen;
        EXPECT_EQ(psAesEncrypt(&ctx, in, out, 16), PS_LIMIT_FAIL);
        EXPECT_EQ(psAesDecrypt(&ctx, in, out, 16), PS_LIMIT_FAIL);
    }
}

TEST(AesCbc, InitClearsPreviousContext)
{
    psCipherContext_t ctx;
    // 0xa5 fill makes any word that psAesInit does not write show up as nonzero below.
    std::memset(&ctx, 0xa5, sizeof(ctx));
    const auto key = from_hex(kCbcVectors[0].key);
    const auto iv = from_hex(kCbcIv);
    ASSERT_EQ(psAesInit(&ctx, iv.data(), key.data(), 16), 0);
    // Round-key words past an AES-128 schedule are unused and must be zero.
    for (int i = 44; i < AES_MAXROUNDKEYWORDS; ++i) {
        EXPECT_EQ(ctx.aes.key.eK[i], 0u);
        EXPECT_EQ(ctx.aes.key.dK[i], 0u);
    }
}

} // namespace

// extern "C" matches the C definition's unmangled name so the C++ test links to it.
extern "C" int aes_c_api_round_trip(void);

// A nonzero value is the number of the C step that failed.
TEST(AesCApi, RoundTripFromC)
{
    EXPECT_EQ(aes_c_api_round_trip(), 0);
}
