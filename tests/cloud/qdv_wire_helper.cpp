// Command-line access to the device's codecs for the reference peer's
// interoperability test: each operation takes key=value arguments (byte
// strings in hex) and prints its result as key=value lines.
#include "qdv_cscodec.h"
#include "qdv_login_tlv_codec.h"
#include "qdv_log.h"
#include "qdv_msg_codec.h"
#include "qdv_rand.h"
#include "qdv_simcard_dev_reg_codec.h"
#include "qdv_sso_codec.h"
#include "qdv_tea.h"
#include "qdv_zslogin_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Filled once by main from the key=value arguments; a repeated key keeps its last value. Read
// through arg, bytes and num.
std::map<std::string, std::string> g_args;

// Reads two hex characters per byte, so "0a1f" gives {0x0a, 0x1f}. An odd trailing character is
// dropped: "0a1" gives {0x0a}.
Bytes unhex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower-case, high nibble first, two characters per byte: {0x5A, 0x07} gives "5a07".
std::string hex(const uint8_t *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Checks count first, so a missing key returns def without adding an entry to g_args.
std::string arg(const char *k, const char *def = "") { return g_args.count(k) ? g_args[k] : def; }
Bytes bytes(const char *k) { return unhex(arg(k)); }
// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "16", "0x10" and "020" all give
// 16. A missing key gives def.
uint64_t num(const char *k, uint64_t def = 0) { return g_args.count(k) ? std::stoull(g_args[k], nullptr, 0) : def; }

void out(const char *k, const uint8_t *p, size_t n) { std::printf("%s=%s\n", k, hex(p, n).c_str()); }
void outn(const char *k, uint64_t v) { std::printf("%s=%llu\n", k, (unsigned long long)v); }
void outs(const char *k, const char *s) { std::printf("%s=%s\n", k, s); }

// Copies at most N bytes and cuts off longer input. Shorter input leaves the rest of dst as it
// was, and empty input copies nothing.
template <size_t N> void copy_to(uint8_t (&dst)[N], const Bytes &b)
{
    if (!b.empty())
        std::memcpy(dst, b.data(), b.size() < N ? b.size() : N);
}

// Hardware and account values common to the packet operations.
void setup_records()
{
    // Zeroed first, so any field not given and any bytes past a copied value stay zero.
    std::memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
    qdv_hardware_info &hw = g_hardwareInfo;
    hw.initialised = 1;
    hw.value1 = (uint32_t)num("value1");
    hw.value2 = (uint32_t)num("value2");
    hw.product_id = (uint32_t)num("pid");
    Bytes id = bytes("devid");
    // The length comes from the argument's full byte count.
    hw.device_id_len = (uint16_t)id.size();
    copy_to(hw.device_id, id);
    copy_to(hw.device_key, bytes("devkey"));
    copy_to(hw.random_key, bytes("randkey"));
    Bytes blob = bytes("blob");
    hw.reg_blob_len = (uint16_t)blob.size();
    copy_to(hw.reg_blob, blob);
    Bytes sim = bytes("simblob");
    hw.sim_blob_len = (uint16_t)sim.size();
    copy_to(hw.sim_blob, sim);
    qdv_account_set_uin(num("uin"));
}

// Prints result=FAIL on stdout and gives exit status 1, which each operation returns straight to
// main.
int fail()
{
    std::puts("result=FAIL");
    return 1;
}

// One 8-byte block, decrypted when dir=dec and encrypted for any other value. rounds defaults to
// 16.
int op_tea_block()
{
    Bytes key = bytes("key"), in = bytes("in");
    uint8_t o[8];
    if (arg("dir") == "dec")
        qdv_tea_decrypt_block(in.data(), key.data(), o, (unsigned)num("rounds", 16));
    else
        qdv_tea_encrypt_block(in.data(), key.data(), o, (unsigned)num("rounds", 16));
    out("out", o, 8);
    return 0;
}

int op_encrypt()
{
    Bytes key = bytes("key"), in = bytes("in");
    // The output buffer holds 17 bytes more than the input, and n goes in as that capacity. After
    // the call, n is the number of bytes written and the only bytes printed. For example, a 5-byte
    // input gets a 22-byte buffer.
    Bytes o(in.size() + 17);
    int n = (int)o.size();
    if (!ku_symmetry_encrypt2(in.data(), (int)in.size(), key.data(), o.data(), &n))
        return fail();
    out("out", o.data(), n);
    return 0;
}

int op_decrypt()
{
    Bytes key = bytes("key"), in = bytes("in");
    // One byte more than the input is given as capacity. n comes back as the plaintext length
    // printed.
    Bytes o(in.size() + 1);
    int n = (int)o.size();
    if (!ku_symmetry_decrypt2(in.data(), (int)in.size(), key.data(), o.data(), &n))
        return fail();
    out("out", o.data(), n);
    return 0;
}

// A whole request through the CS and SSO layers.
int op_cs_request()
{
    // The records are filled first, then the codec is initialised, device parameters loaded, SSO
    // parameters and cookie set, and only then is the request encoded. A false return from any
    // step prints FAIL.
    setup_records();
    qdv_cscodec_init();
    if (!qdv_cscodec_InitOptionAndDeviceParam())
        return fail();
    Bytes d2 = bytes("d2"), a2 = bytes("a2"), key = bytes("sesskey"), cookie = bytes("cookie"), body = bytes("body");
    if (!qdv_cscodec_set_sso_param(d2.data(), d2.size(), a2.data(), a2.size(), key.data(), key.size()) ||
        !qdv_cscodec_set_cookie(cookie.data(), cookie.size()))
        return fail();
    std::string svc = arg("svc");
    // req points at svc and body, so both must outlive the encode call below.
    qdv_cs_request req{svc.c_str(), body.data(), (uint32_t)body.size(), (uint8_t)num("ready"), (uint8_t)num("login")};
    if (!qdv_cscodec_EncodeDataWithZslogin(&req, (uint16_t)num("cmd"), (uint16_t)num("seq")))
        return fail();
    const uint8_t *p;
    uint32_t n;
    // Fetches the finished packet from the codec's own buffer; it is printed right away.
    qdv_cscodec_GetPacketBuf(&p, &n);
    out("pkt", p, n);
    return 0;
}

// A reply through the SSO layer and, when is_cs, the CS layer.
int op_reply_decode()
{
    setup_records();
    qdv_cscodec_init();
    Bytes key = bytes("sesskey"), pkt = bytes("pkt");
    // Only the session key is given; the d2 and a2 slots are null with length 0.
    qdv_cscodec_set_sso_param(nullptr, 0, nullptr, 0, key.data(), key.size());
    static qdv_sso_rsp rsp;
    if (!qdv_cscodec_decoder_sso_head(pkt.data(), pkt.size(), &rsp))
        return fail();
    outn("seq", rsp.seq);
    outn("ret_code", rsp.ret_code);
    outs("ret_text", rsp.ret_text);
    outs("svc_cmd", rsp.svc_cmd);
    outs("uin", rsp.uin_text);
    out("cookie", rsp.cookie, rsp.cookie_len);
    uint16_t cmd = 0, seq = 0;
    uint8_t mismatch = 0;
    // The SSO reply's busi bytes go to the CS layer, with is_cs defaulting to 1. After success,
    // GetPacketBuf yields the decoded body.
    if (!qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, (int)num("is_cs", 1)))
        return fail();
    outn("cs_cmd", cmd);
    outn("cs_seq", seq);
    outn("mismatch", mismatch);
    const uint8_t *p;
    uint32_t n;
    qdv_cscodec_GetPacketBuf(&p, &n);
    out("body", p, n);
    return 0;
}

