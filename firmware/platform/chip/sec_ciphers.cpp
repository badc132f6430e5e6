// Ciphers of the simulated security engine: WEP, TKIP (key mixing, RC4,
// ICV) and CCMP (AES-CCM from libcrypto), on whole MPDUs as the engine sees
// them: header, security header as written by the firmware, body.
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "chip_sim.h"

namespace hlx_chip_sim {
namespace {

// Byte counts framing the body: the ICV and CCMP MIC follow it, while the IVs and the CCMP header
// precede it.
constexpr size_t kIcvLen = 4;
constexpr size_t kCcmpHdrLen = 8;
constexpr size_t kCcmpMicLen = 8;
constexpr size_t kTkipIvLen = 8;
constexpr size_t kWepIvLen = 4;

// Bitwise CRC-32 started from all ones and complemented at the end; 0u - (crc & 1u) is all ones
// only when the low bit is set, so the polynomial is XORed in only then.
uint32_t crc32_ieee(const uint8_t *p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// RC4 over data in place (a stream cipher of a few lines; libcrypto keeps it
// only in its legacy provider).
void rc4(const uint8_t *key, size_t key_len, uint8_t *data, size_t n)
{
    // The key schedule repeats the key cyclically over 256 steps, so key_len must be non-zero; the
    // callers in this file pass at least 3 bytes.
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = uint8_t(i);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key_len]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

// Body with the RC4 stream of key and the little-endian CRC-32 ICV.
std::vector<uint8_t> rc4_seal(const uint8_t *key, size_t key_len, const std::vector<uint8_t> &mpdu, size_t body_at)
{
    // The ICV is taken over the plaintext body and appended little-endian, then body and ICV are
    // encrypted together; everything before body_at stays clear.
    std::vector<uint8_t> out(mpdu);
    uint32_t icv = crc32_ieee(mpdu.data() + body_at, mpdu.size() - body_at);
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(icv >> (8 * i)));
    }
    rc4(key, key_len, out.data() + body_at, out.size() - body_at);
    return out;
}

bool rc4_open(const uint8_t *key, size_t key_len, const std::vector<uint8_t> &mpdu, size_t body_at,
              std::vector<uint8_t> *out)
{
    // A frame too short to hold an ICV returns false, as does an ICV mismatch; in both cases *out
    // is left untouched, and on success the ICV is stripped so *out holds the clear header and IV
    // followed by the plain body.
    if (mpdu.size() < body_at + kIcvLen) {
        return false;
    }
    std::vector<uint8_t> plain(mpdu);
    rc4(key, key_len, plain.data() + body_at, plain.size() - body_at);
    size_t body_len = plain.size() - body_at - kIcvLen;
    uint32_t icv = crc32_ieee(plain.data() + body_at, body_len);
    const uint8_t *got = plain.data() + body_at + body_len;
    uint32_t stored = uint32_t(got[0]) | uint32_t(got[1]) << 8 | uint32_t(got[2]) << 16 | uint32_t(got[3]) << 24;
    if (icv != stored) {
        return false;
    }
    plain.resize(body_at + body_len);
    *out = std::move(plain);
    return true;
}

// ---- TKIP key mixing ------------------------------------------------------

uint8_t gf_mul(uint8_t a, uint8_t b)
{
    // Shift-and-add multiply in the AES field: each step doubles a, reducing by 0x1B when the top
    // bit falls out.
    uint8_t p = 0;
    while (b) {
        if (b & 1) {
            p ^= a;
        }
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return p;
}

// The AES S-box, computed (multiplicative inverse, then the affine map).
std::array<uint8_t, 256> aes_sbox()
{
    std::array<uint8_t, 256> box{};
    for (int x = 0; x < 256; ++x) {
        uint8_t inv = 0;
        // The inverse is found by trying every y; x = 0 skips the search and keeps inverse 0.
        for (int y = 1; y < 256 && x; ++y) {
            if (gf_mul(uint8_t(x), uint8_t(y)) == 1) {
                inv = uint8_t(y);
                break;
            }
        }
        uint8_t s = inv;
        uint8_t r = inv;
        for (int i = 0; i < 4; ++i) {
            r = uint8_t((r << 1) | (r >> 7));
            s ^= r;
        }
        box[x] = uint8_t(s ^ 0x63);
    }
    return box;
}

// The TKIP 16-bit S-box: 2*S[i] in the high byte, 3*S[i] in the low byte.
const std::array<uint16_t, 256> &tkip_sbox()
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        auto s = aes_sbox();
        for (int i = 0; i < 256; ++i) {
            uint8_t two = gf_mul(s[i], 2);
            t[i] = uint16_t(two << 8 | uint8_t(two ^ s[i]));
        }
        return t;
    }();
    return table;
}

