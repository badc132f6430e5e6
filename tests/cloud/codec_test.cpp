// The codec layer on its own: cipher edge cases, bounds of every decoder and
// one table of malformed inputs with the error each must report.
#include "cloud_test_util.h"

#include "qdv_cscodec.h"
#include "qdv_login_tlv_codec.h"
#include "qdv_msg_codec.h"
#include "qdv_rand.h"
#include "qdv_simcard_dev_reg_codec.h"
#include "qdv_sso_codec.h"
#include "qdv_tea.h"
#include "qdv_zslogin_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace cloudtest;

// Defined in the plain C file, which includes every public header. Linking this call proves that
// file compiled as C.
extern "C" int qdv_headers_compile_as_c(void);

namespace {

// The function returns the sum of two struct sizes, so any positive result shows the C unit was
// built and linked.
TEST(Headers, PublicHeadersCompileAsC) { EXPECT_GT(qdv_headers_compile_as_c(), 0); }

// Default key for the encrypt/decrypt helpers and for SSO decoding. Replies sealed under any other
// key must fail to decode.
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Account number written into CS frames and set as the current account before decoding. Its
// decimal text equals Reply's default uin.
const uint64_t kUin = 987654321012ull;

Bytes encrypt(const Bytes &in, const uint8_t *key = kKey)
{
    return seal(in, key);
}

// Out is first filled with cap bytes of 0xEE so tests can see what the decoder wrote. n carries
// the capacity in and the plain length out. Out is shrunk only on success, so after a failure it
// keeps all cap bytes for scanning.
int decrypt(const Bytes &in, Bytes &out, int cap = 2048, const uint8_t *key = kKey)
{
    out.assign(size_t(cap), 0xEE);
    int n = cap;
    int ok = ku_symmetry_decrypt2(in.data(), int(in.size()), key, out.data(), &n);
    if (ok)
        out.resize(size_t(n));
    return ok;
}

// With no data, the sealed text is exactly two 8-byte blocks.
TEST(Cipher, EmptyInputGivesSixteenBytesAndBack)
{
    Bytes sealed = encrypt({});
    ASSERT_EQ(sealed.size(), 16u);
    uint8_t first[8];
    // Decrypting only the first block with ECB exposes the header byte. Its low three bits carry
    // the padding count, 6 for empty data.
    TeaDecryptECB(sealed.data(), kKey, first);
    EXPECT_EQ(first[0] & 7, 6) << "padding count in the header byte";
    Bytes plain;
    ASSERT_TRUE(decrypt(sealed, plain));
    EXPECT_TRUE(plain.empty());
}

TEST(Cipher, RoundTripForEveryLengthUpTo64)
{
    // Every length from 0 to 64 is checked, so each remainder modulo 8 is crossed several times.
    // The predicted length and the block multiple are both checked.
    for (int n = 0; n <= 64; ++n) {
        Bytes data(static_cast<size_t>(n));
        // The pattern i*7+n differs per length, so a decoder returning stale data from an earlier
        // round would not match.
        for (int i = 0; i < n; ++i)
            data[size_t(i)] = uint8_t(i * 7 + n);
        Bytes sealed = encrypt(data);
        EXPECT_EQ(int(sealed.size()), ku_symmetry_encrypted_len(n));
        EXPECT_EQ(sealed.size() % 8, 0u);
        Bytes plain;
        ASSERT_TRUE(decrypt(sealed, plain)) << n;
        EXPECT_EQ(plain, data) << n;
    }
}

TEST(Cipher, EveryBitFlipInTheLastBlockFailsTheZeroCheck)
{
    // The lengths include 0 and lengths on both sides of a block boundary.
    for (int n : {0, 5, 22, 64}) {
        Bytes sealed = encrypt(Bytes(size_t(n), 0x5A));
        // All 64 bits of the final 8-byte block are flipped one at a time. Each single flip must
        // be rejected by the trailing-zero check.
        for (size_t bit = 0; bit < 64; ++bit) {
            Bytes bad = sealed;
            // bit/8 picks the byte within the last block and bit%8 the bit within it. For example,
            // bit 13 flips bit 5 of the second-to-last... of byte 1 of that block.
            bad[bad.size() - 8 + bit / 8] ^= uint8_t(1u << (bit % 8));
            LogCapture log;
            Bytes plain;
            EXPECT_FALSE(decrypt(bad, plain)) << n << " bit " << bit;
            EXPECT_TRUE(log.contains("[decode]--failed 3")) << log.all();
            // The plain text is all 0x5A and decrypt prefills with 0xEE. A single 0x5A in the
            // output means the decoder wrote data before rejecting it.
            EXPECT_EQ(std::count(plain.begin(), plain.end(), 0x5A), 0) << "plain text left behind";
        }
    }
}

TEST(Cipher, EncryptCapacityOneShortIsRefusedAndNothingWritten)
{
    for (int n : {0, 1, 6, 7, 30}) {
        // Out is one byte larger than the capacity given, so a write even at the refused
        // capacity's limit would change a 0xCC byte.
        Bytes in(size_t(n), 1), out(size_t(n + 17), 0xCC);
        int cap = n + 16;
        LogCapture log;
        // A capacity of n+16 is refused for each of these lengths, including n=0, whose sealed
        // text is only 16 bytes.
        EXPECT_FALSE(ku_symmetry_encrypt2(in.data(), n, kKey, out.data(), &cap));
        EXPECT_TRUE(log.contains("pOutBuf is out of bound"));
        // The refusal must come before any write: all n+17 bytes still hold 0xCC.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xCC), n + 17);
        // The same call with one more byte of capacity succeeds, so n+17 is the smallest accepted
        // capacity for these lengths.
        cap = n + 17;
        EXPECT_TRUE(ku_symmetry_encrypt2(in.data(), n, kKey, out.data(), &cap));
    }
}

TEST(Cipher, DecryptRefusesBadLengthsAndSmallOutput)
{
    Bytes sealed = encrypt(Bytes(20, 3)); // 32 bytes of cipher text, 20 of data
    Bytes plain;
    // An output one byte smaller than the 20 data bytes is refused, and exactly 20 is enough. The
    // check is on the recovered data length, not the 32-byte cipher text.
    EXPECT_FALSE(decrypt(sealed, plain, 19));
    EXPECT_TRUE(decrypt(sealed, plain, 20));
    // The cuts are lengths that are not multiples of 8 (15, 17, 31) or too short for two blocks
    // (0, 8). Each must be rejected by the length check before decrypting.
    for (size_t n : {0u, 8u, 15u, 17u, 31u}) {
        LogCapture log;
        Bytes cut(sealed.begin(), sealed.begin() + long(n));
        EXPECT_FALSE(decrypt(cut, plain));
        EXPECT_TRUE(log.contains("is invalid!"));
    }
}

TEST(Cipher, PaddingCountThatLeavesNoDataIsRefused)
{
    // A first block whose header claims 7 padding bytes in a 16-byte text
    // leaves -1 bytes of data.
    uint8_t x1[8] = {0x07, 0, 0, 0, 0, 0, 0, 0}, c[16] = {0};
    // Only the first 8 bytes are enciphered. The second block stays zero bytes.
    TeaEncryptECB(x1, kKey, c);
    LogCapture log;
    uint8_t out[32];
    int n = sizeof out;
    // The 32-byte output is ample, yet the negative data length is reported with the same
    // out-of-bound message as a too-small output.
    EXPECT_FALSE(ku_symmetry_decrypt2(c, 16, kKey, out, &n));
    EXPECT_TRUE(log.contains("ku_symmetry_decrypt2 failed: pOutBuf is out of bound"));
}

TEST(Rand, StirringChangesTheSequenceAndSeedingReplaysIt)
{
    // Seeding twice with 42 must give the same first value, so the sequence depends only on the
    // seed.
    qdv_rand_seed(42);
    const uint32_t a = qdv_rand(), b = qdv_rand();
    qdv_rand_seed(42);
    EXPECT_EQ(qdv_rand(), a);
    qdv_rand_seed(42);
    // Stirring right after the same seed must move the sequence off its replay.
    qdv_rand_stir(1);
    EXPECT_NE(qdv_rand(), a);
    EXPECT_NE(a, b);
    // Seed 0 must still yield a non-zero value, so a zero seed is not used as a zero state.
    qdv_rand_seed(0);
    EXPECT_NE(qdv_rand(), 0u) << "a zero state would stay zero";
}

// ------------------------------------------------------------------ SSO --

struct Reply {
    // Added to the outer length field so the packet can claim more bytes than it has.
    uint32_t total_adjust = 0;
    bool set_total = true;
    // 1 seals the body under the key given to build(), 2 under the SSO login key, and any other
    // value leaves the body in clear.
    uint8_t enc = 1;
    std::string uin = "987654321012";
    // Added to the response-head length prefix, letting the head claim bytes beyond the body.
    uint32_t head_len_adjust = 0;
    std::string ret_text = "ok";
    std::string svc = "im_status.stat_reg";
    Bytes cookie = {1, 2};
    uint32_t compress = 0;
    Bytes busi = {0xAA, 0xBB};
    // Added to the business length prefix, and omit_busi drops that part entirely.
    int busi_len_adjust = 0;
    bool omit_busi = false;