// Fills both the c2c and the c2s route fields whatever route is chosen; route defaults to
// MSG_ROUTE_C2S. The pack points into the caller's body vector, which must outlive it.
msg_pack make_pack(Bytes &body)
{
    msg_pack pack{};
    msg_content_head &c = pack.head.content;
    c.msg_type = (uint32_t)num("type");
    c.sub_type = (uint32_t)num("subtype");
    c.seq = (uint32_t)num("mseq");
    c.f4 = (uint32_t)num("f4");
    c.f6 = (uint32_t)num("f6");
    c.f7 = (uint32_t)num("f7");
    msg_routine_head &r = pack.head.routine;
    r.route_type = (uint32_t)num("route", MSG_ROUTE_C2S);
    r.c2c = {num("uin"), num("to"), (uint32_t)num("c5"), (uint32_t)num("c6")};
    r.c2s = {num("uin"), (uint32_t)num("s2"), (uint32_t)num("s3")};
    pack.body = body.data();
    pack.body_len = (uint32_t)body.size();
    return pack;
}

int op_pb()
{
    setup_records();
    std::string kind = arg("msg");
    Bytes body = bytes("body"), cookie = bytes("cookie"), session = bytes("session"), target = bytes("target");
    // cap defaults to 4096 bytes; a smaller cap lets a test see an encoder run out of room and
    // report FAIL. Only s.written bytes are printed.
    std::vector<uint8_t> buf(num("cap", 4096));
    pb_ostream_t s = pb_ostream_from_buffer(buf.data(), (uint32_t)buf.size());
    int ok = 0;
    if (kind == "send_request") {
        msg_pack pack = make_pack(body);
        ok = encode_msg_send_request(&s, &pack);
    } else if (kind == "sync") {
        msg_sync m{cookie.data(), (uint32_t)cookie.size(), (uint32_t)num("flag"), session.data(),
                   (uint32_t)session.size(), (uint32_t)num("online")};
        ok = encode_msg_sync(&s, &m);
    } else if (kind == "push_ack") {
        ok = encode_msg_push_ack(&s, cookie.data(), (uint32_t)cookie.size());
    } else if (kind == "notify_ack") {
        ok = encode_msg_notify_ack(&s, cookie.data(), (uint32_t)cookie.size());
    } else if (kind == "datapoint") {
        // points: id:valuehex:seq:ret separated by commas
        std::vector<msg_datapoint> points;
        std::vector<Bytes> values;
        std::string list = arg("points");
        values.reserve(64);
        // For example "3:0a0b:5:-1,4::6:0" gives id 3, value {0x0a, 0x0b}, seq 5 and ret -1, then
        // id 4 with an empty value, seq 6 and ret 0. The points keep pointers into values, which
        // must live until encoding.
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(',', at);
            std::string item = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
            size_t a = item.find(':'), b = item.find(':', a + 1), c = item.find(':', b + 1);
            values.push_back(unhex(item.substr(a + 1, b - a - 1)));
            points.push_back({(uint32_t)std::stoul(item.substr(0, a)), values.back().data(),
                              (uint32_t)values.back().size(), (uint32_t)std::stoul(item.substr(b + 1, c - b - 1)),
                              (int32_t)std::stol(item.substr(c + 1))});
            at = end == std::string::npos ? list.size() : end + 1;
        }
        msg_datapoint_list l{target.data(), (uint32_t)target.size(), points.data(), (uint32_t)points.size(), 0};
        ok = encode_msg_datapoint(&s, &l);
    }
    // An unrecognised msg leaves ok at 0, which also ends in FAIL.
    if (!ok)
        return fail();
    out("out", buf.data(), s.written);
    return 0;
}

