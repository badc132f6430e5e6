// AES block cipher and CBC mode.
//
// Size matters more than speed on the module, so only three tables live in
// flash: the forward S-box, the inverse S-box and one decryption T-table
// (InvSubBytes followed by InvMixColumns for one byte position; the other
// positions are rotations of it). Encryption needs no table of its own:
// MixColumns is computed on whole words with a packed xtime. All tables are
// computed at compile time from the field arithmetic, which keeps them honest
// and keeps them in read-only memory.
#include "aes_matrix.h"

#include <string.h>

namespace {

constexpr uint8_t xtime(uint8_t b)
{
    return static_cast<uint8_t>((b << 1) ^ ((b >> 7) * 0x1b));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

struct SBoxes {
    uint8_t fwd[256];
    uint8_t inv[256];
};

// Walks the multiplicative group with generator 3: p runs over 3^k and q over
// its inverse 3^-k, so the affine map of q gives S(p).
constexpr SBoxes make_sboxes()
{
    SBoxes boxes{};
    uint8_t p = 1, q = 1;
    do {
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1b : 0));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80)
            q ^= 0x09;
        const uint8_t s = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^
                                               rotl8(q, 4) ^ 0x63);
        boxes.fwd[p] = s;
        boxes.inv[s] = p;
    } while (p != 1);
    boxes.fwd[0] = 0x63;
    boxes.inv[0x63] = 0;
    return boxes;
}

constexpr SBoxes kBoxes = make_sboxes();
constexpr const uint8_t *kSbox = kBoxes.fwd;
constexpr const uint8_t *kInvSbox = kBoxes.inv;

struct DecTable {
    uint32_t t[256];
};

// Column (0e, 09, 0d, 0b) * InvS(x), most significant byte first.
constexpr DecTable make_dec_table()
{
    DecTable table{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t si = kBoxes.inv[x];
        table.t[x] = (uint32_t{gf_mul(si, 0x0e)} << 24) | (uint32_t{gf_mul(si, 0x09)} << 16) |
                     (uint32_t{gf_mul(si, 0x0d)} << 8) | uint32_t{gf_mul(si, 0x0b)};
    }
    return table;
}

constexpr DecTable kTd0 = make_dec_table();

constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

static_assert(kBoxes.fwd[0x00] == 0x63 && kBoxes.fwd[0x53] == 0xed && kBoxes.fwd[0xff] == 0x16,
              "S-box");
static_assert(kBoxes.inv[0x63] == 0x00 && kBoxes.inv[0xed] == 0x53, "inverse S-box");

inline uint32_t ror(uint32_t w, unsigned n)
{
    return (w >> n) | (w << (32 - n));
}

inline uint8_t byte_at(uint32_t w, unsigned shift)
{
    return static_cast<uint8_t>(w >> shift);
}

