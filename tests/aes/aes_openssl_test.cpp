// Differential test against the openssl command line: random keys of every
// size, random IVs and random lengths, encrypt and decrypt, in one call and
// split into several calls.
#include "aes_matrix.h"
#include "aes_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

using aes_test::to_hex;

namespace {

using Bytes = std::vector<unsigned char>;

// mkdtemp creates a private directory; the destructor removes it with rm -rf. If mkdtemp fails the
// path is empty and nothing is removed.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/aes_openssl_XXXXXX";
        const char *dir = mkdtemp(pattern);
        path_ = dir ? dir : "";
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Writes the input to a file, runs openssl enc in CBC mode with -nopad so no padding is added or
// stripped, and reads the output file back; returns false only when the command exits nonzero.
bool run_openssl(const TempDir &dir, bool decrypt, const Bytes &key, const Bytes &iv,
                 const Bytes &input, Bytes &output)
{
    const std::string in_path = dir.path() + "/in";
    const std::string out_path = dir.path() + "/out";
    {
        std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
        in.write(reinterpret_cast<const char *>(input.data()),
                 static_cast<std::streamsize>(input.size()));
    }
    // The cipher name comes from the key length: 16 bytes gives aes-128-cbc, 24 gives aes-192-cbc,
    // 32 gives aes-256-cbc.
    const std::string command = "openssl enc -aes-" + std::to_string(key.size() * 8) + "-cbc" +
                                (decrypt ? " -d" : "") + " -K " + to_hex(key) + " -iv " +
                                to_hex(iv) + " -nopad -in " + in_path + " -out " + out_path +
                                " 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream out(out_path, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    return true;
}

// Each byte keeps only the low 8 bits of one mt19937 draw.
Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<unsigned char>(rng());
    return out;
}

// CBC through our code, cut into calls of random whole-block sizes.
Bytes ours(bool decrypt, const Bytes &key, const Bytes &iv, const Bytes &input, std::mt19937 &rng)
{
    psCipherContext_t ctx;
    EXPECT_EQ(psAesInit(&ctx, iv.data(), key.data(), static_cast<int32_t>(key.size())), 0);
    Bytes out(input.size());
    size_t done = 0;
    while (done < input.size()) {
        // Input must be whole blocks: with fewer than 16 bytes left, blocks_left would be 0 and
        // the modulo below would have no valid divisor.
        const size_t blocks_left = (input.size() - done) / 16;
        // Calls span from one block up to everything left; e.g. 5 blocks left and rng() % 5 == 2
        // gives a 48-byte call.
        const size_t step = 16 * (1 + rng() % blocks_left);
        const int32_t n = static_cast<int32_t>(step);
        const int32_t rc = decrypt ? psAesDecrypt(&ctx, input.data() + done, out.data() + done, n)
                                   : psAesEncrypt(&ctx, input.data() + done, out.data() + done, n);
        EXPECT_EQ(rc, n);
        done += step;
    }
    return out;
}

TEST(AesOpenssl, RandomKeysIvsAndLengthsAgree)
{
    if (std::system("openssl version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl command line not available";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());

    // A fresh seed on each run, printed through SCOPED_TRACE so a failing run's sequence can be
    // rebuilt.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    for (size_t key_len : {16u, 24u, 32u}) {
        for (int round = 0; round < 8; ++round) {
            const Bytes key = random_bytes(rng, key_len);
            const Bytes iv = random_bytes(rng, 16);
            // Between 1 and 40 blocks, i.e. 16 to 640 bytes.
            const Bytes plain = random_bytes(rng, 16 * (1 + rng() % 40));
            SCOPED_TRACE("key " + to_hex(key) + " iv " + to_hex(iv) + " len " +
                         std::to_string(plain.size()));

            Bytes expected_cipher;
            ASSERT_TRUE(run_openssl(dir, false, key, iv, plain, expected_cipher));
            // ours() draws from the same generator, so how the input is split into calls varies
            // from round to round.
            EXPECT_EQ(to_hex(ours(false, key, iv, plain, rng)), to_hex(expected_cipher));

            // Decrypt random data, not only our own output.
            const Bytes cipher = random_bytes(rng, plain.size());
            Bytes expected_plain;
            ASSERT_TRUE(run_openssl(dir, true, key, iv, cipher, expected_plain));
            EXPECT_EQ(to_hex(ours(true, key, iv, cipher, rng)), to_hex(expected_plain));
        }
    }
}

} // namespace
