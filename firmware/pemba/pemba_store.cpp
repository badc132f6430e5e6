// The binding in flash and the texts it holds.
//
// Record at 0xEEE00: magic, then four (length, bytes) texts, little-endian
// lengths. Every length is checked against what is left of the record and
// against the longest text kept, so a worn or foreign record can neither
// wrap a length nor read past the record.
#include <string.h>

#include "hlx_mem.h"
#include "hlx_param.h"
#include "pemba_cloud.h"

namespace {

// Loads, saves and parses the four texts of pemba_param, and splits the server text into host and
// port. pemba_store_load frees the current texts, reads a PEMBA_RECORD_MAX record from flash and
// hands it to pemba_store_parse. The parser rebuilds each text as a NUL-terminated heap copy.
// pemba_store_save writes the same fields back behind the magic, each as a little-endian 32-bit
// length followed by its bytes. field() fixes the order product_uuid, feed_id, access_key, server,
// which both directions share.
u32 le32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void put_le32(u8 *p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Index 0 to 3 picks a field in record order; other indices are outside the table.
pemba_text *field(pemba_param_t *param, int i) {
    pemba_text *fields[4] = {&param->product_uuid, &param->feed_id, &param->access_key, &param->server};
    return fields[i];
}

}  // namespace

extern "C" {

pemba_param_t pemba_param;

// Leaves every field with a null text and zero length, so a second call, or a load after it, frees
// nothing twice.
void pemba_param_free(pemba_param_t *param) {
    for (int i = 0; i < 4; ++i) {
        mem_free_debug(field(param, i)->text);
        field(param, i)->text = nullptr;
        field(param, i)->length = 0;
    }
}

int pemba_store_parse(const u8 *record, u32 length, pemba_param_t *out) {
    // Zeroing first means that on a bad magic, or on an early stop, out holds only the fields
    // parsed so far and the rest stay empty.
    memset(out, 0, sizeof *out);
    if (record == nullptr || length < 4 || le32(record) != PEMBA_FLASH_MAGIC) return -1;
    u32 pos = 4;
    for (int i = 0; i < 4; ++i) {
        // pos never passes length, so this subtraction cannot wrap; a record too short for the
        // next length ends parsing without error.
        if (length - pos < 4) break;
        u32 n = le32(record + pos);
        pos += 4;
        // A zero length leaves the field empty but parsing goes on with the next one.
        if (n == 0) continue;
        if (n > PEMBA_TEXT_MAX || n > length - pos) break;
        // One extra byte holds the terminator, so text can be used as a C string while length
        // excludes it.
        char *text = static_cast<char *>(mem_alloc_debug(n + 1));
        if (text == nullptr) break;
        memcpy(text, record + pos, n);
        text[n] = '\0';
        field(out, i)->text = text;
        field(out, i)->length = n;
        pos += n;
    }
    return 0;
}

void pemba_store_load(void) {
    // Static, so the record lives outside the stack.
    static u8 record[PEMBA_RECORD_MAX];
    pemba_param_free(&pemba_param);
    if (hlx_fls_read(PEMBA_FLASH_ADDRESS, record, sizeof record) != 0) return;
    pemba_store_parse(record, sizeof record, &pemba_param);
}

int pemba_store_save(void) {
    static u8 record[PEMBA_RECORD_MAX];
    put_le32(record, PEMBA_FLASH_MAGIC);
    u32 pos = 4;
    for (int i = 0; i < 4; ++i) {
        const pemba_text *t = field(&pemba_param, i);
        // A null or overlong text is written as length 0, which the parser reads back as an empty
        // field.
        u32 n = t->text != nullptr && t->length <= PEMBA_TEXT_MAX ? t->length : 0;
        put_le32(record + pos, n);
        pos += 4;
        if (n > 0) memcpy(record + pos, t->text, n);
        pos += n;
    }
    // Only pos bytes are written: 4 for the magic plus 4 and n for each text, e.g. 20 bytes when
    // all four are empty.
    return hlx_fls_write(PEMBA_FLASH_ADDRESS, record, pos) == 0 ? 0 : -1;
}

int pemba_split_server(const char *server, char *host, u32 host_capacity, u16 *port) {
    if (server == nullptr) return -1;
    const char *colon = strchr(server, ':');
    if (colon == nullptr) return -1;
    // The host is everything before the first colon; a later colon lands in the digits and fails
    // the digit check.
    u32 host_length = u32(colon - server);
    const char *digits = colon + 1;
    u32 port_length = u32(strlen(digits));
    // host_capacity must hold the host plus its terminator: a 5-character host needs at least 6.
    if (host_length == 0 || host_length > PEMBA_HOST_MAX || host_length + 1 > host_capacity) return -1;
    if (port_length == 0 || port_length > PEMBA_PORT_TEXT_MAX) return -1;
    u32 value = 0;
    for (u32 i = 0; i < port_length; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return -1;
        value = value * 10 + u32(digits[i] - '0');
        // Checked on each digit, so "70000" is rejected at its fifth digit before value can grow
        // further; "8080" yields 8080.
        if (value > 65535) return -1;
    }
    // Port 0 is refused; host and port are written only once every check has passed.
    if (value == 0) return -1;
    memcpy(host, server, host_length);
    host[host_length] = '\0';
    *port = u16(value);
    return 0;
}

}  // extern "C"