int op_pb_decode()
{
    std::string kind = arg("msg");
    Bytes in = bytes("in");
    pb_istream_t s = pb_istream_from_buffer(in.data(), (uint32_t)in.size());
    if (kind == "push") {
        msg_push p;
        if (!decode_msg_push(&s, &p))
            return fail();
        outn("has_pack", p.has_pack);
        outn("type", p.pack.head.content.msg_type);
        outn("subtype", p.pack.head.content.sub_type);
        outn("mseq", p.pack.head.content.seq);
        outn("route", p.pack.head.routine.route_type);
        // The sender comes from c2c when the route is MSG_ROUTE_C2C and from c2s otherwise; to is
        // always read from c2c.
        outn("from", p.pack.head.routine.route_type == MSG_ROUTE_C2C ? p.pack.head.routine.c2c.from_uin
                                                                     : p.pack.head.routine.c2s.from_uin);
        outn("to", p.pack.head.routine.c2c.to_uin);
        out("body", p.pack.body, p.pack.body_len);
        out("cookie", p.cookie, p.cookie_len);
        outn("need_sync", p.need_sync);
    } else if (kind == "notify") {
        msg_notify n;
        if (!decode_msg_notify(&s, &n))
            return fail();
        out("cookie", n.cookie, n.cookie_len);
        outn("need_sync", n.need_sync);
    } else if (kind == "send_response") {
        msg_error_code e;
        if (!decode_msg_send_response(&s, &e))
            return fail();
        outn("code", e.code);
        outs("text", e.text);
    } else if (kind == "datapoint") {
        msg_datapoint pts[8];
        // Room for eight points. The points line printed below uses the same id:valuehex:seq:ret
        // format that op_pb reads, so one operation's output can feed the other.
        msg_datapoint_list l{nullptr, 0, pts, 0, 8};
        if (!decode_msg_datapoint(&s, &l))
            return fail();
        out("target", l.target, l.target_len);
        std::string list;
        for (uint32_t i = 0; i < l.count; ++i)
            list += (i ? "," : "") + std::to_string(pts[i].id) + ":" + hex(pts[i].value, pts[i].value_len) + ":" +
                    std::to_string(pts[i].seq) + ":" + std::to_string(pts[i].ret_code);
        outs("points", list.c_str());
    } else {
        return fail();
    }
    return 0;
}

