/*
 * Collects usage items in a fixed table guarded by a lazily created mutex, merging repeats of the
 * same name and code into a count. It uploads them as DeviceReport.Upload requests through the
 * request processor. An online event starts a timer whose callback sends the table, and adding to
 * a full table tries a send first. Sending takes a snapshot and empties the table under the lock,
 * then encodes and sends outside it, in packets of up to QDV_REPORT_PER_PACKET items built from
 * tag, length and value fields.
 */
#include "qdv_datareport.h"

#include <string.h>

#include "qdv_buffer.h"
#include "qdv_csprocessor.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_records.h"
#include "qdv_state.h"
#include "qdv_sys.h"
#include "qdv_timer.h"

namespace {

const char kSvcUpload[] = "DeviceReport.Upload";
const char kSdkName[] = "RTOSSDK";

qdv_report_entry g_qdv_report[QDV_REPORT_ITEMS_MAX];
uint32_t g_count;
qdv_mutex *g_lock;
int g_timer = QDV_TIMER_NONE;

void lock()
{
    // The mutex is made on first use, so locking needs no separate setup.
    // qdv_report_forget_platform nulls it, so the next call makes a new one.
    if (!g_lock)
        g_lock = qdv_mutex_create();
    qdv_mutex_lock(g_lock);
}

void unlock() { qdv_mutex_unlock(g_lock); }

bool field(qdv_buffer *b, uint8_t tag, const void *v, uint32_t n)
{
    // Each field is a tag, a one-byte length and the value.
    return qdv_buffer_write_uint8(b, tag) && qdv_buffer_write_uint8(b, (uint8_t)n) && qdv_buffer_write_bytes(b, v, n);
}

bool field32(qdv_buffer *b, uint8_t tag, uint32_t v)
{
    uint8_t be[4];
    qdv_put_be32(be, v);
    return field(b, tag, be, 4);
}

bool field64(qdv_buffer *b, uint8_t tag, uint64_t v)
{
    uint8_t be[8];
    qdv_put_be64(be, v);
    return field(b, tag, be, 8);
}

bool encode_item(qdv_buffer *b, const qdv_report_entry &e)
{
    // Each item opens with byte 10, followed by fields tagged 1 to 6, 8, 9 and 10. A write that
    // does not fit stops the chain and fails the item.
    return qdv_buffer_write_uint8(b, 10) && field32(b, 1, 0x20029C2C) && field32(b, 2, g_hardwareInfo.product_id) &&
           field64(b, 3, g_account_info.uin) && field64(b, 4, e.uin) && field32(b, 5, e.entrance) &&
           field(b, 6, kSdkName, sizeof kSdkName - 1) && field32(b, 8, e.code) && field32(b, 9, e.count) &&
           field(b, 10, e.name, (uint32_t)strlen(e.name));
}

void on_reply(uint16_t, uint16_t, const uint8_t *, uint32_t, void *) { qdv_log(QDV_LOG_INFO, "report, recv reply!"); }
void on_timeout(uint16_t, uint16_t, void *) { qdv_log(QDV_LOG_WARN, "report, reply timeout!"); }

void on_timer(void *)
{
    qdv_log(QDV_LOG_INFO, "report, on timer");
    qdv_report_send();
}

} // namespace

extern "C" {

void qdv_report_init(void)
{
    lock();
    g_count = 0;
    unlock();
    g_timer = qdv_timer_create(on_timer, nullptr);
}

uint32_t qdv_report_encode(const qdv_report_entry *items, uint32_t count, uint8_t *buf, uint32_t cap)
{
    if (count > QDV_REPORT_PER_PACKET)
        return 0;
    qdv_buffer b;
    // The packet never exceeds QDV_REPORT_PACKET_MAX, even when the caller's array is larger.
    qdv_buffer_init_writer(&b, buf, cap < QDV_REPORT_PACKET_MAX ? cap : (uint32_t)QDV_REPORT_PACKET_MAX);
    // The packet head is bytes 2 and 1, then the item count. Any failure returns 0; otherwise the
    // result is the number of bytes written.
    if (!qdv_buffer_write_uint8(&b, 2) || !qdv_buffer_write_uint8(&b, 1) || !qdv_buffer_write_uint8(&b, (uint8_t)count))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!encode_item(&b, items[i]))
            return 0;
    return b.pos;
}