    // Builds the response head: seq 7, two zero words, then three length-prefixed fields whose
    // prefix counts its own 4 bytes, then the compress flag. With the defaults the head is
    // 12+6+22+6+4 = 50 bytes. Its own prefix makes 54, and the business part adds 4+2, so plain()
    // is 60 bytes.
    Bytes plain() const
    {
        Packet head;
        head.u32(7).u32(0).u32(0).l32(ret_text).l32(svc).l32(cookie).u32(compress);
        Packet body;
        body.u32(uint32_t(head.b.size() + 4 + head_len_adjust)).raw(head.b);
        if (!omit_busi)
            body.u32(uint32_t(int(busi.size()) + 4 + busi_len_adjust)).raw(busi);
        return body.b;
    }

    // The outer frame is total length, version 2000, a zero byte, the enc byte at offset 9, and
    // the uin length at offsets 10 to 13 followed by the uin. With the 12-digit default uin that
    // header is 26 bytes before the body.
    Bytes build(const uint8_t *key = kKey) const
    {
        Bytes sealed = (enc == 1) ? seal(plain(), key) : plain();
        // For enc 2 the clear body from the line above is replaced by one sealed under the login
        // key, so the key argument is ignored.
        if (enc == 2) {
            uint8_t login_key[16];
            qdv_sso_login_key(login_key);
            sealed = seal(plain(), login_key);
        }
        Packet rest;
        rest.u32(2000).u8(0).u8(enc).l32(uin).raw(sealed);
        Packet p;
        // The total counts its own 4 bytes, and total_adjust lets a test overstate it.
        p.u32(uint32_t(rest.b.size() + 4 + total_adjust)).raw(rest.b);
        return p.b;
    }
};

// One static result struct is reused by every call, so callers look only at the status. key_len 0
// lets a test present an empty session key.
int decode_sso(const Bytes &pkt, uint32_t key_len = 16)
{
    static qdv_sso_rsp rsp;
    return qdv_sso_packet_decoder(pkt.data(), uint32_t(pkt.size()), &rsp, kKey, key_len);
}

TEST(Sso, WellFormedReplyDecodes)
{
    static qdv_sso_rsp rsp;
    Bytes pkt = Reply{}.build();
    // The decoder must stop at its own total length and ignore what follows.
    pkt.push_back(0x99); // a byte of the next packet: not part of this one
    ASSERT_TRUE(qdv_sso_packet_decoder(pkt.data(), uint32_t(pkt.size()), &rsp, kKey, 16));
    EXPECT_STREQ(rsp.uin_text, "987654321012");
    EXPECT_EQ(rsp.seq, 7u);
    EXPECT_STREQ(rsp.svc_cmd, "im_status.stat_reg");
    EXPECT_EQ(Bytes(rsp.busi, rsp.busi + rsp.busi_len), (Bytes{0xAA, 0xBB}));
}

TEST(Sso, TextsAtTheirCapacityAreTakenAndOneMoreIsRefused)
{
    Reply r;
    // Each field sits exactly at the largest size accepted: 127 return-text bytes, 49 service
    // bytes, an 8-byte cookie and a 20-digit uin.
    r.ret_text = std::string(127, 'r');
    r.svc = std::string(49, 's');
    r.cookie = Bytes(8, 9);
    r.uin = std::string(20, '1');
    EXPECT_TRUE(decode_sso(r.build()));
    // Each pass adds one byte to exactly one field of the at-capacity reply, so a refusal is
    // caused by that field alone.
    for (int which = 0; which < 4; ++which) {
        Reply bad = r;
        if (which == 0) bad.ret_text += "r";
        if (which == 1) bad.svc += "s";
        if (which == 2) bad.cookie.push_back(9);
        if (which == 3) bad.uin += "1";
        EXPECT_FALSE(decode_sso(bad.build())) << which;
    }
}

TEST(Sso, DeviceIdentifierLongerThanItsTextIsRefusedWhereItIsSet)
{
    // The globals are cleared first so earlier tests leave no device state behind.
    memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
    g_hardwareInfo.device_id_len = 18;
    memset(g_hardwareInfo.device_id, 0xAB, 18);
    ASSERT_TRUE(qdv_cscodec_InitOptionAndDeviceParam());
    // Each identifier byte becomes two hex digits, so 18 bytes give 36 characters.
    EXPECT_EQ(std::string(g_SSOData.device_text), "ABABABABABABABABABABABABABABABABABAB");
    g_hardwareInfo.device_id_len = 19;
    LogCapture log;
    // A 19-byte identifier is refused, and the text length is reset to 0 rather than left at its
    // last value.
    EXPECT_FALSE(qdv_cscodec_InitOptionAndDeviceParam());
    EXPECT_EQ(g_SSOData.device_text_len, 0);
    uint16_t utf16[37];
    uint8_t id[19] = {0};
    // The encoder itself refuses as well: 19 bytes would need 38 units, more than the 37 offered.
    EXPECT_FALSE(bi_encode16(id, 19, utf16, 37));
}

TEST(Sso, RequestThatDoesNotFitItsBufferFailsCleanly)
{
    qdv_sso_data sso{};
    sso.version = 2000;
    sso.enc_type = 1;
    Bytes body(600, 1);
    sso.body = body.data();
    sso.body_len = uint32_t(body.size());
    Bytes out(700, 0xCC);
    qdv_buffer b;
    // The writer is told only 640 of the 700 bytes exist. A 600-byte body does not fit once it is
    // framed.
    qdv_buffer_init_writer(&b, out.data(), 640);
    LogCapture log;
    EXPECT_FALSE(qdv_sso_packet_encoder(&b, &sso, kKey));
    // On failure the writer position stays 0, and the 60 bytes beyond the writer's limit keep
    // their 0xCC fill.
    EXPECT_EQ(b.pos, 0u);
    EXPECT_EQ(std::count(out.begin() + 640, out.end(), 0xCC), 60);
    Bytes big(1100, 1);
    sso.body = big.data();
    sso.body_len = uint32_t(big.size());
    qdv_buffer_init_writer(&b, out.data(), uint32_t(out.size()));
    // A 1100-byte body is refused even with the whole 700-byte buffer.
    EXPECT_FALSE(qdv_sso_packet_encoder(&b, &sso, kKey));
}

// ------------------------------------------------------------------- CS --

Bytes cs_frame(uint16_t len_field, const Bytes &body, uint8_t stx = 2, uint8_t etx = 3, uint64_t uin = kUin)
{
    // The head is STX, length, 8002, cmd, seq and uin, 17 bytes in all. With ETX that makes 18, so
    // the length field counts the whole frame: 18 plus the body.
    Packet p;
    p.u8(stx).u16(len_field).u16(8002).u16(0x11).u16(0x22).u64(uin).raw(body).u8(etx);
    return p.b;
}

struct CsDecoded {
    int ok;
    uint16_t cmd, seq;
    // Expected to be 0 when the frame carries the account set in decode_cs.
    uint8_t mismatch;
    Bytes body;
};

CsDecoded decode_cs(const Bytes &in)
{
    // The current account is set first, so frames built with the default uin match it.
    qdv_account_set_uin(kUin);
    CsDecoded d{};
    d.ok = qdv_cscodec_DecodePacketEx(in.data(), uint32_t(in.size()), &d.cmd, &d.seq, &d.mismatch, 1);
    const uint8_t *p;
    uint32_t n;
    // The body is read from the codec's shared packet buffer after decoding and copied only on
    // success.
    qdv_cscodec_GetPacketBuf(&p, &n);
    if (d.ok)
        d.body.assign(p, p + n);
    return d;
}

TEST(Cs, FrameEndsAtItsOwnLength)
{
    // Length 21 = 18 plus 3 body bytes, exactly the frame size.
    Bytes f = cs_frame(18 + 3, {5, 6, 7});
    CsDecoded d = decode_cs(f);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.cmd, 0x11);
    EXPECT_EQ(d.seq, 0x22);
    EXPECT_EQ(d.mismatch, 0);
    EXPECT_EQ(d.body, (Bytes{5, 6, 7}));
    // Trailing bytes after the frame: the frame's own ETX decides.
    Bytes longer = f;
    longer.push_back(0x55);
    EXPECT_TRUE(decode_cs(longer).ok);
    // ETX only at the buffer's end, not at the frame's end.
    Bytes shifted = cs_frame(18 + 2, {5, 6, 7});
    LogCapture log;
    EXPECT_FALSE(decode_cs(shifted).ok);
    EXPECT_TRUE(log.contains("cscodec,STX|ETX err"));
}