int op_zslogin()
{
    setup_records();
    zslogin_pkg_rq rq;
    zslogin_pkg_rq_init(&rq, (uint8_t)num("kind", 1), (uint8_t)num("cmd"));
    rq.head1 = (uint32_t)num("head1");
    rq.head2 = (uint32_t)num("head2");
    rq.head3 = (uint16_t)num("head3");
    rq.flag = (uint8_t)num("flag");
    Bytes sig = bytes("sig"), body = bytes("body");
    // A sig longer than the field fails before anything is copied.
    if (sig.size() > sizeof rq.sig)
        return fail();
    rq.sig_len = (uint8_t)sig.size();
    copy_to(rq.sig, sig);
    rq.body_word = (uint32_t)num("word");
    rq.body = body.data();
    rq.body_len = (uint32_t)body.size();
    uint8_t buf[2048];
    qdv_buffer b;
    // cap defaults to the 2048-byte buffer size; b.pos afterwards is the number of bytes encoded.
    qdv_buffer_init_writer(&b, buf, (uint32_t)num("cap", sizeof buf));
    if (!zslogin_pkg_rq_encoder(&b, &rq))
        return fail();
    out("pkt", buf, b.pos);
    return 0;
}

int op_zslogin_decode()
{
    setup_records();
    Bytes pkt = bytes("pkt");
    static zslogin_pkg_rs rs;
    if (!zslogin_pkg_rs_decoder(pkt.data(), pkt.size(), &rs))
        return fail();
    outn("result", rs.result);
    outn("tlv_count", rs.tlv_count);
    outn("has_error", rs.has_error);
    outn("err1", rs.error.code1);
    outn("err2", rs.error.code2);
    outs("err_text", rs.error.text);
    out("sig", rs.sig, rs.sig_len);
    out("body", rs.body, rs.body_len);
    return 0;
}

// Every login TLV encoder once, with the values the login request uses.
int op_login_tlvs()
{
    // Every value is fixed except token and raw. The && chain stops at the first encoder that
    // fails, skipping the rest, and prints FAIL.
    uint8_t buf[1024];
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, sizeof buf);
    const uint32_t list[2] = {7, 8};
    const uint8_t seven[7] = {0, 1, 0, 1, 0, 0, 0};
    const uint8_t guid[18] = {0xA1, 0xB2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const tlv_text empty = {"", 0}, id1 = {"identity-one", 12}, v001 = {"001", 3};
    const tlv_0x124_value os = {{"RTOS", 4}, {"1.0", 3}, 2, empty, {"China", 5}, empty};
    Bytes token = bytes("token"), raw = bytes("raw");
    int ok = tlv_0x100_encode(&b, 1, 1, 0x01020304, 1, 1, 0x40040) && tlv_0x116_encode(&b, 1, 0, 0x40040, 2, list) &&
             tlv_0x142_encode(&b, 0, id1) && tlv_0x145_encode(&b, guid, sizeof guid) && tlv_0x08_encode(&b, 0, 2052, 480) &&
             tlv_0x177_encode(&b, 1, 0, v001) && tlv_0x124_encode(&b, &os) &&
             tlv_0x128_encode(&b, 0, seven, {"identity-two", 12}, {guid, 18}, empty) &&
             tlv_0x147_encode(&b, 0x01020304, v001, {"app", 3}, 77) && tlv_0x154_encode(&b, 0xCAFEBABE) &&
             tlv_0x500_encode(&b, token.data(), uint32_t(token.size())) &&
             tlv_0x172_encode(&b, raw.data(), uint32_t(raw.size())) && tlv_0x16e_encode(&b, "identity-one", 12) &&
             tlv_0x160_encode(&b, "x", 1) && tlv_0x144_encode(&b, raw.data(), uint32_t(raw.size())) &&
             tlv_0x501_encode(&b, raw.data(), uint32_t(raw.size())) && tlv_0x104_encode(&b, "", 0);
    if (!ok)
        return fail();
    out("out", buf, b.pos);
    return 0;
}

