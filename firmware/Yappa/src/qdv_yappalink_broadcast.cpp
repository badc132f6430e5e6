/*
 * Recovers a credential block encoded in the lengths of broadcast frames. Each sender address gets
 * a receiver from a small pool, which collects frame lengths by sequence number until a pattern of
 * one-step length changes locks it. Synchronisation pairs then fix a base length, after which each
 * index-range length followed by a data-range length sets one byte of the block. Once bytes 0 and
 * 1 give the block length and every byte below it is present, the block is deciphered,
 * checksummed, passed to the complete handler, and the receiver is wiped.
 */
#include "qdv_yappalink_broadcast.h"

#include <string.h>

#include "hlx_os.h"
#include "qdv_buffer.h"
#include "qdv_log.h"
#include "qdv_records.h"
#include "qdv_sys.h"
#include "qdv_tea.h"

namespace {

// Lengths relative to the base from 20 to 179 carry an index (length - 20), and lengths from 180
// to 435 carry a byte value (length - 180), so values span 0..255.
constexpr int kIndexMin = 20;
constexpr int kDataMin = 180;
constexpr int kDataMax = 435;
constexpr uint32_t kLockMinSamples = 12;
constexpr uint32_t kPairWindow = 20;
constexpr int kSyncIndexMax = 40;

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

qdv_yappa_link_handler g_handler;
// Counts calls to process_broadcast so that timeouts are checked only every QDV_BCAST_CHECK_EVERY
// frames.
uint32_t g_calls;

// While base is still -1 this is len + 1.
int rel(const qdv_bcast_receiver *r, uint16_t len) { return (int)len - r->base; }

// True when a equals b, or is one after or one before it, in 16-bit wrapping arithmetic: a = 0 and
// b = 0xFFFF give d = 1.
bool seq_close(uint16_t a, uint16_t b)
{
    const uint16_t d = (uint16_t)(a - b);
    return d <= 1 || d == 0xFFFF;
}

void free_conflicts(qdv_bcast_receiver *r)
{
    for (qdv_brd_conflict &c : r->conflicts)
        c.index = QDV_BCAST_CONFLICT_FREE;
}

// Writes through a volatile pointer so the compiler keeps the stores even if the memory is freed
// right after.
void wipe(void *p, uint32_t n)
{
    volatile uint8_t *b = static_cast<volatile uint8_t *>(p);
    while (n--)
        *b++ = 0;
}

/* Counts the samples after a that look like synchronisation pairs when a is
 * a data frame carrying 0. */
uint32_t sync_votes(const qdv_bcast_receiver *r, uint32_t i)
{
    const qdv_brd_sample *s = r->samples.items;
    const int a = s[i].len;
    uint32_t votes = 0;
    for (uint32_t k = i; k < i + kPairWindow && k < r->samples.count; ++k) {
        const int c = s[k - 1].len - a + kDataMin;
        const int b = s[k].len;
        if (c < kIndexMin || c >= kDataMin || b - a + kDataMin < kDataMin || b - a + kDataMin > kDataMax ||
            c >= kSyncIndexMax)
            continue;
        const int d = b - a;
        if (d == 99 || d == 111 || d == 113 || d == 0)
            ++votes;
    }
    return votes;
}

/* The whole block is there: every index below its length. */
bool complete(const qdv_bcast_receiver *r, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i)
        if (!r->counts[i])
            return false;
    return true;
}

// A 12-bit length from the low nibble of byte 0 and all of byte 1: 0x12 and 0x34 give 0x234 = 564.
// The high nibble of byte 0 holds the version.
uint32_t block_len(const qdv_bcast_receiver *r) { return ((uint32_t)(r->values[0] & 0x0F) << 8) | r->values[1]; }