inline uint32_t load_be32(const unsigned char *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void store_be32(unsigned char *p, uint32_t w)
{
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

// xtime on the four bytes of a word at once.
inline uint32_t xtime_word(uint32_t w)
{
    return ((w & 0x7f7f7f7fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1bu);
}

// MixColumns of one column held most significant byte first:
// b0 = 2a0 ^ 3a1 ^ a2 ^ a3, and the same rotated for the other rows.
inline uint32_t mix_column(uint32_t w)
{
    const uint32_t doubled = xtime_word(w);
    return doubled ^ ror(doubled ^ w, 24) ^ ror(w, 16) ^ ror(w, 8);
}

uint32_t sub_word(uint32_t w)
{
    return (uint32_t{kSbox[byte_at(w, 24)]} << 24) | (uint32_t{kSbox[byte_at(w, 16)]} << 16) |
           (uint32_t{kSbox[byte_at(w, 8)]} << 8) | kSbox[byte_at(w, 0)];
}

// SubBytes and ShiftRows for output column c: row r comes from column c + r.
inline uint32_t shifted_column(const uint32_t s[4], int c)
{
    return (uint32_t{kSbox[byte_at(s[c], 24)]} << 24) |
           (uint32_t{kSbox[byte_at(s[(c + 1) & 3], 16)]} << 16) |
           (uint32_t{kSbox[byte_at(s[(c + 2) & 3], 8)]} << 8) | kSbox[byte_at(s[(c + 3) & 3], 0)];
}

// Key expansion step: SubWord(RotWord(w)).
uint32_t setup_mix(uint32_t w)
{
    return sub_word(ror(w, 24));
}

// InvMixColumns of a round-key word: the decryption table applied to S(x)
// cancels its InvSubBytes and leaves the column multiply.
uint32_t setup_mix2(uint32_t w)
{
    return kTd0.t[kSbox[byte_at(w, 24)]] ^ ror(kTd0.t[kSbox[byte_at(w, 16)]], 8) ^
           ror(kTd0.t[kSbox[byte_at(w, 8)]], 16) ^ ror(kTd0.t[kSbox[byte_at(w, 0)]], 24);
}

// Writes that the compiler may not drop, for buffers that held secrets.
void secure_clear(void *buffer, size_t length)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(buffer);
    while (length-- != 0)
        *p++ = 0;
}

void xor_block(unsigned char *dst, const unsigned char *a, const unsigned char *b)
{
    for (int i = 0; i < AES_BLOCKLEN; ++i)
        dst[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

bool cbc_args_valid(const psCipherContext_t *ctx, const void *in, const void *out)
{
    return ctx != nullptr && in != nullptr && out != nullptr;
}

// Common checks of the CBC calls; 0 when the call may go ahead.
int32_t cbc_check(const psCipherContext_t *ctx, const void *in, const void *out, int32_t len)
{
    if (!cbc_args_valid(ctx, in, out))
        return PS_ARG_FAIL;
    if (ctx->aes.blocklen != AES_BLOCKLEN)
        return PS_LIMIT_FAIL;
    if (len < 0 || len % AES_BLOCKLEN != 0)
        return PS_ARG_FAIL;
    return PS_SUCCESS;
}

} // namespace

extern "C" int32_t psAesInitKey(const unsigned char *key, int32_t keylen, psAesKey_t *skey)
{
    if (key == nullptr || skey == nullptr)
        return PS_ARG_FAIL;
    if (keylen != 16 && keylen != 24 && keylen != 32)
        return PS_KEYLEN_FAIL;

    memset(skey, 0, sizeof(*skey));
    const int nk = keylen / 4;
    const int nr = 6 + nk;
    const int words = 4 * (nr + 1);
    skey->Nr = nr;

    uint32_t *ek = skey->eK;
    for (int i = 0; i < nk; ++i)
        ek[i] = load_be32(key + 4 * i);
    for (int i = nk; i < words; ++i) {
        uint32_t temp = ek[i - 1];
        if (i % nk == 0)
            temp = setup_mix(temp) ^ (uint32_t{kRcon[i / nk - 1]} << 24);
        else if (nk > 6 && i % nk == 4)
            temp = sub_word(temp);
        ek[i] = ek[i - nk] ^ temp;
    }

    // Decryption keys for the equivalent inverse cipher: rounds in reverse
    // order, InvMixColumns on every round but the first and the last.
    uint32_t *dk = skey->dK;
    for (int round = 0; round <= nr; ++round) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t w = ek[4 * (nr - round) + c];
            dk[4 * round + c] = (round == 0 || round == nr) ? w : setup_mix2(w);
        }
    }
    return PS_SUCCESS;
}

extern "C" int32_t psAesInit(psCipherContext_t *ctx, const unsigned char *IV,
                             const unsigned char *key, int32_t keylen)
{
    if (ctx == nullptr || IV == nullptr || key == nullptr)
        return PS_ARG_FAIL;
    memset(ctx, 0, sizeof(*ctx));
    const int32_t rc = psAesInitKey(key, keylen, &ctx->aes.key);
    if (rc != PS_SUCCESS)
        return rc;
    ctx->aes.blocklen = AES_BLOCKLEN;
    memcpy(ctx->aes.IV, IV, AES_BLOCKLEN);
    return PS_SUCCESS;
}

extern "C" int32_t psAesEncryptBlock(const unsigned char *pt, unsigned char *ct,
                                     const psAesKey_t *skey)
{
    if (pt == nullptr || ct == nullptr || skey == nullptr)
        return PS_ARG_FAIL;
    const uint32_t *rk = skey->eK;
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c)
        s[c] = load_be32(pt + 4 * c) ^ rk[c];

    for (int round = 1; round < skey->Nr; ++round) {
        rk += 4;
        for (int c = 0; c < 4; ++c)
            t[c] = mix_column(shifted_column(s, c)) ^ rk[c];
        memcpy(s, t, sizeof(s));
    }

    rk += 4;
    for (int c = 0; c < 4; ++c)
        store_be32(ct + 4 * c, shifted_column(s, c) ^ rk[c]);
    return PS_SUCCESS;
}