TEST(Cs, LengthBelowTheHeadIsRefused)
{
    for (uint16_t len : {0, 1, 9, 17}) {
        LogCapture log;
        Bytes f = cs_frame(len, {});
        // ETX is planted where each short length would look for it. The refusal must therefore
        // come from the minimum-length check, not from the STX/ETX check. For len 0 this
        // overwrites STX.
        f[len > 0 ? len - 1 : 0] = 3;
        EXPECT_FALSE(decode_cs(f).ok) << len;
        EXPECT_TRUE(log.contains("cscodec,DecodePack MinBuf")) << log.all();
    }
    // Exactly 18, a frame with an empty body, is the smallest length accepted.
    EXPECT_TRUE(decode_cs(cs_frame(18, {})).ok);
}

// A body larger than the packet buffer is refused whole, in either mode:
// the buffer after it stays untouched (ASan sees any write past its end).
TEST(Cs, BodyLargerThanThePacketBufferIsRefused)
{
    // Room is the size of the codec's global packet buffer. The cases sit one below, at and one
    // above it, plus a 1100-byte frame and a far larger one.
    const uint32_t room = sizeof g_cscodecData.buf;
    for (uint32_t body : {room - 1, room, room + 1, 1100u - 18u, 4000u}) {
        Bytes f = cs_frame(uint16_t(18 + body), Bytes(body, 0xAB));
        LogCapture log;
        CsDecoded d = decode_cs(f);
        // A body is accepted exactly when it fits the buffer, and an accepted body comes back
        // whole.
        EXPECT_EQ(d.ok != 0, body <= room) << body;
        if (d.ok) {
            EXPECT_EQ(d.body.size(), body);
        } else {
            EXPECT_TRUE(log.contains("cscodec,DecodePack BodyLen")) << log.all();
        }
    }
    // The same bound holds when the last argument is 0, given a raw buffer one byte over the room.
    Bytes raw(room + 1, 0x5A);
    uint16_t cmd, seq;
    uint8_t mismatch;
    EXPECT_FALSE(qdv_cscodec_DecodePacketEx(raw.data(), uint32_t(raw.size()), &cmd, &seq, &mismatch, 0));
}