uint16_t tk16(const uint8_t *tk, int i)
{
    return uint16_t(tk[i] | tk[i + 1] << 8);
}

uint16_t sbox16(uint16_t v)
{
    const auto &t = tkip_sbox();
    uint16_t hi = t[v >> 8];
    // The high byte is looked up in the same table with its two bytes swapped, then XORed with the
    // low byte's entry.
    return uint16_t(t[v & 0xFF] ^ uint16_t(hi << 8 | hi >> 8));
}

uint16_t rotr1(uint16_t v)
{
    return uint16_t(v >> 1 | v << 15);
}

void tkip_phase1(const uint8_t *tk, const uint8_t *ta, uint32_t iv32, uint16_t p1k[5])
{
    p1k[0] = uint16_t(iv32);
    p1k[1] = uint16_t(iv32 >> 16);
    p1k[2] = uint16_t(ta[0] | ta[1] << 8);
    p1k[3] = uint16_t(ta[2] | ta[3] << 8);
    p1k[4] = uint16_t(ta[4] | ta[5] << 8);
    // Eight rounds; j alternates 0 and 2, so even and odd rounds read key words two bytes apart,
    // and the round index is added to the last word.
    for (int i = 0; i < 8; ++i) {
        int j = 2 * (i & 1);
        p1k[0] = uint16_t(p1k[0] + sbox16(p1k[4] ^ tk16(tk, j)));
        p1k[1] = uint16_t(p1k[1] + sbox16(p1k[0] ^ tk16(tk, 4 + j)));
        p1k[2] = uint16_t(p1k[2] + sbox16(p1k[1] ^ tk16(tk, 8 + j)));
        p1k[3] = uint16_t(p1k[3] + sbox16(p1k[2] ^ tk16(tk, 12 + j)));
        p1k[4] = uint16_t(p1k[4] + sbox16(p1k[3] ^ tk16(tk, j)) + i);
    }
}

void tkip_phase2(const uint8_t *tk, const uint16_t p1k[5], uint16_t iv16, uint8_t rc4key[16])
{
    // The sixth word mixes in the low 16 bits of the TSC; each following step uses the word before
    // it, wrapping from the last to the first.
    uint16_t ppk[6] = {p1k[0], p1k[1], p1k[2], p1k[3], p1k[4], uint16_t(p1k[4] + iv16)};
    for (int i = 0; i < 6; ++i) {
        ppk[i] = uint16_t(ppk[i] + sbox16(ppk[(i + 5) % 6] ^ tk16(tk, 2 * i)));
    }
    ppk[0] = uint16_t(ppk[0] + rotr1(ppk[5] ^ tk16(tk, 12)));
    ppk[1] = uint16_t(ppk[1] + rotr1(ppk[0] ^ tk16(tk, 14)));
    for (int i = 2; i < 6; ++i) {
        ppk[i] = uint16_t(ppk[i] + rotr1(ppk[i - 1]));
    }
    // The first three key bytes come from iv16: its high byte, that byte with bit 5 set and bit 7
    // cleared, and its low byte; byte 3 and the twelve bytes after it come from the mixed words,
    // low byte first.
    rc4key[0] = uint8_t(iv16 >> 8);
    rc4key[1] = uint8_t(((iv16 >> 8) | 0x20) & 0x7F);
    rc4key[2] = uint8_t(iv16);
    rc4key[3] = uint8_t((ppk[5] ^ tk16(tk, 0)) >> 1);
    for (int i = 0; i < 6; ++i) {
        rc4key[4 + 2 * i] = uint8_t(ppk[i]);
        rc4key[5 + 2 * i] = uint8_t(ppk[i] >> 8);
    }
}

// TSC of a TKIP IV (TSC1, seed, TSC0, key id, TSC2-TSC5).
uint64_t tkip_tsc(const uint8_t *iv)
{
    // TSC0 becomes the lowest byte; e.g. an IV with only iv[2] = 1 and iv[0] = 2 gives 0x0201.
    return uint64_t(iv[2]) | uint64_t(iv[0]) << 8 | uint64_t(iv[4]) << 16 | uint64_t(iv[5]) << 24 |
           uint64_t(iv[6]) << 32 | uint64_t(iv[7]) << 40;
}

// ---- CCMP -------------------------------------------------------------------

