/*
 * Keeps the account record in flash, enciphered under a key taken from the SIM identity blob.
 * Writing encodes g_account_info as a tagged plain record, compares it with the deciphered stored
 * record, and enciphers and writes only when the two differ. Reading deciphers the stored bytes
 * and parses them into a scratch copy, which replaces g_account_info only when the whole record
 * checks out. Key, plain and cipher buffers are zeroed once they have been used. Reset overwrites
 * the stored area and clears g_account_info.
 */
#include "qdv_basic_info.h"

#include <string.h>

#include "qdv_buffer.h"
#include "qdv_log.h"
#include "qdv_sys.h"
#include "qdv_tea.h"

namespace {

/* Smallest stored record: L and two cipher blocks are beyond any other. */
constexpr uint32_t kStoredMin = 13;

// Takes the first QDV_KEY_LEN bytes of the SIM blob as the record key. A blob shorter than the key
// or longer than QDV_SIM_BLOB_MAX is refused, so neither a read nor a write goes ahead.
bool sim_key(uint8_t key[QDV_KEY_LEN])
{
    if (g_hardwareInfo.sim_blob_len < QDV_KEY_LEN || g_hardwareInfo.sim_blob_len > QDV_SIM_BLOB_MAX) {
        qdv_log(QDV_LOG_ERROR, "basicinfo: SIM blob of %u bytes cannot key the record",
                (unsigned)g_hardwareInfo.sim_blob_len);
        return false;
    }
    memcpy(key, g_hardwareInfo.sim_blob, QDV_KEY_LEN);
    return true;
}

// Writes the tag, then the value behind a 16-bit length. A value over 0xFFFF bytes cannot be
// framed, so it is refused before anything is written. Returns nonzero only when every write
// fitted.
int put_item(qdv_buffer *b, uint8_t tag, const void *value, uint32_t len)
{
    return len <= 0xFFFF && qdv_buffer_write_uint8(b, tag) && qdv_buffer_write_lv16(b, value, len);
}

// Frames one server list as tag, u16 length, u16 count and then count fixed 28-byte entries. Each
// entry holds the address bytes from offset 0, zero-filled after the address ends, then the port
// at 20 and the timeout at 24, both little-endian. For count 3 the length field is 2 + 28*3 = 86.
// A count above this index's capacity refuses the whole record.
int put_server_list(qdv_buffer *b, uint8_t tag, const qdv_server_list *list, int index)
{
    const uint16_t cap = qdv_server_list_capacity(index);
    if (list->count > cap)
        return 0;
    const uint32_t len = 2u + QDV_DB_SERVER_ENTRY_LEN * list->count;
    if (!qdv_buffer_write_uint8(b, tag) || !qdv_buffer_write_uint16(b, (uint16_t)len) ||
        !qdv_buffer_write_uint16(b, list->count))
        return 0;
    for (uint16_t i = 0; i < list->count; ++i) {
        const qdv_server_entry &e = list->entries[i];
        uint8_t entry[QDV_DB_SERVER_ENTRY_LEN] = {0};
        // Copies characters up to the first zero or QDV_SERVER_ADDR_MAX. The bytes after that keep
        // their zero fill.
        for (int k = 0; k < QDV_SERVER_ADDR_MAX && e.addr[k]; ++k)
            entry[k] = (uint8_t)e.addr[k];
        for (int k = 0; k < 4; ++k) {
            entry[20 + k] = (uint8_t)(e.port >> (8 * k));
            entry[24 + k] = (uint8_t)(e.timeout_s >> (8 * k));
        }
        if (!qdv_buffer_write_bytes(b, entry, sizeof entry))
            return 0;
    }
    return 1;
}

// Reverses put_server_list. The value must be exactly 2 + 28*count bytes, with count within this
// list index's capacity; for count 2 that is 58 bytes. Anything else refuses the record. The list
// is cleared first, so entries past count stay zero.
bool get_server_list(const uint8_t *v, uint16_t len, int index, qdv_server_list *list)
{
    if (len < 2)
        return false;
    const uint16_t count = qdv_get_be16(v);
    if (count > qdv_server_list_capacity(index) || len != 2u + QDV_DB_SERVER_ENTRY_LEN * count)
        return false;
    memset(list, 0, sizeof *list);
    list->count = count;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t *p = v + 2 + QDV_DB_SERVER_ENTRY_LEN * i;
        qdv_server_entry &e = list->entries[i];
        memcpy(e.addr, p, QDV_SERVER_ADDR_MAX);
        // An address that fills its whole field carries no terminator of its own, so one is added
        // here.
        e.addr[QDV_SERVER_ADDR_MAX] = '\0';
        // Port and timeout are read little-endian, matching put_server_list: bytes 0x50, 0, 0, 0
        // give 80.
        e.port = p[20] | (p[21] << 8) | (p[22] << 16) | ((uint32_t)p[23] << 24);
        e.timeout_s = p[24] | (p[25] << 8) | (p[26] << 16) | ((uint32_t)p[27] << 24);
    }
    return true;
}