TEST(Cs, EncodedFrameHasItsFixedFields)
{
    memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
    // Four distinct bytes make this field's position and byte order visible in the expected frame.
    g_hardwareInfo.value1 = 0xA0B0C0D0;
    qdv_account_set_uin(kUin);
    uint8_t buf[64];
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, sizeof buf);
    const uint8_t body[] = {9, 8};
    ASSERT_TRUE(qdv_cscodec_EncodePacketEx(&b, 0x0102, 0x0304, body, 2));
    // The encoder puts 15 bytes before the body: 3, 6, 0, then three 32-bit words, the middle one
    // being value1. This gives 17 head bytes + 15 + 2 body bytes + ETX = 35, which is the length
    // field's value.
    Packet want;
    want.u8(2).u16(35).u16(8002).u16(0x0102).u16(0x0304).u64(kUin).u8(3).u8(6).u8(0).u32(10).u32(0xA0B0C0D0).u32(0)
        .u8(9).u8(8).u8(3);
    EXPECT_EQ(Bytes(buf, buf + b.pos), want.b);
    // A writer one byte short of 35 is refused with nothing written.
    qdv_buffer_init_writer(&b, buf, 34);
    EXPECT_FALSE(qdv_cscodec_EncodePacketEx(&b, 1, 1, body, 2));
    EXPECT_EQ(b.pos, 0u);
}

// ------------------------------------------------------------- protobuf --

int decode_u32(const Bytes &in, uint32_t *v)
{
    pb_istream_t s = pb_istream_from_buffer(in.data(), uint32_t(in.size()));
    return pb_decode_uint32(&s, v);
}

