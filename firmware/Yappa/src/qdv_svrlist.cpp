/* The server-list push. The lists are decoded into a copy; the account's
 * lists change, and are stored, only when the whole push is well formed, so
 * a damaged push never empties the lists the device connects with. */
#include <string.h>

#include "qdv_basic_info.h"
#include "qdv_buffer.h"
#include "qdv_csprocessor.h"
#include "qdv_log.h"

namespace {

// Byte layout: STX at 0, big-endian total length at 1..4, version at 5..6, command at 7..8,
// sequence at 9..12.
constexpr uint32_t kHeadLen = 13;   /* STX, length, version, command, sequence */
constexpr uint32_t kMinPacket = 13; /* a longer body is needed to hold the ETX and a result */
// Group tags of the body: 0x100 carries the reconnect times, and 0x101..0x104 each carry one
// server list through list_of_group; inside a list group, only entries tagged 0x105 are addresses.
constexpr uint16_t kGroupTimes = 0x100;
constexpr uint16_t kEntryAddress = 0x105;
constexpr uint32_t kTimesLen = 12;
// Entry timeouts are clamped to 5..20 seconds.
constexpr uint32_t kTimeoutMin = 5;
constexpr uint32_t kTimeoutMax = 20;

// Maps a group tag to its slot in the lists array, or -1 when the tag holds no server list.
int list_of_group(uint16_t tag)
{
    switch (tag) {
    case 0x101: return QDV_LIST_NET_TYPE1;
    case 0x102: return QDV_LIST_NET_TYPE2;
    case 0x103: return QDV_LIST_FOURTH;
    case 0x104: return QDV_LIST_THIRD;
    default: return -1;
    }
}

// Entry layout: u16 address length, the address bytes, u32 port, u32 timeout. A short entry fails
// in the reads.
bool decode_address(qdv_buffer *e, qdv_server_list *list, int index)
{
    uint16_t n;
    const uint8_t *text;
    uint32_t port, timeout;
    if (!qdv_buffer_read_uint16(e, &n) || !qdv_buffer_read_bytes(e, n, &text) || !qdv_buffer_read_uint32(e, &port) ||
        !qdv_buffer_read_uint32(e, &timeout)) {
        qdv_log(QDV_LOG_ERROR, "svr_list Invalid entry len");
        return false;
    }
    // Rejects an empty or over-long address, a zero byte inside the text, and a port of 0 or above
    // 65535; any of these fails the whole push.
    if (n == 0 || n > QDV_SERVER_ADDR_MAX || memchr(text, 0, n) || port == 0 || port > 0xFFFF) {
        qdv_log(QDV_LOG_ERROR, "svr_list Invalid addr len[%d] port[%u]", (int)n, (unsigned)port);
        return false;
    }
    // Entries past the list's capacity are still validated but not kept.
    if (list->count >= qdv_server_list_capacity(index))
        return true; /* a full list drops further entries */
    qdv_server_entry &out = list->entries[list->count++];
    memset(&out, 0, sizeof out);
    memcpy(out.addr, text, n);
    out.port = port;
    // Example: 2 becomes 5, 30 becomes 20, and 10 stays 10.
    out.timeout_s = timeout < kTimeoutMin ? kTimeoutMin : timeout > kTimeoutMax ? kTimeoutMax : timeout;
    return true;
}

// A u32 entry count followed by that many type/length/value entries. Entries of another type are
// skipped with a warning, while a truncated or bad entry fails the push.
bool decode_group_list(qdv_buffer *g, qdv_server_list *list, int index)
{
    uint32_t count;
    if (!qdv_buffer_read_uint32(g, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t type, len;
        const uint8_t *value;
        if (!qdv_buffer_read_uint16(g, &type) || !qdv_buffer_read_uint16(g, &len))
            return false;
        // Checked before the read, so a length running past the group is refused rather than read.
        if (len > qdv_buffer_left(g)) {
            qdv_log(QDV_LOG_ERROR, "svr_list Invalid len[%d]>BufByte[%d]", len, (int)qdv_buffer_left(g));
            return false;
        }
        qdv_buffer_read_bytes(g, len, &value);
        if (type != kEntryAddress) {
            qdv_log(QDV_LOG_WARN, "svr_list Invalid ip type[0x%03X]", type);
            continue;
        }
        qdv_buffer e;
        qdv_buffer_init_reader(&e, value, len);
        if (!decode_address(&e, list, index))
            return false;
    }
    return true;
}

// The times group is only checked for its 12 bytes and logged; nothing of it is stored.
bool decode_times(const uint8_t *value, uint16_t len)
{
    if (len < kTimesLen) {
        qdv_log(QDV_LOG_ERROR, "svr_list short group[0x%03X] len[%d]", kGroupTimes, len);
        return false;
    }
    qdv_log(QDV_LOG_INFO, "svr_list uReconnect[%u],uTime[%u],uSec[%u]", (unsigned)qdv_get_be32(value),
            (unsigned)qdv_get_be32(value + 4), (unsigned)qdv_get_be32(value + 8));
    return true;
}

// The body starts with a result byte that must be 0, followed by tag/length groups up to the end.
bool decode_lists(qdv_buffer *b, qdv_server_list lists[QDV_SERVER_LISTS])
{
    uint8_t result;
    if (!qdv_buffer_read_uint8(b, &result))
        return false;
    if (result != 0) {
        qdv_log(QDV_LOG_ERROR, "svr_list Invalid cResult[%d]", result);
        return false;
    }
    // The scratch lists are cleared first, so a list whose group is absent from the push ends up
    // empty, and a repeated group tag appends to the same list.
    memset(lists, 0, sizeof(qdv_server_list) * QDV_SERVER_LISTS);
    while (qdv_buffer_left(b)) {
        uint16_t tag, len;
        const uint8_t *value;
        if (!qdv_buffer_read_uint16(b, &tag) || !qdv_buffer_read_uint16(b, &len)) {
            qdv_log(QDV_LOG_ERROR, "svr_list truncated group head");
            return false;
        }
        if (len > qdv_buffer_left(b)) {
            qdv_log(QDV_LOG_ERROR, "svr_list Invalid wLen[%d]>BufByte[%d]", len, (int)qdv_buffer_left(b));
            return false;
        }
        qdv_buffer_read_bytes(b, len, &value);
        const int index = list_of_group(tag);
        if (tag == kGroupTimes) {
            if (!decode_times(value, len))
                return false;
        } else if (index >= 0) {
            qdv_buffer g;
            qdv_buffer_init_reader(&g, value, len);
            if (!decode_group_list(&g, &lists[index], index))
                return false;
        } else {
            // Unknown tags are skipped, not fatal.
            qdv_log(QDV_LOG_WARN, "svrlist Invalid TLV type[0x%03X]", tag);
        }
    }
    return true;
}

/* The frame around the list body; the body's view through b. */
bool open_frame(const uint8_t *body, uint32_t len, qdv_buffer *b)
{
    // The body must be longer than the 13-byte head.
    if (len <= kMinPacket) {
        qdv_log(QDV_LOG_ERROR, "decode push svr list err:busiBuflen[%u]<MinPacklen[%u]", (unsigned)len, (unsigned)kMinPacket);
        return false;
    }
    // The declared total may be shorter than len but never longer, so trailing bytes beyond total
    // are ignored.
    const uint32_t total = qdv_get_be32(body + 1);
    if (total > len || total <= kMinPacket) {
        qdv_log(QDV_LOG_ERROR, "decode push svr list err:busiBuflen[%u]<uPacklen[%u]", (unsigned)len, (unsigned)total);
        return false;
    }
    // STX must be 2 at offset 0 and ETX must be 3 at total - 1.
    if (body[0] != 2 || body[total - 1] != 3) {
        qdv_log(QDV_LOG_ERROR, "decode push svr list Stx Etx [%d,%d]", body[0], body[total - 1]);
        return false;
    }
    qdv_log(QDV_LOG_INFO, "decode push svr list Ver[%d],Cmd[%d],Seq[%d]", qdv_get_be16(body + 5),
            qdv_get_be16(body + 7), (int)qdv_get_be32(body + 9));
    // The view runs from just after the head to just before the ETX: with total 20, it covers
    // bytes 13..18.
    qdv_buffer_init_reader(b, body + kHeadLen, total - kHeadLen - 1);
    return true;
}

} // namespace

extern "C" int qdv_svrlist_on_push(const uint8_t *body, uint32_t len)
{
    if (!body || !len) {
        qdv_log(QDV_LOG_ERROR, "receive svr list push param err");
        return 0;
    }
    qdv_buffer b;
    // Static scratch space, so that g_account_info stays untouched until the whole push has
    // decoded.
    static qdv_server_list lists[QDV_SERVER_LISTS];
    if (!open_frame(body, len, &b) || !decode_lists(&b, lists))
        return 0;
    // Only a fully decoded push reaches this copy, which is then stored to flash before the push
    // is answered.
    memcpy(g_account_info.lists, lists, sizeof lists);
    qdv_write_basicAccountInfo();
    // The response request is built from the received push's own bytes.
    qdv_cs_request rq = {"ConfigPushSvc.PushResp", body, len, 1, 0};
    qdv_csprocessor_sendData(&rq, 0, nullptr, nullptr);
    return 1;
}