/* Copies an item of at most cap bytes; a larger one refuses the record. */
bool get_bytes(const uint8_t *v, uint16_t len, uint8_t *dst, uint32_t cap, uint16_t *out_len)
{
    if (len > cap)
        return false;
    memcpy(dst, v, len);
    *out_len = len;
    return true;
}

/* The account id text: at most 20 characters; a terminating zero that
 * older records stored is not counted. */
bool get_uin_text(const uint8_t *v, uint16_t len, qdv_account_info *acc)
{
    // Example: the bytes '12345' followed by a zero become five characters of text. A zero
    // anywhere else, or more than QDV_UIN_TEXT_MAX characters, refuses the record.
    if (len && v[len - 1] == 0)
        --len;
    if (len > QDV_UIN_TEXT_MAX || memchr(v, 0, len))
        return false;
    memcpy(acc->uin_text, v, len);
    acc->uin_text[len] = '\0';
    acc->uin_text_len = (uint8_t)len;
    return true;
}

// Stores one item into acc by its tag. Tags 1 and 10 must be exactly 8 bytes and tag 11 exactly 1
// byte, and byte items must fit their fields. Tags 6 to 9 map to lists 0 to 3. A repeated tag
// overwrites the earlier value, and returning false makes the caller refuse the whole record.
bool take_item(uint8_t tag, const uint8_t *v, uint16_t len, qdv_account_info *acc)
{
    switch (tag) {
    case 1:
        if (len != 8)
            return false;
        acc->uin = qdv_get_be64(v);
        return true;
    case 2: return get_uin_text(v, len, acc);
    case 3: return get_bytes(v, len, acc->token, QDV_TOKEN_MAX, &acc->token_len);
    case 4: return get_bytes(v, len, acc->sim_reg, QDV_SIM_REG_DATA_MAX, &acc->sim_reg_len);
    case 5: return get_bytes(v, len, acc->key, QDV_KEY_LEN, &acc->key_len);
    case 6:
    case 7:
    case 8:
    case 9: return get_server_list(v, len, tag - 6, &acc->lists[tag - 6]);
    case 10:
        if (len != 8)
            return false;
        acc->ota_requester = qdv_get_be64(v);
        return true;
    case 11:
        if (len != 1)
            return false;
        acc->bound = v[0];
        return true;
    default:
        return true; /* unknown tags are skipped */
    }
}

/* Reads and deciphers the stored record into plain (scratch holds the
 * stored bytes meanwhile): the plain length, or 0 with the reason logged. */
uint32_t load_plain(const uint8_t key[QDV_KEY_LEN], uint8_t scratch[QDV_DB_BUF_MAX], uint8_t plain[QDV_DB_BUF_MAX])
{
    // The read must return at least kStoredMin bytes and no more than the buffer holds; a negative
    // result from the read also fails here.
    const int n = qdv_read_basicinfo(scratch, QDV_DB_BUF_MAX);
    if (n < (int)kStoredMin || n > (int)QDV_DB_BUF_MAX) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicinfo error: bufLen = %d", n);
        return 0;
    }
    // The first two bytes give the cipher length L, which must fit within what was read.
    const uint32_t cipher_len = qdv_get_be16(scratch);
    if (cipher_len + 2 > (uint32_t)n) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicinfo, read length[%d] field failed!", (int)cipher_len);
        return 0;
    }
    // plain_len starts as the room in plain and is read back as the deciphered length. The cipher
    // text must be at least 16 bytes and a multiple of 8: L = 48 passes, while L = 44 is refused
    // before deciphering.
    int plain_len = QDV_DB_BUF_MAX;
    if (cipher_len < 16 || cipher_len % 8 != 0 ||
        !ku_symmetry_decrypt2(scratch + 2, (int)cipher_len, key, plain, &plain_len)) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicinfo, decrypt basic info failed!");
        return 0;
    }
    return (uint32_t)plain_len;
}

} // namespace