struct CcmInput {
    uint8_t nonce[13];
    // Largest AAD: 2 bytes of frame control, 18 of addresses, 2 of sequence control, 6 for A4 and
    // 2 for QoS control, 30 in all.
    uint8_t aad[30];
    size_t aad_len;
};

bool frame_has_addr4(uint16_t fc)
{
    return (fc & 0x0300) == 0x0300;
}

bool frame_is_qos_data(uint16_t fc)
{
    return (fc & 0x008C) == 0x0088;
}

CcmInput ccm_input(const uint8_t *hdr, size_t hdr_len, const uint8_t *ccmp_hdr)
{
    CcmInput in{};
    uint16_t fc = uint16_t(hdr[0] | hdr[1] << 8);
    bool a4 = frame_has_addr4(fc);
    bool qos = frame_is_qos_data(fc);
    uint8_t tid = 0;
    if (qos) {
        // The QoS control field follows A4 when that is present; a header too short to hold it
        // yields TID 0.
        size_t qc_at = a4 ? 30 : 24;
        tid = qc_at < hdr_len ? hdr[qc_at] & 0x0F : 0;
    }
    in.nonce[0] = tid;
    // Nonce: TID, then A2 from header bytes 10-15, then the packet number most significant byte
    // first, taken from CCMP header bytes 0, 1 and 4-7.
    std::memcpy(in.nonce + 1, hdr + 10, 6);
    const uint8_t pn[6] = {ccmp_hdr[0], ccmp_hdr[1], ccmp_hdr[4], ccmp_hdr[5], ccmp_hdr[6], ccmp_hdr[7]};
    for (int i = 0; i < 6; ++i) {
        in.nonce[7 + i] = pn[5 - i];
    }
    // Clears the subtype bits and the retry, power-management and more-data bits and sets the
    // protected bit; QoS frames also lose bit 15.
    uint16_t masked = fc & ~uint16_t(0x0070 | 0x0800 | 0x1000 | 0x2000);
    masked |= 0x4000;
    if (qos) {
        masked &= ~uint16_t(0x8000);
    }
    size_t n = 0;
    in.aad[n++] = uint8_t(masked);
    in.aad[n++] = uint8_t(masked >> 8);
    std::memcpy(in.aad + n, hdr + 4, 18);  // A1, A2, A3
    n += 18;
    in.aad[n++] = hdr[22] & 0x0F;  // sequence control: fragment number only
    in.aad[n++] = 0;
    if (a4) {
        std::memcpy(in.aad + n, hdr + 24, 6);
        n += 6;
    }
    if (qos) {
        in.aad[n++] = tid;
        in.aad[n++] = 0;
    }
    in.aad_len = n;
    return in;
}

bool aes_ccm(bool encrypt, const uint8_t tk[16], const CcmInput &in, const uint8_t *data, size_t len, uint8_t *out,
             uint8_t mic[8])
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx) {
        return false;
    }
    int outl = 0;
    // CCM in libcrypto needs this order: nonce and tag lengths, then key and nonce, then the total
    // data length, then the AAD, before any data; on decrypt the expected MIC is set as the tag
    // here.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ccm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_IVLEN, 13, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_TAG, 8, encrypt ? nullptr : mic) == 1 &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, tk, in.nonce, encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, nullptr, &outl, nullptr, int(len)) == 1 &&
              EVP_CipherUpdate(ctx, nullptr, &outl, in.aad, int(in.aad_len)) == 1;
    // An empty body still runs the update so the tag is computed / checked.
    static uint8_t empty_in[1];
    uint8_t empty_out[1];
    // On decrypt a wrong MIC makes this update fail, which is why no final call is made on that
    // path.
    ok = ok && EVP_CipherUpdate(ctx, len ? out : empty_out, &outl, len ? data : empty_in, int(len)) == 1;
    if (ok && encrypt) {
        // Final is given out + len, so the buffer needs room past the body; ccmp_encrypt adds 16
        // spare bytes for it.
        ok = EVP_CipherFinal_ex(ctx, out + len, &outl) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_GET_TAG, 8, mic) == 1;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

std::vector<uint8_t> wep_encrypt(const uint8_t *key, size_t key_len, const std::vector<uint8_t> &mpdu, size_t hdr_len)
{
    // A frame too short for the IV, or a key longer than the 13 bytes that fit in the 16-byte seed
    // after the IV, comes back unchanged.
    if (mpdu.size() < hdr_len + kWepIvLen || key_len > 13) {
        return mpdu;
    }
    uint8_t seed[16];
    // The RC4 seed is the three IV bytes after the header followed by the key; the fourth IV byte
    // is not encrypted.
    std::memcpy(seed, mpdu.data() + hdr_len, 3);
    std::memcpy(seed + 3, key, key_len);
    return rc4_seal(seed, 3 + key_len, mpdu, hdr_len + kWepIvLen);
}