int qdv_report_send(void)
{
    // While offline, the items stay in the table for a later send.
    if (!qdv_state_is_online())
        return 0;
    static qdv_report_entry items[QDV_REPORT_ITEMS_MAX];
    lock();
    const uint32_t count = g_count;
    memcpy(items, g_qdv_report, sizeof items);
    // Items in the snapshot leave the table whatever the sends below achieve, and new items may be
    // added while they go out.
    g_count = 0;
    unlock();
    int sent = 1;
    // A count of twice QDV_REPORT_PER_PACKET plus one gives three packets, the last holding one
    // item.
    for (uint32_t at = 0; at < count; at += QDV_REPORT_PER_PACKET) {
        const uint32_t n = count - at < QDV_REPORT_PER_PACKET ? count - at : (uint32_t)QDV_REPORT_PER_PACKET;
        static uint8_t pkt[QDV_REPORT_PACKET_MAX];
        const uint32_t len = qdv_report_encode(items + at, n, pkt, sizeof pkt);
        const qdv_cs_request rq = {kSvcUpload, pkt, len, 0, 0};
        const qdv_reply_record reply = {on_reply, on_timeout, nullptr};
        // A length of 0 means the encode failed, so that packet is not sent and counts as a
        // failure.
        const bool ok = len && qdv_csprocessor_sendData(&rq, 0, &reply, nullptr);
        qdv_log(ok ? QDV_LOG_INFO : QDV_LOG_ERROR, ok ? "report, send succ" : "report, send failed");
        // The result is 1 only when every packet went out; with no items it stays 1.
        sent &= ok ? 1 : 0;
    }
    return sent;
}

int qdv_report_item(const char *name, uint32_t code) { return qdv_report_item_withentrance(name, 0, 0, code); }

int qdv_report_item_withuin(const char *name, uint64_t uin, uint32_t code)
{
    return qdv_report_item_withentrance(name, uin, 0, code);
}

int qdv_report_item_withentrance(const char *name, uint64_t uin, uint32_t entrance, uint32_t code)
{
    if (!name)
        return 0;
    lock();
    // The lock is released before sending because qdv_report_send takes it itself.
    const bool full = g_count >= QDV_REPORT_ITEMS_MAX;
    unlock();
    // When the send does not run, for example offline, the table stays full and the item below is
    // refused with 0.
    if (full)
        qdv_report_send();
    lock();
    int counted = 0;
    for (uint32_t i = 0; i < g_count && !counted; ++i) {
        qdv_report_entry &e = g_qdv_report[i];
        // A repeat of name and code only raises the count. Its uin and entrance are not compared,
        // and the first entry's values are kept.
        if (e.code == code && strncmp(e.name, name, QDV_REPORT_NAME_MAX) == 0) {
            ++e.count;
            counted = 1;
        }
    }
    if (!counted && g_count < QDV_REPORT_ITEMS_MAX) {
        qdv_report_entry &e = g_qdv_report[g_count++];
        memset(&e, 0, sizeof e);
        strncpy(e.name, name, QDV_REPORT_NAME_MAX);
        e.uin = (uint32_t)uin; /* the item's id is 32 bits wide, kept in a u64 */
        e.entrance = entrance;
        e.code = code;
        e.count = 1;
        counted = 1;
    }
    unlock();
    return counted;
}

uint32_t qdv_report_count(void)
{
    lock();
    const uint32_t n = g_count;
    unlock();
    return n;
}

int qdv_report_get(uint32_t i, qdv_report_entry *out)
{
    lock();
    const bool ok = i < g_count;
    if (ok)
        *out = g_qdv_report[i];
    unlock();
    return ok;
}

void qdv_report_forget_platform(void) { g_lock = nullptr; }

void qdv_report_handle_notify(int event)
{
    if (event != QDV_EVENT_ONLINE)
        return;
    qdv_log(QDV_LOG_INFO, "report, next intervel[%ds]", QDV_REPORT_INTERVAL_S);
    // Each online event restarts the timer with the interval in milliseconds, and on_timer then
    // sends the table.
    qdv_timer_start(g_timer, QDV_REPORT_INTERVAL_S * 1000u, 1);
}

}