extern "C" {

// Writes the header (start magic, version, item count), then tags 1 to 11 in order, then the end
// magic. The lengths recorded in acc are checked against their fields first, so no item reads past
// its array. Returns the number of bytes written, or 0 when any item or list does not fit within
// cap.
uint32_t qdv_basicinfo_encode_plain(const qdv_account_info *acc, uint8_t *buf, uint32_t cap)
{
    if (!acc || acc->uin_text_len > QDV_UIN_TEXT_MAX || acc->token_len > QDV_TOKEN_MAX ||
        acc->sim_reg_len > QDV_SIM_REG_DATA_MAX || acc->key_len > QDV_KEY_LEN) {
        qdv_log(QDV_LOG_ERROR, "basicinfo: an item exceeds its capacity");
        return 0;
    }
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, cap);
    uint8_t u64[8];
    qdv_put_be64(u64, acc->uin);
    uint8_t ota[8];
    qdv_put_be64(ota, acc->ota_requester);
    int ok = qdv_buffer_write_uint32(&b, QDV_DB_MAGIC_START) && qdv_buffer_write_uint16(&b, DB_VERSION) &&
             qdv_buffer_write_uint8(&b, QDV_DB_ITEM_COUNT) && put_item(&b, 1, u64, 8) &&
             put_item(&b, 2, acc->uin_text, acc->uin_text_len) && put_item(&b, 3, acc->token, acc->token_len) &&
             put_item(&b, 4, acc->sim_reg, acc->sim_reg_len) && put_item(&b, 5, acc->key, acc->key_len);
    // Lists go out as tags 6, 7 and so on in list order, each checked against the capacity of its
    // own index.
    for (int i = 0; ok && i < QDV_SERVER_LISTS; ++i)
        ok = put_server_list(&b, (uint8_t)(6 + i), &acc->lists[i], i);
    ok = ok && put_item(&b, 10, ota, 8) && put_item(&b, 11, &acc->bound, 1) &&
         qdv_buffer_write_uint32(&b, QDV_DB_MAGIC_END);
    if (!ok)
        qdv_log(QDV_LOG_ERROR, "basicinfo: record does not fit or a list exceeds its capacity");
    return ok ? b.pos : 0;
}

// Checks the start magic, the version and a nonzero item count, then reads count items and the end
// magic. Any bad item or a wrong end magic refuses the record and leaves acc as it was.
int qdv_basicinfo_decode_plain(const uint8_t *plain, uint32_t len, qdv_account_info *acc)
{
    qdv_buffer r;
    qdv_buffer_init_reader(&r, plain, len);
    uint32_t magic = 0;
    uint16_t version = 0;
    uint8_t count = 0;
    if (!qdv_buffer_read_uint32(&r, &magic) || magic != QDV_DB_MAGIC_START) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicAccountInfo failed: magic_number_s[%d]", (int)magic);
        return 0;
    }
    if (!qdv_buffer_read_uint16(&r, &version) || version != DB_VERSION) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicAccountInfo failed: db_version[%d] != DB_VERSION[%d]", version, DB_VERSION);
        return 0;
    }
    if (!qdv_buffer_read_uint8(&r, &count) || count == 0) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicAccountInfo failed: tlv_count[%u]", (unsigned)count);
        return 0;
    }
    /* Parsed into a copy: a refused record leaves the account untouched. */
    static qdv_account_info parsed;
    memset(&parsed, 0, sizeof parsed);
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t tag;
        uint16_t n;
        const uint8_t *v;
        // A short read ends the item loop early, and the end-magic check below then decides
        // whether the record is accepted.
        if (!qdv_buffer_read_uint8(&r, &tag) || !qdv_buffer_read_uint16(&r, &n) || !qdv_buffer_read_bytes(&r, n, &v))
            break;
        if (!take_item(tag, v, n, &parsed)) {
            qdv_log(QDV_LOG_ERROR, "qdv_read_basicAccountInfo failed: item[%u] len[%u]", tag, n);
            memset(&parsed, 0, sizeof parsed);
            return 0;
        }
    }
    uint32_t end = 0;
    if (!qdv_buffer_read_uint32(&r, &end) || end != QDV_DB_MAGIC_END) {
        qdv_log(QDV_LOG_ERROR, "qdv_read_basicAccountInfo failed: magic_number_e[%d]", (int)end);
        memset(&parsed, 0, sizeof parsed);
        return 0;
    }
    // Only a fully checked record reaches acc. The static copy is then cleared, so no account data
    // lingers in it.
    memcpy(acc, &parsed, sizeof parsed);
    memset(&parsed, 0, sizeof parsed);
    return 1;
}