extern "C" int32_t psAesDecryptBlock(const unsigned char *ct, unsigned char *pt,
                                     const psAesKey_t *skey)
{
    if (ct == nullptr || pt == nullptr || skey == nullptr)
        return PS_ARG_FAIL;
    const uint32_t *rk = skey->dK;
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c)
        s[c] = load_be32(ct + 4 * c) ^ rk[c];

    for (int round = 1; round < skey->Nr; ++round) {
        rk += 4;
        for (int c = 0; c < 4; ++c) {
            t[c] = kTd0.t[byte_at(s[c], 24)] ^ ror(kTd0.t[byte_at(s[(c + 3) & 3], 16)], 8) ^
                   ror(kTd0.t[byte_at(s[(c + 2) & 3], 8)], 16) ^
                   ror(kTd0.t[byte_at(s[(c + 1) & 3], 0)], 24) ^ rk[c];
        }
        memcpy(s, t, sizeof(s));
    }

    rk += 4;
    for (int c = 0; c < 4; ++c) {
        const uint32_t w = (uint32_t{kInvSbox[byte_at(s[c], 24)]} << 24) |
                           (uint32_t{kInvSbox[byte_at(s[(c + 3) & 3], 16)]} << 16) |
                           (uint32_t{kInvSbox[byte_at(s[(c + 2) & 3], 8)]} << 8) |
                           kInvSbox[byte_at(s[(c + 1) & 3], 0)];
        store_be32(pt + 4 * c, w ^ rk[c]);
    }
    return PS_SUCCESS;
}

extern "C" int32_t psAesEncrypt(psCipherContext_t *ctx, const unsigned char *pt,
                                unsigned char *ct, int32_t len)
{
    const int32_t rc = cbc_check(ctx, pt, ct, len);
    if (rc != PS_SUCCESS)
        return rc;
    unsigned char *iv = ctx->aes.IV;
    unsigned char block[AES_BLOCKLEN];
    for (int32_t offset = 0; offset < len; offset += AES_BLOCKLEN) {
        xor_block(block, pt + offset, iv);
        psAesEncryptBlock(block, ct + offset, &ctx->aes.key);
        memcpy(iv, ct + offset, AES_BLOCKLEN);
    }
    secure_clear(block, sizeof(block));
    return len;
}

extern "C" int32_t psAesDecrypt(psCipherContext_t *ctx, const unsigned char *ct,
                                unsigned char *pt, int32_t len)
{
    const int32_t rc = cbc_check(ctx, ct, pt, len);
    if (rc != PS_SUCCESS)
        return rc;
    unsigned char *iv = ctx->aes.IV;
    unsigned char saved[AES_BLOCKLEN];
    unsigned char block[AES_BLOCKLEN];
    for (int32_t offset = 0; offset < len; offset += AES_BLOCKLEN) {
        // Keep the ciphertext: the output may overwrite it.
        memcpy(saved, ct + offset, AES_BLOCKLEN);
        psAesDecryptBlock(saved, block, &ctx->aes.key);
        xor_block(pt + offset, block, iv);
        memcpy(iv, saved, AES_BLOCKLEN);
    }
    secure_clear(block, sizeof(block));
    secure_clear(saved, sizeof(saved));
    return len;
}
