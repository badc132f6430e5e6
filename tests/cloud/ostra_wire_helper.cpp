// The device's Ostra codecs on the command line, for the peer test:
//   ostra_wire_helper encode KIND MODE CRYPT  -> one line of hex: the stream
//   ostra_wire_helper body KIND MODE          -> one line of hex: the body alone
//   ostra_wire_helper decode CRYPT HEX...     -> the chunks fed in order, one
//                                                line per decoded packet
// The handle has fixed keys and ids so the peer can build and check them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hlx_mem.h"
#include "ostra_core.h"
#include "ostra_methods.h"
#include "ostra_port_double.h"
#include "sim.h"

namespace {

// Writes n bytes from first; when counting, each byte is one higher than the last (0x20 with n =
// 16 gives 0x20 to 0x2f, wrapping past 0xff as a uint8_t), otherwise all n bytes equal first.
void fill(uint8_t *out, uint8_t first, size_t n, bool counting) {
    for (size_t i = 0; i < n; ++i) out[i] = counting ? uint8_t(first + i) : first;
}

// Zeroes the handle before client_handle_init, then overwrites the keys, session id and ids with
// fixed patterns; because they are written after init, these are the values the codecs use, and
// the peer can rebuild them from the same rules.
void setup(client_handle *h, uint8_t mode, uint8_t crypt) {
    uint8_t product_key[16];
    fill(product_key, 0x00, 16, true);
    memset(h, 0, sizeof(*h));
    client_handle_init(h, product_key, 0x12345678, mode, crypt, 1);
    fill(h->device_key, 0x20, 16, true);
    fill(h->server_key, 0x30, 16, true);
    fill(h->session_id, 0x40, 16, true);
    fill(h->iotid, 'I', 16, false);
    fill(h->token, 'T', 32, false);
    fill(h->bind_iotid, 'B', 16, false);
}

// Builds one request by kind name, or returns nullptr for an unknown kind, which encode turns into
// exit code 2; the sample payload holds a zero byte and 0xff, so it is not a C string.
data_packet *make(const std::string &kind) {
    static const uint8_t data[] = {'h', 'e', 'l', 'l', 'o', 0, 0xff};
    if (kind == "reginfo") return create_packet_reginfo_req("a0:b1:c2:d3:e4:f5", 3);
    if (kind == "active") {
        data_packet *p = create_packet_hw_active_req("dev-42", "cfg=1", 3);
        // token_text is filled only after a successful create, so a null packet is passed back
        // untouched.
        if (p != nullptr) strcpy(p->token_text, "token-text");
        return p;
    }
    if (kind == "aeskey") return create_packet_aeskey_req("key-text", 3);
    if (kind == "functime") return create_packet_functime_req();
    if (kind == "keepalive") return create_packet_keepalive_req();
    if (kind == "pushmsg") return create_packet_pushmsg_req(77, data, sizeof(data));
    if (kind == "command") return create_packet_command_req(data, sizeof(data));
    if (kind == "respond") return create_packet_command_respond(data, sizeof(data));
    if (kind == "datasave") {
        uint8_t big[200];
        memset(big, 0x5c, sizeof(big));
        // Two entries: the sample payload and a second one of 200 bytes, both given with their
        // sizes as the length field.
        ostra_datasave_entry e[] = {{1600000000000ull, const_cast<uint8_t *>(data), sizeof(data)},
                                    {2, big, sizeof(big)}};
        return create_packet_datasave_req(22, 11, e, 2);
    }
    return nullptr;
}

void print_hex(const uint8_t *p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) printf("%02x", p[i]);
}

// Reads two characters at a time, so an odd last character is dropped ("abc" gives the single byte
// 0xab); a pair strtoul cannot parse, such as "zz", becomes 0.
std::vector<uint8_t> from_hex(const char *text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        out.push_back(uint8_t(strtoul(pair, nullptr, 16)));
    }
    return out;
}

// The session id and error are read from the handle rather than the packet, because decoding can
// change the handle; an empty device_id prints as "-".
void print_packet(const client_handle *h, const data_packet *p) {
    printf("flag=%u optype=%04x seq=%u result=%d timestamp=%llu device_id=%s", p->flag, p->optype, p->sequence,
           p->result, static_cast<unsigned long long>(p->timestamp), p->device_id[0] ? p->device_id : "-");
    printf(" iotid=");
    print_hex(p->iotid, 16);
    printf(" token=");
    print_hex(p->token, 32);
    printf(" device_key=");
    print_hex(p->device_key, 16);
    printf(" server_key=");
    print_hex(p->server_key, 16);
    printf(" data=");
    print_hex(p->data, p->data_length);
    printf(" res=");
    print_hex(p->res_data, p->res_data_length);
    printf(" session=");
    print_hex(h->session_id, 16);
    printf(" error=%d\n", h->error);
}

// Returns 0 after printing the stream, 2 for an unknown kind and 3 when the encoder yields
// nullptr; body mode uses the HTTP body encoder with the crypt value main passes.
int encode(const std::string &kind, uint8_t mode, uint8_t crypt, bool body_only) {
    client_handle h;
    setup(&h, mode, crypt);
    data_packet *p = make(kind);
    if (p == nullptr) return 2;
    byte_stream *s = body_only ? http_stream_encode(&h, p) : socket_stream_encode(&h, p);
    if (s == nullptr) return 3;
    print_hex(s->data, s->length);
    printf("\n");
    byte_stream_destroy(&s);
    data_packet_destroy(&p);
    client_handle_exit(&h);
    return 0;
}

// One handle serves every chunk, so a packet split across chunks can be completed by a later one;
// each chunk is fed once, then decode is called with no new bytes until it yields no packet.
int decode(uint8_t crypt, int count, char **chunks) {
    client_handle h;
    setup(&h, 0, crypt);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes = from_hex(chunks[i]);
        for (data_packet *p = socket_stream_decode(&h, bytes.data(), uint32_t(bytes.size())); p != nullptr;
             p = socket_stream_decode(&h, nullptr, 0)) {
            print_packet(&h, p);
            data_packet_destroy(&p);
        }
    }
    // Printed even when no packet was decoded, so the peer always sees the handle's final error.
    printf("end error=%d\n", h.error);
    client_handle_exit(&h);
    return 0;
}

}  // namespace

// The tick double is pinned at 1234, so every platform_get_systick read while encoding is that
// value; MODE and CRYPT go through atoi and a uint8_t cast, so 257 becomes 1, and decode with no
// chunks prints only the end line.
int main(int argc, char **argv) {
    hlx_sim::reset();
    ostratest::set_systick(1234);
    if (argc == 5 && strcmp(argv[1], "encode") == 0)
        return encode(argv[2], uint8_t(atoi(argv[3])), uint8_t(atoi(argv[4])), false);
    if (argc == 4 && strcmp(argv[1], "body") == 0) return encode(argv[2], uint8_t(atoi(argv[3])), 0, true);
    if (argc >= 3 && strcmp(argv[1], "decode") == 0) return decode(uint8_t(atoi(argv[2])), argc - 3, argv + 3);
    fprintf(stderr, "usage: ostra_wire_helper encode KIND MODE CRYPT | body KIND MODE | decode CRYPT HEX...\n");
    return 1;
}