int op_simcard()
{
    setup_records();
    uint8_t buf[1024];
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, sizeof buf);
    cld_pkg_head cld;
    cld_pkg_head_init(&cld);
    cld.word = (uint32_t)num("word");
    cld.uin = num("uin");
    db_pkg_head db;
    db_pkg_head_init(&db);
    db.w1 = (uint16_t)num("w1");
    // Only the second of the db pairs is set from k2 and v2; the rest keep what db_pkg_head_init
    // gave them.
    db.pairs[1] = {(uint16_t)num("k2"), (uint32_t)num("v2")};
    std::string t1 = arg("t1"), t2 = arg("t2"), t3 = arg("t3");
    Bytes req = bytes("req");
    int ok;
    // kind=query builds a query request; any other kind builds an upload request with the three
    // text arguments t1, t2 and t3.
    if (arg("kind") == "query") {
        simcard_query_rq q{cld, db, num("id"), req.data(), (uint16_t)req.size()};
        ok = qdv_simcard_dev_reg_query_info_encoder(&b, &q);
    } else {
        simcard_upload_rq u{cld, db, num("id"), {t1.c_str(), (uint16_t)t1.size()}, {t2.c_str(), (uint16_t)t2.size()},
                            req.data(), (uint16_t)req.size(), {t3.c_str(), (uint16_t)t3.size()}};
        ok = qdv_simcard_dev_reg_upload_info_encoder(&b, &u);
    }
    if (!ok)
        return fail();
    out("pkt", buf, b.pos);
    return 0;
}

int op_simcard_decode()
{
    Bytes pkt = bytes("pkt");
    simcard_rsp rsp;
    if (!qdv_simcard_dev_reg_rsp_decoder(pkt.data(), pkt.size(), &rsp))
        return fail();
    outn("cld_version", rsp.cld.version);
    outn("cld_uin", rsp.cld.uin);
    outn("db_b2", rsp.db.b2);
    // The tlv array is indexed from the SIM blob tag, so the result TLV sits at this difference. A
    // reply without it fails.
    const int result = SIMREG_TLV_RESULT - SIMREG_TLV_SIM_BLOB;
    if (!rsp.tlv[result])
        return fail();
    if (arg("kind") == "query") {
        simcard_query_result q;
        if (!simcard_dev_reg_tlv39_query_decode(rsp.tlv[result], rsp.tlv_len[result], &q))
            return fail();
        outn("status", q.status);
        outn("uin", q.uin);
        out("sim_reg", q.sim_reg, q.sim_reg_len);
        out("token", q.token, q.token_len);
        out("key", q.key, q.key_len);
    } else {
        simcard_upload_result u;
        if (!simcard_dev_reg_tlv39_upload_decode(rsp.tlv[result], rsp.tlv_len[result], &u))
            return fail();
        outn("result", u.result);
        out("qrsig", u.qrsig, u.qrsig_len);
        outn("expire", u.expire_s);
        outn("query", u.query_s);
    }
    return 0;
}

// Sends every log line to stderr and ignores the level, so stdout carries only the key=value
// results.
void quiet(int, const char *line) { std::fprintf(stderr, "%s\n", line); }

} // namespace

// Exit status 0 means success, 1 means the operation printed FAIL, and 2 means a usage error or an
// unknown operation.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <operation> key=value...\n", argv[0]);
        return 2;
    }
    qdv_log_set_sink(quiet);
    for (int i = 2; i < argc; ++i) {
        // Arguments without '=' are ignored. The key ends at the first '=', so "a=b=c" sets key a
        // to "b=c".
        const char *eq = std::strchr(argv[i], '=');
        if (eq)
            g_args[std::string(argv[i], (size_t)(eq - argv[i]))] = eq + 1;
    }
    // Seeds the generator before any operation runs, with 1 when no seed is given.
    qdv_rand_seed((uint32_t)num("seed", 1));
    const std::string op = argv[1];
    if (op == "tea-block") return op_tea_block();
    if (op == "encrypt") return op_encrypt();
    if (op == "decrypt") return op_decrypt();
    if (op == "cs-request") return op_cs_request();
    if (op == "reply-decode") return op_reply_decode();
    if (op == "pb") return op_pb();
    if (op == "pb-decode") return op_pb_decode();
    if (op == "zslogin") return op_zslogin();
    if (op == "zslogin-decode") return op_zslogin_decode();
    if (op == "simcard") return op_simcard();
    if (op == "login-tlvs") return op_login_tlvs();
    if (op == "simcard-decode") return op_simcard_decode();
    std::fprintf(stderr, "unknown operation %s\n", op.c_str());
    return 2;
}
