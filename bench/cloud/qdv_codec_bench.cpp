// Encode and decode cost per packet kind of the cloud SDK's codec layer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qdv_basic_info.h"
#include "qdv_cscodec.h"
#include "qdv_log.h"
#include "qdv_msg_codec.h"
#include "qdv_simcard_dev_reg_codec.h"
#include "qdv_tea.h"
#include "qdv_zslogin_codec.h"

namespace {

const uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint64_t kUin = 144115188075855873ull;

// Log sink that drops every message, so logging adds no cost to the timings.
void quiet(int, const char *) {}

// Resets the shared global device record and codec state. Each benchmark calls it before its loop,
// so results do not depend on the order the benchmarks run in.
void setup()
{
    qdv_log_set_sink(quiet);
    // Zeroes the whole record first, so fields not set below read as zero.
    std::memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
    g_hardwareInfo.device_id_len = 18;
    std::memset(g_hardwareInfo.device_id, 0xA5, 18);
    // kKey supplies several secrets: bytes 0 to 15 as device key, bytes 4 to 19 as random key, and
    // all 20 as SIM blob and SSO key.
    std::memcpy(g_hardwareInfo.device_key, kKey, 16);
    std::memcpy(g_hardwareInfo.random_key, kKey + 4, 16);
    g_hardwareInfo.reg_blob_len = 64;
    g_hardwareInfo.sim_blob_len = 20;
    std::memcpy(g_hardwareInfo.sim_blob, kKey, 20);
    qdv_account_set_uin(kUin);
    qdv_cscodec_init();
    qdv_cscodec_InitOptionAndDeviceParam();
    // Only the first byte is 7 and the rest are zero; the same 64 bytes serve as both ticket
    // arguments.
    const uint8_t ticket[64] = {7};
    qdv_cscodec_set_sso_param(ticket, sizeof ticket, ticket, sizeof ticket, kKey, 20);
}

// Seals plain with the TEA helper. out has QDV_TEA_OVERHEAD_MAX bytes of headroom; n goes in as
// the capacity and the vector is trimmed to the n read back afterwards.
std::vector<uint8_t> seal(const std::vector<uint8_t> &plain, const uint8_t *key)
{
    std::vector<uint8_t> out(plain.size() + QDV_TEA_OVERHEAD_MAX);
    int n = int(out.size());
    ku_symmetry_encrypt2(plain.data(), int(plain.size()), key, out.data(), &n);
    out.resize(size_t(n));
    return out;
}

void BM_TeaEncrypt(benchmark::State &state)
{
    setup();
    // out leaves 17 bytes beyond the input for the sealed result.
    std::vector<uint8_t> in(size_t(state.range(0)), 0x33), out(in.size() + 17);
    for (auto _ : state) {
        // n is reset each pass because the call receives it by pointer.
        int n = int(out.size());
        benchmark::DoNotOptimize(ku_symmetry_encrypt2(in.data(), int(in.size()), kKey, out.data(), &n));
    }
    // Throughput counts plaintext bytes, the same measure BM_TeaDecrypt uses, so the two rates
    // compare.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TeaEncrypt)->Arg(16)->Arg(256)->Arg(1000);

void BM_TeaDecrypt(benchmark::State &state)
{
    setup();
    // Sealed once, outside the loop; out has 2048 bytes, room for the 1000-byte case.
    std::vector<uint8_t> sealed = seal(std::vector<uint8_t>(size_t(state.range(0)), 0x33), kKey), out(2048);
    for (auto _ : state) {
        int n = int(out.size());
        benchmark::DoNotOptimize(ku_symmetry_decrypt2(sealed.data(), int(sealed.size()), kKey, out.data(), &n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TeaDecrypt)->Arg(16)->Arg(256)->Arg(1000);

// A request of the session: CS frame inside the SSO frame, 200-byte body.
void BM_RequestEncode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> body(200, 0x11);
    qdv_cs_request req{"im_msg.device_report", body.data(), uint32_t(body.size()), 0, 0};
    // The same 0x0B and 9 are written into the reply's CS header in reply_packet.
    for (auto _ : state)
        benchmark::DoNotOptimize(qdv_cscodec_EncodeDataWithZslogin(&req, 0x0B, 9));
}
BENCHMARK(BM_RequestEncode);

// Builds a reply packet from the inside out: a CS frame, an SSO body that carries it, that body
// sealed with kKey, then an outer header with the UIN as text.
std::vector<uint8_t> reply_packet(size_t body_len)
{
    // The header writes 1+2+2+2+2+8 = 17 bytes, and the last byte is set to 3, hence 18 extra
    // bytes: for a 200-byte body cs is 218 bytes, with bytes 17 to 216 left at 0x22.
    std::vector<uint8_t> cs(18 + body_len, 0x22);
    qdv_buffer b;
    qdv_buffer_init_writer(&b, cs.data(), uint32_t(cs.size()));
    qdv_buffer_write_uint8(&b, 2);
    // The length field holds the whole CS frame's size, 218 for a 200-byte body.
    qdv_buffer_write_uint16(&b, uint16_t(cs.size()));
    qdv_buffer_write_uint16(&b, 8002);
    qdv_buffer_write_uint16(&b, 0x0B);
    qdv_buffer_write_uint16(&b, 9);
    qdv_buffer_write_uint64(&b, kUin);
    cs.back() = 3;
    std::vector<uint8_t> plain(1024);
    qdv_buffer_init_writer(&b, plain.data(), uint32_t(plain.size()));
    const char ret[] = "ok", svc[] = "im_status.stat_reg";
    // Placeholder for the head length, patched once the head fields are written.
    qdv_buffer_write_uint32(&b, 0);
    qdv_buffer_write_uint32(&b, 9);
    qdv_buffer_write_uint32(&b, 0);
    qdv_buffer_write_uint32(&b, 0);
    qdv_buffer_write_l32(&b, ret, 2);
    qdv_buffer_write_l32(&b, svc, sizeof svc - 1);
    qdv_buffer_write_l32(&b, kKey, 8);
    qdv_buffer_write_uint32(&b, 0);
    // Stores b.pos at this point, the head's size without the CS frame that follows.
    qdv_buffer_set_uint32(&b, 0, b.pos);
    qdv_buffer_write_l32(&b, cs.data(), uint32_t(cs.size()));
    // Trims the unused tail of the 1024-byte scratch buffer.
    plain.resize(b.pos);
    std::vector<uint8_t> sealed = seal(plain, kKey), pkt(2048);
    qdv_buffer_init_writer(&b, pkt.data(), uint32_t(pkt.size()));
    // Same digits as kUin.
    const char uin[] = "144115188075855873";
    qdv_buffer_write_uint32(&b, 0);
    qdv_buffer_write_uint32(&b, 2000);
    qdv_buffer_write_uint8(&b, 0);
    qdv_buffer_write_uint8(&b, 1);
    qdv_buffer_write_l32(&b, uin, sizeof uin - 1);
    // Written raw, with no length prefix, so the sealed part runs to the packet's end.
    qdv_buffer_write_bytes(&b, sealed.data(), uint32_t(sealed.size()));
    // Patches the first field with the packet's total size.
    qdv_buffer_set_uint32(&b, 0, b.pos);
    pkt.resize(b.pos);
    return pkt;
}

void BM_ReplyDecode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> pkt = reply_packet(200);
    static qdv_sso_rsp rsp;
    for (auto _ : state) {
        int ok = qdv_cscodec_decoder_sso_head(pkt.data(), uint32_t(pkt.size()), &rsp);
        uint16_t cmd, seq;
        uint8_t mismatch;
        // Short-circuit: the inner decode runs only when the head decoded, since it reads
        // rsp.busi.
        ok = ok && qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, 1);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ReplyDecode);

// The pack points into body without copying it, so body must outlive the returned pack.
msg_pack sample_pack(const std::vector<uint8_t> &body)
{
    msg_pack p{};
    p.head.content = {561, 9, 300, 4, 6, 7};
    p.head.routine.route_type = MSG_ROUTE_C2C;
    p.head.routine.c2c = {kUin, kUin + 1, 5, 6};
    p.body = body.data();
    p.body_len = uint32_t(body.size());
    return p;
}

void BM_SendRequestEncode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> body(size_t(state.range(0)), 0x44), out(1024);
    msg_pack p = sample_pack(body);
    for (auto _ : state) {
        // A new stream each pass, so every encode starts at the front of out.
        pb_ostream_t s = pb_ostream_from_buffer(out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(encode_msg_send_request(&s, &p));
    }
}
BENCHMARK(BM_SendRequestEncode)->Arg(64)->Arg(700);

void BM_PushDecode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> body(size_t(state.range(0)), 0x44), buf(1024);
    msg_pack p = sample_pack(body);
    pb_ostream_t s = pb_ostream_from_buffer(buf.data(), uint32_t(buf.size()));
    // Builds the push once: field 1 the pack, field 2 an 8-byte cookie, field 3 the value 1.
    pb_encode_submessage(&s, 1, encode_msg_pack, &p);
    const uint8_t cookie[8] = {1};
    pb_encode_bytes(&s, 2, cookie, 8);
    pb_encode_uint32(&s, 3, 1);
    for (auto _ : state) {
        // Each pass reads the same s.written bytes from the start.
        pb_istream_t in = pb_istream_from_buffer(buf.data(), s.written);
        msg_push push;
        benchmark::DoNotOptimize(decode_msg_push(&in, &push));
    }
}
BENCHMARK(BM_PushDecode)->Arg(64)->Arg(700);

void BM_LoginRequestEncode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> body(200, 0x55), out(1024);
    zslogin_pkg_rq rq;
    zslogin_pkg_rq_init(&rq, ZSLOGIN_KIND_BLOB, 0x21);
    rq.body = body.data();
    rq.body_len = uint32_t(body.size());
    for (auto _ : state) {
        qdv_buffer b;
        qdv_buffer_init_writer(&b, out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(zslogin_pkg_rq_encoder(&b, &rq));
    }
}
BENCHMARK(BM_LoginRequestEncode);

void BM_LoginReplyDecode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> plain(300, 0);
    plain[0] = 1;
    plain[4] = 0;
    plain[5] = 0;
    plain[6] = 0; // no TLVs; the rest is the body
    std::vector<uint8_t> sealed = seal(plain, g_hardwareInfo.random_key); // second key: the worst case
    static zslogin_pkg_rs rs;
    for (auto _ : state)
        benchmark::DoNotOptimize(zslogin_pkg_rs_decoder(sealed.data(), uint32_t(sealed.size()), &rs));
}
BENCHMARK(BM_LoginReplyDecode);

void BM_SimUploadEncode(benchmark::State &state)
{
    setup();
    std::vector<uint8_t> out(512);
    simcard_upload_rq rq{};
    cld_pkg_head_init(&rq.cld);
    db_pkg_head_init(&rq.db);
    rq.request = kKey;
    rq.request_len = 16;
    rq.text1 = {"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5", 36};
    for (auto _ : state) {
        qdv_buffer b;
        qdv_buffer_init_writer(&b, out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(qdv_simcard_dev_reg_upload_info_encoder(&b, &rq));
    }
}
BENCHMARK(BM_SimUploadEncode);

void BM_AccountRecordEncodeDecode(benchmark::State &state)
{
    setup();
    g_account_info.token_len = 250;
    g_account_info.key_len = 16;
    g_account_info.lists[0].count = 5;
    std::vector<uint8_t> plain(1024);
    static qdv_account_info parsed;
    for (auto _ : state) {
        // The length from encode bounds the decode, so it reads exactly the bytes just written.
        uint32_t n = qdv_basicinfo_encode_plain(&g_account_info, plain.data(), uint32_t(plain.size()));
        benchmark::DoNotOptimize(qdv_basicinfo_decode_plain(plain.data(), n, &parsed));
    }
}
BENCHMARK(BM_AccountRecordEncodeDecode);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