bool wep_decrypt(const uint8_t *key, size_t key_len, const std::vector<uint8_t> &mpdu, size_t hdr_len,
                 std::vector<uint8_t> *out)
{
    if (mpdu.size() < hdr_len + kWepIvLen || key_len > 13) {
        return false;
    }
    uint8_t seed[16];
    std::memcpy(seed, mpdu.data() + hdr_len, 3);
    std::memcpy(seed + 3, key, key_len);
    return rc4_open(seed, 3 + key_len, mpdu, hdr_len + kWepIvLen, out);
}

void tkip_rc4_key(const uint8_t tk[16], const uint8_t ta[6], uint64_t tsc, uint8_t rc4key[16])
{
    uint16_t p1k[5];
    // The upper 32 bits of the 48-bit TSC drive phase 1 and the low 16 bits drive phase 2.
    tkip_phase1(tk, ta, uint32_t(tsc >> 16), p1k);
    tkip_phase2(tk, p1k, uint16_t(tsc), rc4key);
}

std::vector<uint8_t> tkip_encrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len)
{
    // hdr_len of at least 16 covers A2 at bytes 10-15, which is the address fed to key mixing.
    if (mpdu.size() < hdr_len + kTkipIvLen || hdr_len < 16) {
        return mpdu;
    }
    uint8_t key[16];
    tkip_rc4_key(tk, mpdu.data() + 10, tkip_tsc(mpdu.data() + hdr_len), key);
    return rc4_seal(key, sizeof(key), mpdu, hdr_len + kTkipIvLen);
}

bool tkip_decrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len, std::vector<uint8_t> *out)
{
    if (mpdu.size() < hdr_len + kTkipIvLen || hdr_len < 16) {
        return false;
    }
    uint8_t key[16];
    tkip_rc4_key(tk, mpdu.data() + 10, tkip_tsc(mpdu.data() + hdr_len), key);
    return rc4_open(key, sizeof(key), mpdu, hdr_len + kTkipIvLen, out);
}

std::vector<uint8_t> ccmp_encrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len)
{
    if (mpdu.size() < hdr_len + kCcmpHdrLen || hdr_len < 24) {
        return mpdu;
    }
    size_t body_at = hdr_len + kCcmpHdrLen;
    size_t len = mpdu.size() - body_at;
    CcmInput in = ccm_input(mpdu.data(), hdr_len, mpdu.data() + hdr_len);
    std::vector<uint8_t> out(mpdu);
    // After encryption the buffer is cut back to the body and the 8-byte MIC appended, so 24 + 8 +
    // 100 bytes in give 140 out; on failure the input comes back unchanged.
    out.resize(mpdu.size() + kCcmpMicLen + 16);  // room for the final block
    uint8_t mic[8];
    if (!aes_ccm(true, tk, in, mpdu.data() + body_at, len, out.data() + body_at, mic)) {
        return mpdu;
    }
    out.resize(body_at + len);
    out.insert(out.end(), mic, mic + 8);
    return out;
}

bool ccmp_decrypt(const uint8_t tk[16], const std::vector<uint8_t> &mpdu, size_t hdr_len, std::vector<uint8_t> *out)
{
    if (mpdu.size() < hdr_len + kCcmpHdrLen + kCcmpMicLen || hdr_len < 24) {
        return false;
    }
    size_t body_at = hdr_len + kCcmpHdrLen;
    // The MIC is the last 8 bytes, and the body is what lies between the CCMP header and it.
    size_t len = mpdu.size() - body_at - kCcmpMicLen;
    CcmInput in = ccm_input(mpdu.data(), hdr_len, mpdu.data() + hdr_len);
    std::vector<uint8_t> plain(mpdu);
    uint8_t mic[8];
    std::memcpy(mic, mpdu.data() + body_at + len, 8);
    if (!aes_ccm(false, tk, in, mpdu.data() + body_at, len, plain.data() + body_at, mic)) {
        return false;
    }
    // On success the MIC is dropped and *out holds header, CCMP header and plaintext; on failure
    // *out is untouched.
    plain.resize(body_at + len);
    *out = std::move(plain);
    return true;
}

}  // namespace hlx_chip_sim