// The key is wiped as soon as deciphering is done, and the plain record is wiped after parsing.
// g_account_info changes only when both loading and parsing succeed.
int qdv_read_basicAccountInfo(void)
{
    uint8_t key[QDV_KEY_LEN];
    if (!sim_key(key))
        return 0;
    uint8_t scratch[QDV_DB_BUF_MAX], plain[QDV_DB_BUF_MAX];
    const uint32_t n = load_plain(key, scratch, plain);
    memset(key, 0, sizeof key);
    const int ok = n && qdv_basicinfo_decode_plain(plain, n, &g_account_info);
    memset(plain, 0, sizeof plain);
    if (ok)
        qdv_log(QDV_LOG_INFO, "qdv_read_basicinfo succeed");
    return ok;
}

int qdv_write_basicAccountInfo(void)
{
    uint8_t key[QDV_KEY_LEN];
    if (!sim_key(key))
        return 0;
    /* The cipher text differs on every write (random padding): compare the
     * plain records, so that an unchanged account costs no flash write. */
    uint8_t a[QDV_DB_BUF_MAX], b[QDV_DB_BUF_MAX];
    // Here b serves as the scratch buffer and a receives the plain output. A missing or unreadable
    // stored record gives stored_len 0, which never matches a nonzero plain_len, so the account
    // gets written.
    const uint32_t stored_len = load_plain(key, b, a);
    // Encoding reuses b, since the stored cipher bytes in it are no longer needed.
    const uint32_t plain_len = qdv_basicinfo_encode_plain(&g_account_info, b, sizeof b);
    int cipher_len = QDV_DB_BUF_MAX - 2;
    int ok = plain_len != 0;
    const bool unchanged = ok && stored_len == plain_len && memcmp(a, b, plain_len) == 0;
    if (ok && !unchanged) {
        // The cipher text goes after a two-byte slot at the start of a, and its length then fills
        // that slot. This gives the L-then-cipher layout that load_plain expects.
        ok = ku_symmetry_encrypt2(b, (int)plain_len, key, a + 2, &cipher_len);
        qdv_put_be16(a, (uint16_t)cipher_len);
    }
    memset(key, 0, sizeof key);
    memset(b, 0, sizeof b);
    if (!ok || unchanged) {
        memset(a, 0, sizeof a);
        return ok;
    }
    // Flash receives the length prefix plus the cipher text; writing anything short of all n bytes
    // counts as failure.
    const uint32_t n = (uint32_t)cipher_len + 2;
    qdv_log(QDV_LOG_INFO, "write basicinfo before");
    const int cnt = qdv_write_basicinfo(a, n);
    memset(a, 0, sizeof a);
    if (cnt != (int)n) {
        qdv_log(QDV_LOG_ERROR, "writeBasicInfo Failed,cnt[%d],offset[%d]", cnt, (int)n);
        return 0;
    }
    qdv_log(QDV_LOG_INFO, "write basicinfo cnt[%d]", cnt);
    return 1;
}

int qdv_reset_basicAccountInfo(void)
{
    static const char kPlaceholder[] = "hello world";
    const uint32_t n = sizeof kPlaceholder - 1;
    /* The whole area is overwritten: no token or key stays in flash. */
    const int cnt = qdv_erase_basicinfo((const uint8_t *)kPlaceholder, n);
    // The in-memory account is cleared even when the flash write comes up short.
    memset(&g_account_info, 0, sizeof g_account_info);
    if (cnt != (int)n) {
        qdv_log(QDV_LOG_ERROR, "resetBasicInfo failed:cnt[%d]", cnt);
        return 0;
    }
    return 1;
}

// Hands out a pointer into g_account_info, so the text reflects the account only until the account
// is next changed or reset.
int qdv_basicinfo_get_dinbuf(const char **text, uint32_t *len)
{
    if (!text || !len)
        return 0;
    *text = g_account_info.uin_text;
    *len = g_account_info.uin_text_len;
    return 1;
}

}