TEST(Pb, VarintLimits)
{
    uint32_t v;
    // Five 7-bit groups carry 32 bits. All ones with a final group of 0x0F gives 2^32-1.
    EXPECT_TRUE(decode_u32({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // Four 0x80 groups then 0x10 give 1<<32, one past the largest uint32.
    EXPECT_FALSE(decode_u32({0x80, 0x80, 0x80, 0x80, 0x10}, &v)) << "2^32 does not fit a uint32 field";
    Bytes max64(9, 0xFF);
    max64.push_back(0x01);
    // Nine 0xFF groups and a final 0x01 fill exactly 64 bits. A final 0x02 would set bit 64 and
    // must fail.
    pb_istream_t s = pb_istream_from_buffer(max64.data(), 10);
    uint64_t w;
    EXPECT_TRUE(pb_decode_uint64(&s, &w));
    EXPECT_EQ(w, ~0ull);
    Bytes over = max64;
    over.back() = 0x02;
    s = pb_istream_from_buffer(over.data(), 10);
    EXPECT_FALSE(pb_decode_uint64(&s, &w));
    int32_t i;
    // The ten-byte form of -2 sign-extended to 64 bits must narrow back to -2 as an int32.
    Bytes neg = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    s = pb_istream_from_buffer(neg.data(), 10);
    ASSERT_TRUE(pb_decode_int32(&s, &i));
    EXPECT_EQ(i, -2);
}

TEST(Pb, FixedWidthFieldsAreLittleEndianAndRoundTrip)
{
    uint8_t buf[32];
    pb_ostream_t o = pb_ostream_from_buffer(buf, sizeof buf);
    ASSERT_TRUE(pb_encode_fixed32(&o, 1, 0x01020304u));
    ASSERT_TRUE(pb_encode_fixed64(&o, 2, 0x0102030405060708ull));
    // Tag 0x0D is field 1 with wire type 5 and 0x11 is field 2 with wire type 1. Each value
    // follows least-significant byte first.
    EXPECT_EQ(Bytes(buf, buf + o.written),
              (Bytes{0x0D, 4, 3, 2, 1, 0x11, 8, 7, 6, 5, 4, 3, 2, 1}));
    pb_istream_t in = pb_istream_from_buffer(buf, o.written);
    uint32_t wt, field, v32;
    uint64_t v64;
    int eof;
    ASSERT_TRUE(pb_decode_tag(&in, &wt, &field, &eof));
    EXPECT_EQ(wt, uint32_t(PB_WT_32BIT));
    ASSERT_TRUE(pb_decode_fixed32(&in, &v32));
    EXPECT_EQ(v32, 0x01020304u);
    ASSERT_TRUE(pb_decode_tag(&in, &wt, &field, &eof));
    EXPECT_EQ(wt, uint32_t(PB_WT_64BIT));
    ASSERT_TRUE(pb_decode_fixed64(&in, &v64));
    EXPECT_EQ(v64, 0x0102030405060708ull);
    // After both fields the stream is empty, so tag decoding fails with eof set rather than as an
    // error.
    EXPECT_FALSE(pb_decode_tag(&in, &wt, &field, &eof));
    EXPECT_EQ(eof, 1);
    // Only 3 bytes remain where fixed32 needs 4.
    pb_istream_t cut = pb_istream_from_buffer(buf + 1, 3);
    EXPECT_FALSE(pb_decode_fixed32(&cut, &v32));
}

// Writes n bytes of 0x42 as the sub-message content, n being taken from arg.
int encode_filler(pb_ostream_t *s, const void *arg)
{
    const uint32_t n = *static_cast<const uint32_t *>(arg);
    Bytes fill(n, 0x42);
    return pb_write(s, fill.data(), n);
}

TEST(Pb, NestedLengthWidensOnlyWithRoom)
{
    // A length prefix needs one varint byte up to 127 and two up to 16383. Tag 0x0A is field 1
    // with wire type 2, so 128 bytes of content need 1+2+128 = 131 bytes of room.
    struct Case {
        uint32_t inner, cap;
        bool ok;
        Bytes prefix;
    } cases[] = {
        {127, 129, true, {0x0A, 0x7F}},
        {128, 131, true, {0x0A, 0x80, 0x01}},
        {128, 130, false, {}},  // no room for the second length byte
        {16383, 16386, true, {0x0A, 0xFF, 0x7F}},
        {16384, 20000, false, {}},
    };
    for (const Case &c : cases) {
        // Eight spare 0xCC bytes past the capacity show any write beyond it.
        Bytes buf(c.cap + 8, 0xCC);
        pb_ostream_t s = pb_ostream_from_buffer(buf.data(), c.cap);
        EXPECT_EQ(pb_encode_submessage(&s, 1, encode_filler, &c.inner), c.ok) << c.inner << "/" << c.cap;
        EXPECT_EQ(buf[c.cap], 0xCC) << "wrote past the capacity";
        if (c.ok) {
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + long(c.prefix.size())), c.prefix);
            EXPECT_EQ(s.written, c.prefix.size() + c.inner);
            EXPECT_EQ(buf[s.written - 1], 0x42);
        } else {
            // A refused sub-message leaves written at 0, so nothing partial counts as output.
            EXPECT_EQ(s.written, 0u);
        }
    }
}

TEST(Msg, LargestMessageThatDoesNotFitFailsCleanly)
{
    memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
    // A 1000-byte body does not fit 1024 bytes of output once the message fields are added.
    Bytes body(1000, 7);
    msg_pack pack{};
    pack.head.routine.route_type = MSG_ROUTE_C2S;
    pack.body = body.data();
    pack.body_len = uint32_t(body.size());
    Bytes buf(1100, 0xCC);
    pb_ostream_t s = pb_ostream_from_buffer(buf.data(), 1024);
    LogCapture log;
    EXPECT_FALSE(encode_msg_send_request(&s, &pack));
    EXPECT_TRUE(log.contains("encode_msg_send_request failed"));
    // Buf is 1100 bytes and the stream 1024, so the 76 bytes after it must keep their fill.
    EXPECT_EQ(std::count(buf.begin() + 1024, buf.end(), 0xCC), 76);
    // The same data with its length cut to 900 fits.
    pack.body_len = 900;
    s = pb_ostream_from_buffer(buf.data(), 1024);
    EXPECT_TRUE(encode_msg_send_request(&s, &pack));
}

TEST(Msg, DatapointsBeyondTheCallersArrayAreRefused)
{
    Bytes in;
    // Each entry is field 2 of length 2 holding field 1 with value i. Three entries are given to a
    // list over a two-slot array, so the third must be refused.
    for (int i = 0; i < 3; ++i)
        in.insert(in.end(), {0x12, 0x02, 0x08, uint8_t(i)});
    msg_datapoint pts[2];
    // The list is built over pts, with 2 as its last member to match the array's size.
    msg_datapoint_list l{nullptr, 0, pts, 0, 2};
    pb_istream_t s = pb_istream_from_buffer(in.data(), uint32_t(in.size()));
    LogCapture log;
    EXPECT_FALSE(decode_msg_datapoint(&s, &l));
    EXPECT_TRUE(log.contains("decode_msg_datapoint:pb_decode_submessage failed"));
}

TEST(LoginTlv, ReplyValuesAtTheirCapacityAreTakenAndOneMoreRefused)
{
    using decoder = int (*)(const uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t *);
    const struct {
        const char *name;
        decoder decode;
        uint32_t cap;
    } caps[] = {{"0x500", tlv_0x500_decode, 250}, {"0x119", tlv_0x119_decode, 800}, {"0x10A", tlv_0x10a_decode, 80},
                {"0x10C", tlv_0x10c_decode, 16},  {"0x10D", tlv_0x10d_decode, 100}, {"0x143", tlv_0x143_decode, 80},
                {"0x305", tlv_0x305_decode, 20},  {"0x172", tlv_0x172_decode, 30}};
    // Every decoder gets 1024 bytes to read and 1024 to write, so only its own capacity limits it.
    Bytes value(1024, 0x61), dst(1024);
    for (const auto &c : caps) {
        uint32_t n = 0;
        // A value of exactly the capacity is accepted and its full length reported. One byte more
        // is refused.
        EXPECT_TRUE(c.decode(value.data(), c.cap, dst.data(), uint32_t(dst.size()), &n)) << c.name;
        EXPECT_EQ(n, c.cap);
        EXPECT_FALSE(c.decode(value.data(), c.cap + 1, dst.data(), uint32_t(dst.size()), &n)) << c.name;
    }
    uint32_t n = 0;
    // Sixteen bytes fit the 0x10C value, yet a 15-byte destination must still refuse it.
    EXPECT_FALSE(tlv_0x10c_decode(value.data(), 16, dst.data(), 15, &n)) << "the caller's buffer bounds too";
    uint16_t head;
    const uint8_t *data;
    uint32_t len;
    // Of 502 bytes, the first two are the head and 500 are data. 503 is one over, and a single
    // byte cannot hold the head.
    EXPECT_TRUE(tlv_0x161_decode(value.data(), 502, &head, &data, &len));
    EXPECT_EQ(len, 500u);
    EXPECT_FALSE(tlv_0x161_decode(value.data(), 503, &head, &data, &len));
    EXPECT_FALSE(tlv_0x161_decode(value.data(), 1, &head, &data, &len));
    Packet err;
    // Three 16-bit words precede the text. The last is the text length, whose low byte sits at
    // offset 5.
    err.u16(1).u16(2).u16(100).raw(Bytes(100, 'e'));
    tlv_0x0a_value e;
    ASSERT_TRUE(tlv_0x0a_decode(err.b.data(), uint32_t(err.b.size()), &e));
    EXPECT_EQ(std::string(e.text), std::string(100, 'e'));
    // A length of 101, with 101 bytes present, goes past the 100-byte text capacity.
    err.b[5] = 101;
    err.b.push_back('e');
    EXPECT_FALSE(tlv_0x0a_decode(err.b.data(), uint32_t(err.b.size()), &e));
    // A length of 102, with only 101 bytes present, claims bytes that do not exist.
    err.b[5] = 102; // longer than what follows
    EXPECT_FALSE(tlv_0x0a_decode(err.b.data(), uint32_t(err.b.size()), &e));
}

// ------------------------------------------------------- malformed table --

struct Malformed {
    const char *name;
    std::function<int()> run;
    // The text expected in the log. The value need-no-log skips the log check for that row.
    const char *text;
};

// Wraps the bytes in an input stream and hands it to a captureless lambda, which converts to this
// function pointer.
int pb_run(const Bytes &in, int (*f)(pb_istream_t *))
{
    pb_istream_t s = pb_istream_from_buffer(in.data(), uint32_t(in.size()));
    return f(&s);
}

int zs_decode(const Bytes &in)
{
    // One static result struct is reused by each call, and only the status is returned.
    static zslogin_pkg_rs rs;
    return zslogin_pkg_rs_decoder(in.data(), uint32_t(in.size()), &rs);
}

// The clear body of a reply. Its size tells where the body starts in the built packet.
Bytes sso_body_of(Reply r) { return r.plain(); }

std::vector<Malformed> malformed_rows()
{
    // Each SSO row keeps its own copy of a Reply and builds the packet only when the row runs.
    const auto sso = [](Reply r) { return [r] { return decode_sso(r.build()); }; };
    Reply total_over;
    total_over.total_adjust = 1;
    Reply no_head;
    no_head.uin = "";
    Reply unknown_enc;
    unknown_enc.enc = 4;
    Reply head_over;
    // The response head claims 100 bytes more than the body holds.
    head_over.head_len_adjust = 100;
    Reply ret_over;
    // Each of these three overrides is one byte past the capacity accepted in the SSO capacity
    // test.
    ret_over.ret_text = std::string(128, 'x');
    Reply svc_over;
    svc_over.svc = std::string(50, 'x');
    Reply cookie_over;
    cookie_over.cookie = Bytes(9, 1);
    Reply compressed;
    compressed.compress = 1;
    Reply busi_over;
    // The business length claims one byte more than remains.
    busi_over.busi_len_adjust = 1;
    Reply no_busi;
    no_busi.omit_busi = true;
    Reply login_enc;
    // A login-key reply that decodes. Its row negates the result so success reads as 0, and it
    // needs no log text.
    login_enc.enc = 2;

    // Rows patch built packets at fixed offsets: byte 9 is the enc flag, bytes 10 to 13 the uin
    // length, and byte 3 the low byte of the total. The short-body row keeps 3 body bytes and
    // rewrites byte 3 to the new packet size. Varint rows use a byte with its high bit set as the
    // last byte, so the varint never ends.
    return {
        {"encrypt output one byte short",
         [] { uint8_t in[4] = {0}, out[20]; int n = 20; return ku_symmetry_encrypt2(in, 4, kKey, out, &n); },
         "ku_symmetry_encrypt2 failed: pOutBuf is out of bound"},
        {"cipher text not a multiple of 8", [] { Bytes p; return decrypt(Bytes(20, 0), p); }, "[decode]--nInfbufLen[20] is invalid!"},
        {"plain text larger than the output",
         [] { Bytes p; return decrypt(encrypt(Bytes(30, 1)), p, 29); }, "ku_symmetry_decrypt2 failed: pOutBuf is out of bound"},
        {"trailing zeros damaged",
         [] { Bytes c = encrypt(Bytes(3, 1)); c.back() ^= 1; Bytes p; return decrypt(c, p); }, "[decode]--failed 3"},
        {"SSO total above the buffer", sso(total_over), "ssoPacketDecoder len["},
        {"SSO account length below 4",
         [] { Bytes p = Reply{}.build(); p[10] = 0; p[11] = 0; p[12] = 0; p[13] = 3; return decode_sso(p); }, "uinLen<4 err"},
        {"SSO body above 1024",
         [] { Reply r; r.enc = 0; r.busi = Bytes(1100, 1); return decode_sso(r.build()); }, "ssoPacketDecoder BodyLeftLen["},
        {"SSO session key missing", [] { return decode_sso(Reply{}.build(), 0); }, "ssoPacketDecoder D2 is Empty SSOKeyLen[0]"},
        {"SSO body not under the session key",
         [] { uint8_t other[16] = {9}; return decode_sso(Reply{}.build(other)); }, "ssoPacketDecoder fail pSSOPacketcEnc[1]"},
        {"SSO body not under the login key",
         [] { Bytes p = Reply{}.build(); p[9] = 2; return decode_sso(p); }, "ssoPacketDecoder fail,cEnc[2]"},
        {"SSO unknown encryption", sso(unknown_enc), "Unknown Encrypt cEnc[4]"},
        {"SSO body shorter than 4", [] { Reply r; r.enc = 0; Bytes p = r.build(); p.resize(p.size() - sso_body_of(r).size() + 3); p[3] = uint8_t(p.size()); return decode_sso(p); }, "Fetch SSOServerRspHead nBufLenSSOBody[3]"},
        {"SSO response head above the body", sso(head_over), "serverRspHead.dwRspHeadLenssoBodyADLen["},
        {"SSO return text over its capacity", sso(ret_over), "retStrLen,need more buf"},
        {"SSO service command over its capacity", sso(svc_over), "serviceCmdLen,need more bufSrvCmd"},
        {"SSO cookie over its capacity", sso(cookie_over), "ssocodec,cookieLen err"},
        {"SSO compressed body", sso(compressed), "need UnCompress SrvCmd[im_status.stat_reg]"},
        {"SSO business length above what remains", sso(busi_over), "busiBufLen["},
        {"SSO business body missing", sso(no_busi), "Fetch SSOBusinessBody:ssoBodyBufLeft[0]"},
        {"SSO login-key body decodes", [r = login_enc] { return !decode_sso(r.build()); }, "need-no-log"},
        {"CS shorter than its heads", [] { return decode_cs(Bytes{2, 0, 5, 3}).ok; }, "cscodec,DecodePack MinBuf[18]>BufLen[4]"},
        {"CS length beyond the buffer", [] { return decode_cs(cs_frame(40, {})).ok; }, "cscodec,DecodePack PackLen[40]>BufLen[18]"},
        {"CS wrong STX", [] { return decode_cs(cs_frame(18, {}, 5)).ok; }, "cscodec,STX|ETX err [5,3]"},
        {"CS wrong ETX", [] { return decode_cs(cs_frame(18, {}, 2, 4)).ok; }, "cscodec,STX|ETX err [2,4]"},
        {"CS null arguments",
         [] { return qdv_cscodec_DecodePacketEx(nullptr, 0, nullptr, nullptr, nullptr, 1); }, "cscodec,decode pack param err"},
        {"login packet of unknown kind",
         [] { zslogin_pkg_rq rq; zslogin_pkg_rq_init(&rq, 3, 1); uint8_t b[256]; qdv_buffer w; qdv_buffer_init_writer(&w, b, 256); return zslogin_pkg_rq_encoder(&w, &rq); },
         "Zslogin_pkg cCmd err[3]"},
        {"login packet without arguments", [] { return zslogin_pkg_rq_encoder(nullptr, nullptr); }, "zslogin_pkg_rq_encoder param err"},
        {"login reply under neither key", [] { return zs_decode(encrypt(Bytes(12, 0))); }, "Zslogin_pkg decrypt response body fail"},
        {"varint of eleven bytes",
         [] { return pb_run(Bytes(11, 0x80), [](pb_istream_t *s) { uint64_t v; return pb_decode_varint(s, &v); }); },
         "pb error:varint overflow"},
        {"varint from an empty stream",
         [] { return pb_run({}, [](pb_istream_t *s) { uint64_t v; return pb_decode_varint(s, &v); }); },
         "pb_decode_varint:invalid data len"},
        {"varint without a stream", [] { uint64_t v; return pb_decode_varint(nullptr, &v); }, "pb_decode_varint:stream is null"},
        {"varint cut short",
         [] { return pb_run({0x80, 0x80}, [](pb_istream_t *s) { uint64_t v; return pb_decode_varint(s, &v); }); },
         "pb_decode_varint:decode varint failed"},
        {"field of wire type 3", [] { return pb_run({}, [](pb_istream_t *s) { return pb_skip_field(s, 3); }); }, "pb_skip_field:invalid wire_type"},
        {"bytes longer than the stream",
         [] { return pb_run({0x05, 1, 2}, [](pb_istream_t *s) { uint8_t d[8]; uint32_t n; return pb_decode_bytes(s, d, 8, &n); }); },
         "pb_decode_bytes:bytes overflow:5"},
        {"bytes without a stream",
         [] { uint8_t d[8]; uint32_t n; return pb_decode_bytes(nullptr, d, 8, &n); }, "pb_decode_bytes:stream or sub_msg_stream is null"},
        {"bytes without a length",
         [] { return pb_run({0x80}, [](pb_istream_t *s) { uint8_t d[8]; uint32_t n; return pb_decode_bytes(s, d, 8, &n); }); },
         "pb_decode_bytes:decode varint failed"},
        {"bytes larger than the buffer",
         [] { return pb_run({0x03, 1, 2, 3}, [](pb_istream_t *s) { uint8_t d[2]; uint32_t n; return pb_decode_bytes(s, d, 2, &n); }); },
         "pb_decode_bytes:buffer is too small, buffer size:2, need size:3"},
        {"sub-message longer than the stream",
         [] { return pb_run({0x09, 1}, [](pb_istream_t *s) { pb_istream_t sub; return pb_decode_submessage(s, &sub); }); },
         "pb_decode_submessage:stream is too short"},
        {"sub-message without a stream",
         [] { return pb_decode_submessage(nullptr, nullptr); }, "pb_decode_submessage:stream or sub_msg_stream is null"},
        {"sub-message without a length",
         [] { return pb_run({0xFF}, [](pb_istream_t *s) { pb_istream_t sub; return pb_decode_submessage(s, &sub); }); },
         "pb_decode_submessage:decode varint failed"},
        {"pack with a broken head",
         [] { return pb_run({0x0A, 0x02, 0x0A, 0x05}, [](pb_istream_t *s) { msg_pack p; return decode_msg_pack(s, &p); }); },
         "decode_msg_head failed"},
        {"body with a cut payload",
         [] { return pb_run({0x12, 0x03, 0x12, 0x05, 0x01}, [](pb_istream_t *s) { msg_pack p; return decode_msg_pack(s, &p); }); },
         "decode_msg_body:pb_decode_bytes failed"},
        {"push with a cut cookie",
         [] { return pb_run({0x12, 0x05, 0x01}, [](pb_istream_t *s) { msg_push p; return decode_msg_push(s, &p); }); },
         "decode_msg_push:pb_decode_bytes failed"},
        {"push with a varint too long for its field",
         [] { return pb_run({0x18, 0x80, 0x80, 0x80, 0x80, 0x10}, [](pb_istream_t *s) { msg_push p; return decode_msg_push(s, &p); }); },
         "decode_msg_push:pb_decode_uint32 failed"},
        {"notify with a cut cookie",
         [] { return pb_run({0x0A, 0x05}, [](pb_istream_t *s) { msg_notify n; return decode_msg_notify(s, &n); }); },
         "decode_msg_notify:pb_decode_bytes failed"},
        {"send response with a broken error code",
         [] { return pb_run({0x0A, 0x02, 0x08, 0x80}, [](pb_istream_t *s) { msg_error_code e; return decode_msg_send_response(s, &e); }); },
         "decode_msg_send_response:decode_msg_error_code failed"},
        {"data point with a broken point",
         [] { return pb_run({0x12, 0x02, 0x08, 0x80}, [](pb_istream_t *s) { msg_datapoint p[2]; msg_datapoint_list l{nullptr, 0, p, 0, 2}; return decode_msg_datapoint(s, &l); }); },
         "decode_msg_datapoint:pb_decode_submessage failed"},
    };
}

TEST(Malformed, EachInputFailsWithItsError)
{
    // The account is set once before the rows, since the CS rows rely on it.
    qdv_account_set_uin(kUin);
    for (const Malformed &row : malformed_rows()) {
        // A fresh capture per row keeps one row's log lines out of the next row's check.
        LogCapture log;
        EXPECT_EQ(row.run(), 0) << row.name;
        if (std::string(row.text) != "need-no-log") {
            EXPECT_TRUE(log.contains(row.text)) << row.name << "\nwanted: " << row.text << "\ngot:\n" << log.all();
        }
    }
}

} // namespace