void deliver(qdv_bcast_receiver *r, uint8_t *block, const uint8_t *bssid)
{
    qdv_g_smart_link_port = qdv_get_be16(block + QDV_BCAST_PORT_AT);
    const uint8_t *addr = block + QDV_BCAST_ADDR_AT;
    uint32_t n = 0;
    // The address text ends at the first zero or after QDV_BCAST_ADDR_LEN bytes.
    while (n < QDV_BCAST_ADDR_LEN && addr[n])
        ++n;
    memset(qdv_g_smart_link_ip, 0, sizeof qdv_g_smart_link_ip);
    memcpy(qdv_g_smart_link_ip, addr, n);
    // The handler receives the block with the BSSID written into it.
    memcpy(block + QDV_BCAST_BSSID_AT, bssid, 6);
    qdv_yappa_link_complete(block);
    // Resetting also clears active, so the receiver becomes free for reuse.
    qdv_yappalink_broad_reset_receiver(r);
}

} // namespace

extern "C" {

qdv_bcast_receiver *g_BCastRecvList[QDV_BCAST_RECEIVERS];

/* A deployment value; provisioning phones carry the same key. */
const uint8_t g_szSmartLinKey[16] = {'y', 'a', 'p', 'p', 'a', '-', 'l', 'i', 'n', 'k', '-', 'k', 'e', 'y', '1', '6'};

void qdv_yappalink_set_complete_handler(qdv_yappa_link_handler handler) { g_handler = handler; }

void qdv_yappa_link_complete(const uint8_t *block)
{
    if (g_handler)
        g_handler(block);
}

uint32_t get_tick_count(void) { return hlx_os_get_time(); }

// The first QDV_BCAST_CLEAR_LEN bytes are copied as they are, and each later 8-byte block is
// TEA-deciphered and XORed with the previous cipher block (zeros for the first). The result is 1
// only when the last 4 bytes, read big-endian, equal the sum of the deciphered bytes before them.
int decrypt_tea(const uint8_t *key, const uint8_t *input, uint32_t length, uint8_t *output)
{
    // The enciphered part must be whole blocks, at least one, within QDV_BCAST_BLOCK bytes.
    if (length > QDV_BCAST_BLOCK || length < QDV_BCAST_CLEAR_LEN + 8 || (length - QDV_BCAST_CLEAR_LEN) % 8)
        return 0;
    memcpy(output, input, QDV_BCAST_CLEAR_LEN);
    uint8_t prev[8] = {0};
    for (uint32_t at = QDV_BCAST_CLEAR_LEN; at < length; at += 8) {
        TeaDecryptECB(input + at, key, output + at);
        for (int k = 0; k < 8; ++k)
            output[at + k] ^= prev[k];
        memcpy(prev, input + at, 8);
    }
    uint32_t sum = 0;
    for (uint32_t i = QDV_BCAST_CLEAR_LEN; i + 4 < length; ++i)
        sum += output[i];
    return qdv_get_be32(output + length - 4) == sum;
}

void qdv_yappalink_broad_init_receivers(void)
{
    for (qdv_bcast_receiver *&r : g_BCastRecvList) {
        // Collected bytes are wiped before the memory is released.
        if (r)
            wipe(r, sizeof *r);
        qdv_free(r);
        r = nullptr;
    }
    g_calls = 0;
}

void qdv_yappalink_broad_reset_receiver(qdv_bcast_receiver *r)
{
    /* The collected bytes are the enciphered credentials: cleared, not left. */
    wipe(r, sizeof *r);
    // A base of -1 marks that the base length is not yet known.
    r->base = -1;
    // The wipe cleared active, locked, counts and distinct; samples then restart in the receiver's
    // own storage at the smaller unlocked capacity.
    r->samples.items = r->storage;
    r->samples.capacity = QDV_BCAST_SAMPLES_UNLOCKED;
    free_conflicts(r);
}

// Every receiver starts over, since samples collected before the hop no longer line up.
void qdv_yappalink_broad_notify_hop(void)
{
    for (qdv_bcast_receiver *r : g_BCastRecvList)
        if (r)
            qdv_yappalink_broad_reset_receiver(r);
}

// A receiver already active for this source is returned as it is. Otherwise the first inactive
// receiver is taken, or a new one is allocated into the first empty slot. The result is null when
// every slot holds an active receiver or allocation fails.
qdv_bcast_receiver *qdv_yappalink_broad_query_receiver(const uint8_t *source)
{
    qdv_bcast_receiver *reuse = nullptr;
    int empty = -1;
    for (int i = 0; i < QDV_BCAST_RECEIVERS; ++i) {
        qdv_bcast_receiver *r = g_BCastRecvList[i];
        if (!r) {
            empty = i;
            break;
        }
        if (r->active && memcmp(r->source, source, 6) == 0)
            return r;
        if (!r->active && !reuse)
            reuse = r;
    }
    if (!reuse && empty >= 0) {
        reuse = static_cast<qdv_bcast_receiver *>(qdv_malloc(sizeof(qdv_bcast_receiver)));
        if (!reuse) {
            qdv_log(QDV_LOG_ERROR, "yappalink, no memory for a receiver");
            return nullptr;
        }
        g_BCastRecvList[empty] = reuse;
    }
    if (!reuse)
        return nullptr;
    qdv_yappalink_broad_reset_receiver(reuse);
    reuse->active = 1;
    memcpy(reuse->source, source, 6);
    return reuse;
}

void qdv_yappalink_broad_check_recv_timeout(void)
{
    const uint32_t now = get_tick_count();
    for (qdv_bcast_receiver *r : g_BCastRecvList) {
        if (!r || !r->has_tick)
            continue;
        const uint32_t limit = r->locked ? QDV_BCAST_TIMEOUT_LOCKED : QDV_BCAST_TIMEOUT_UNLOCKED;
        // Unsigned subtraction keeps the elapsed time right across a tick counter wrap.
        if (now - r->last_tick > limit)
            qdv_yappalink_broad_reset_receiver(r);
    }
}

// Votes on the byte at index. A first sighting counts toward distinct, a repeat of the stored
// value confirms it and cancels pending conflicts, and a differing value is parked in a conflict
// slot. Seen a second time, the parked value replaces the stored one with count 2. When no
// conflict slot is free, the differing value is dropped.
void qdv_yappalink_broad_add_indexdata(qdv_bcast_receiver *r, uint8_t index, uint8_t value)
{
    if (index >= QDV_BCAST_SLOTS)
        return;
    if (!r->counts[index]) {
        ++r->distinct;
        r->values[index] = value;
        r->counts[index] = 1;
        return;
    }
    if (r->values[index] == value) {
        for (qdv_brd_conflict &c : r->conflicts)
            if (c.index == index)
                c.index = QDV_BCAST_CONFLICT_FREE;
        if (r->counts[index] < 255)
            ++r->counts[index];
        return;
    }
    for (qdv_brd_conflict &c : r->conflicts) {
        if (c.index == index && c.value == value) {
            r->values[index] = value;
            r->counts[index] = 2;
            c.index = QDV_BCAST_CONFLICT_FREE;
            return;
        }
    }
    for (qdv_brd_conflict &c : r->conflicts) {
        if (c.index == QDV_BCAST_CONFLICT_FREE) {
            c.index = index;
            c.value = value;
            return;
        }
    }
}

int qdv_yappalink_broad_is_index_range(const qdv_bcast_receiver *r, uint16_t len)
{
    const int v = rel(r, len);
    return v >= kIndexMin && v < kDataMin;
}

int qdv_yappalink_broad_is_data_range(const qdv_bcast_receiver *r, uint16_t len)
{
    const int v = rel(r, len);
    return v >= kDataMin && v <= kDataMax;
}

// Tries the sample at pos first as an index frame followed by a data frame, then as a data frame
// preceded by an index frame. Both frames must be adjacent in sequence number.
int qdv_yappalink_broad_calc_onedata(qdv_bcast_receiver *r, uint32_t pos)
{
    const qdv_brd_sample *s = r->samples.items;
    const uint32_t n = r->samples.count;
    if (pos >= n)
        return QDV_BCAST_NOTHING;
    if (qdv_yappalink_broad_is_index_range(r, s[pos].len) && pos + 1 < n &&
        qdv_yappalink_broad_is_data_range(r, s[pos + 1].len) && seq_close(s[pos + 1].seq, s[pos].seq)) {
        qdv_yappalink_broad_add_indexdata(r, (uint8_t)(rel(r, s[pos].len) - kIndexMin),
                                          (uint8_t)(rel(r, s[pos + 1].len) - kDataMin));
        return QDV_BCAST_BYTE_ADDED;
    }
    if (qdv_yappalink_broad_is_data_range(r, s[pos].len) && pos > 0 &&
        qdv_yappalink_broad_is_index_range(r, s[pos - 1].len) && seq_close(s[pos].seq, s[pos - 1].seq)) {
        qdv_yappalink_broad_add_indexdata(r, (uint8_t)(rel(r, s[pos - 1].len) - kIndexMin),
                                          (uint8_t)(rel(r, s[pos].len) - kDataMin));
        return QDV_BCAST_BYTE_ADDED;
    }
    return QDV_BCAST_NOTHING;
}

// After the base is found, every collected sample is rescanned; a matched pair advances by 2 so
// that neither frame is used twice.
void qdv_yappalink_broad_first_calc_all_data(qdv_bcast_receiver *r)
{
    const qdv_brd_sample *s = r->samples.items;
    for (uint32_t i = 0; i + 1 < r->samples.count;) {
        if (qdv_yappalink_broad_is_index_range(r, s[i].len) && qdv_yappalink_broad_is_data_range(r, s[i + 1].len) &&
            seq_close(s[i + 1].seq, s[i].seq)) {
            qdv_yappalink_broad_add_indexdata(r, (uint8_t)(rel(r, s[i].len) - kIndexMin),
                                              (uint8_t)(rel(r, s[i + 1].len) - kDataMin));
            i += 2;
        } else {
            ++i;
        }
    }
}

int qdv_yappalink_broad_calc_const_ex(qdv_bcast_receiver *r, uint32_t pos)
{
    return r->samples.items[pos].len >= kDataMin && sync_votes(r, pos) > 2;
}

int qdv_yappalink_broad_calc_const(qdv_bcast_receiver *r)
{
    for (uint32_t i = 1; i < r->samples.count; ++i) {
        if (!qdv_yappalink_broad_calc_const_ex(r, i))
            continue;
        // The base is chosen so that this sample reads as value 0: a length of 280 gives base 100.
        r->base = (int16_t)(r->samples.items[i].len - kDataMin);
        free_conflicts(r);
        qdv_yappalink_broad_first_calc_all_data(r);
        return QDV_BCAST_BASE_FOUND;
    }
    return QDV_BCAST_NOTHING;
}

int qdv_yappalink_braod_attempt_decode(qdv_bcast_receiver *r, const uint8_t *bssid)
{
    if (!r->counts[0] || !r->counts[1])
        return QDV_BCAST_NOTHING;
    const uint32_t len = block_len(r);
    // A length above QDV_BCAST_SLOTS or a wrong version cannot be fixed by later frames.
    if (len > QDV_BCAST_SLOTS || (r->values[0] >> 4) != QDV_BCAST_VERSION) {
        /* Such a block can never complete: give the receiver back at once. */
        qdv_yappalink_broad_reset_receiver(r);
        return QDV_BCAST_DECODE_FAILED;
    }
    // distinct is checked first as a cheap bound before the full scan.
    if (r->distinct < len || !complete(r, len))
        return QDV_BCAST_NOTHING;
    uint8_t block[QDV_BCAST_BLOCK];
    memset(block, 0, sizeof block);
    const bool ok = decrypt_tea(g_szSmartLinKey, r->values, len, block) != 0;
    if (ok)
        deliver(r, block, bssid);
    else
        qdv_yappalink_broad_reset_receiver(r);
    // The deciphered block is wiped whether or not decoding succeeded.
    wipe(block, sizeof block);
    return ok ? QDV_BCAST_COMPLETE : QDV_BCAST_DECODE_FAILED;
}

int qdv_yappalink_broad_lock(const qdv_bcast_receiver *r)
{
    const uint32_t n = r->samples.count;
    if (n < kLockMinSamples)
        return 0;
    uint32_t steps = 0;
    // Counts samples whose length differs by exactly 1 from the sample two places later.
    for (uint32_t i = 0; i + 2 < n; ++i) {
        const int d = (int)r->samples.items[i].len - (int)r->samples.items[i + 2].len;
        steps += d == 1 || d == -1;
    }
    // From 20 samples on, a quarter must step (24 samples need 6); from 12 to 19, five steps are
    // needed.
    return n >= 20 ? steps >= n / 4 : steps >= 5;
}

int qdv_brd_push_no_sort(qdv_brd_list *list, uint16_t seq, uint16_t len)
{
    // Lengths below 20 can carry neither an index nor a byte and are refused with -1.
    if (len < kIndexMin)
        return -1;
    for (uint32_t i = 0; i < list->count; ++i) {
        // A repeated sequence number overwrites its length in place, so retransmissions add no
        // sample.
        if (list->items[i].seq == seq) {
            list->items[i].len = len;
            return (int)i;
        }
    }
    // A full list drops its oldest sample by shifting the rest down.
    if (list->count >= list->capacity) {
        memmove(list->items, list->items + 1, (list->capacity - 1) * sizeof(qdv_brd_sample));
        list->count = list->capacity - 1;
    }
    list->items[list->count] = qdv_brd_sample{seq, len};
    return (int)list->count++;
}

int qdv_yappalink_broad_analyze_data(qdv_bcast_receiver *r, const uint8_t *frame, uint16_t seq, uint16_t len)
{
    r->last_tick = get_tick_count();
    r->has_tick = 1;
    const int pos = qdv_brd_push_no_sort(&r->samples, seq, len);
    // Until locked, frames are only collected; the call that locks returns QDV_BCAST_LOCKED
    // without decoding.
    if (!r->locked) {
        if (pos < 0 || !qdv_yappalink_broad_lock(r))
            return QDV_BCAST_NOTHING;
        r->locked = 1;
        r->samples.capacity = QDV_BCAST_SAMPLES;
        return QDV_BCAST_LOCKED;
    }
    if (pos < 0)
        return QDV_BCAST_NOTHING;
    // Until the base is known, each frame triggers a new search for it; afterwards, only the new
    // sample is decoded.
    const int result = r->base < 0 ? qdv_yappalink_broad_calc_const(r) : qdv_yappalink_broad_calc_onedata(r, (uint32_t)pos);
    // Decoding is also tried right after the base is found, since the rescan may already have
    // filled the block.
    if (r->base >= 0 && r->distinct && result != QDV_BCAST_NOTHING) {
        const int decoded = qdv_yappalink_braod_attempt_decode(r, frame + 2);
        if (decoded != QDV_BCAST_NOTHING)
            return decoded;
    }
    return result;
}

int qdv_yappalink_process_broadcast(const uint8_t *frame, uint32_t length)
{
    // Frames whose bytes 14..19 are not all 0xFF are ignored.
    if (!frame || memcmp(frame + 14, kBroadcast, 6) != 0)
        return QDV_BCAST_NOT_BROADCAST;
    if (++g_calls % QDV_BCAST_CHECK_EVERY == 0)
        qdv_yappalink_broad_check_recv_timeout();
    // The sender address at bytes 8..13 selects the receiver.
    qdv_bcast_receiver *r = qdv_yappalink_broad_query_receiver(frame + 8);
    if (!r)
        return QDV_BCAST_NOTHING;
    // Little-endian sequence number from bytes 20 and 21.
    const uint16_t seq = (uint16_t)(frame[20] | frame[21] << 8);
    // Lengths above 65535 are clamped to fit the 16-bit samples.
    return qdv_yappalink_broad_analyze_data(r, frame, seq, length > 0xFFFF ? 0xFFFF : (uint16_t)length);
}

}
