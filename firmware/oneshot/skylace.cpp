/*
 * skylace: packet-length provisioning receiver.
 *
 * Contract: every frame is untrusted. The receiver reads at most the first 24
 * bytes of a frame (checked against the length given), keeps all state in the
 * caller's context, allocates nothing and writes only inside the context.
 *
 * Protocol, in lengths relative to an offset learnt from the guide field:
 *   guide     L, L+1, L+2, L+3 (raw lengths; locks the sender, offset = L-1)
 *   magic     (i << 4) | nibble i of total length and SSID CRC,   i = 0..3
 *   prefix    ((4 + i) << 4) | nibble i of password length and its CRC
 *   sequence  0x80 | crc7, 0x80 | index, then 0x100 | byte for up to 4 bytes
 * The data is password, random byte, SSID; sequence n carries bytes 4n..4n+3.
 *
 * Build switches: SKYLACE_WITH_AES (password decryption, AES-128-CBC with the
 * key as IV), SKYLACE_WITH_LOG (log output through the configuration's
 * printf-style function; without it no log call is compiled in).
 */
#include "skylace.h"

#ifdef SKYLACE_WITH_AES
#include "aes_matrix.h"
#endif

#define SKYLACE_VERSION_NUMBER "1.0.0"
#define SKYLACE_BUILD_NUMBER "1"

#if defined(__clang__)
#define SKYLACE_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define SKYLACE_COMPILER "gcc " __VERSION__
#else
#define SKYLACE_COMPILER "unknown compiler"
#endif

#if defined(__ARM_ARCH_7M__)
#define SKYLACE_PROCESSOR "cortex-m3"
#elif defined(__arm__)
#define SKYLACE_PROCESSOR "arm"
#elif defined(__x86_64__)
#define SKYLACE_PROCESSOR "x86-64"
#elif defined(__aarch64__)
#define SKYLACE_PROCESSOR "aarch64"
#else
#define SKYLACE_PROCESSOR "unknown processor"
#endif

#ifdef SKYLACE_WITH_LOG
#define SKY_LOG(ctx, ...)                                                    \
    do {                                                                     \
        if ((ctx)->config->log_printf != nullptr) {                          \
            (ctx)->config->log_printf(__VA_ARGS__);                          \
        }                                                                    \
    } while (0)
#else
#define SKY_LOG(ctx, ...) \
    do {                  \
    } while (0)
#endif

namespace {

constexpr uint32_t kMinFrameLength = 24;
constexpr uint32_t kRawLengthLimit = 256;
constexpr uint8_t kRunLock = 3;
constexpr uint32_t kAllPieces = 0xFu;
constexpr uint8_t kSeqHeaderBytes = 2;
constexpr uint8_t kSeqMaxBytes = 6;

/* Dallas/Maxim CRC-8: reflected polynomial 0x8C, initial value 0. */
struct Crc8Table {
    uint8_t entry[256];
};

constexpr Crc8Table make_crc8_table()
{
    Crc8Table t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? static_cast<uint8_t>((c >> 1) ^ 0x8Cu) : static_cast<uint8_t>(c >> 1);
        }
        t.entry[i] = c;
    }
    return t;
}

constexpr Crc8Table CRC8_ARRAY = make_crc8_table();

uint8_t crc8(const uint8_t *data, uint32_t length)
{
    uint8_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc = CRC8_ARRAY.entry[crc ^ data[i]];
    }
    return crc;
}

/* The parts of a sniffed frame the receiver looks at. */
struct FrameView {
    bool to_ap;
    const uint8_t *ap;
    const uint8_t *sta;
    uint8_t seq;
};

/* Data frames sent to the broadcast address, in either direction. */
bool classify_frame(const uint8_t *frame, FrameView *view)
{
    const uint8_t type = static_cast<uint8_t>((frame[0] >> 2) & 0x3u);
    if (type != 2) {
        return false;
    }
    const bool to_ds = (frame[1] & 0x1u) != 0;
    const bool from_ds = (frame[1] & 0x2u) != 0;
    const uint8_t *addr1 = frame + 4;
    const uint8_t *addr2 = frame + 10;
    const uint8_t *addr3 = frame + 16;
    if (to_ds && !from_ds && addr3[0] == 0xFF) {
        view->to_ap = true;
        view->ap = addr1;
        view->sta = addr2;
    } else if (from_ds && !to_ds && addr1[0] == 0xFF) {
        view->to_ap = false;
        view->ap = addr2;
        view->sta = addr3;
    } else {
        return false;
    }
    /* Low 8 bits of the 12-bit sequence number (sequence control >> 4). */
    view->seq = static_cast<uint8_t>((frame[22] >> 4) | (frame[23] << 4));
    return true;
}

skylace_direction_t *other_direction(skylace_context_t *ctx, const skylace_direction_t *d)
{
    return d == &ctx->to_ap ? &ctx->from_ap : &ctx->to_ap;
}

[[maybe_unused]] const char *direction_tag(const FrameView &view)
{
    return view.to_ap ? "STA/" : " AP/";
}

uint8_t run_of(uint8_t counter) { return static_cast<uint8_t>(counter & 0x3u); }
uint8_t frames_of(uint8_t counter) { return static_cast<uint8_t>(counter >> 2); }
uint8_t make_counter(uint8_t frames, uint8_t run)
{
    return static_cast<uint8_t>((frames << 2) | (run & 0x3u));
}

void clear_storage(skylace_context_t *ctx, skylace_direction_t *d)
{
    ctx->config->mem_set(&d->u, 0, sizeof d->u);
}

/* Back to the guide search; the decryption setting survives. */
[[maybe_unused]] void reset_direction(skylace_context_t *ctx, skylace_direction_t *d)
{
    d->state = SKYLACE_STATE_GUIDE;
    d->count_or_offset = 0;
    clear_storage(ctx, d);
}

void lock_direction(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view,
                    uint32_t length)
{
    clear_storage(ctx, d);
    skylace_locked_t *lk = &d->u.locked;
    d->count_or_offset = static_cast<uint8_t>(length - 4);
    ctx->config->mem_cpy(lk->sta_mac, view.sta, sizeof lk->sta_mac);
    ctx->config->mem_cpy(lk->ap_mac, view.ap, sizeof lk->ap_mac);
    lk->last_seq = view.seq;
    d->state = SKYLACE_STATE_MAGIC;
    SKY_LOG(ctx, "%s", direction_tag(view));
    SKY_LOG(ctx,
            "SkyLace recv guide field: length offset %d, mac_sta %02x:%02x:%02x:%02x:%02x:%02x, "
            "mac_ap %02x:%02x:%02x:%02x:%02x:%02x\n",
            d->count_or_offset, lk->sta_mac[0], lk->sta_mac[1], lk->sta_mac[2], lk->sta_mac[3],
            lk->sta_mac[4], lk->sta_mac[5], lk->ap_mac[0], lk->ap_mac[1], lk->ap_mac[2],
            lk->ap_mac[3], lk->ap_mac[4], lk->ap_mac[5]);
}

void log_guide(skylace_context_t *ctx, const FrameView &view, unsigned index,
               const skylace_candidate_t &entry)
{
    SKY_LOG(ctx, "%s", direction_tag(view));
    SKY_LOG(ctx,
            "SkyLace recv guide field: %2d, mac_crc 0x%02x, len %3d, seq_count %d, "
            "recv_count %2d, seq %3d\n",
            static_cast<int>(index), entry.mac_crc, entry.length, run_of(entry.counter),
            frames_of(entry.counter), entry.seq);
    (void)ctx;
    (void)view;
    (void)index;
    (void)entry;
}

/* ---- Combining across passes (off unless skylace_set_combining(1)) ----
 *
 * A data sequence is usable only when its header and data frames can be told
 * apart and placed. The 802.11 sequence number of the sender grows by one per
 * frame whether or not we hear it, so a frame's distance from its sequence's
 * index frame gives its data slot even when frames around it were lost, and
 * the slots of one sequence may come from different passes. A sequence is
 * taken once its CRC holds; the message once the SSID CRC holds as well. */

constexpr uint8_t kSequenceCount = SKYLACE_DATA_MAX / 4 + 1;
constexpr uint8_t kSeenCrc = 0x10u; /* seen bits 0-3: data slots */

enum FrameKind : uint8_t { kKindOther, kKindHeader, kKindData, kKindMagic0 };
enum HeaderRole : uint8_t { kRoleUnknown, kRoleCrc, kRoleIndex };

struct CombineStore {
    uint8_t seen[kSequenceCount];
    uint8_t crc[kSequenceCount];
    uint8_t data[4 * kSequenceCount];
    uint8_t last_valid; /* the last frame looked at: its sequence number, kind, value */
    uint8_t last_seq;
    uint8_t last_kind;
    uint8_t last_value;
    uint8_t last_role;
    uint8_t anchor_valid; /* the last index frame placed */
    uint8_t anchor_seq;
    uint8_t anchor_index;
    uint8_t pending_piece0; /* nibble of the last magic piece 0, until piece 1 follows */
};

/* One record for the whole firmware: it serves the context last initialised. */
struct Combining {
    const skylace_context_t *owner;
    CombineStore direction[2];
    uint8_t enabled;
};

Combining g_combining;

static_assert(sizeof(CombineStore) == 111, "combining record layout");

CombineStore *combine_store(const skylace_context_t *ctx, const skylace_direction_t *d)
{
    if (g_combining.enabled == 0 || g_combining.owner != ctx) {
        return nullptr;
    }
    return &g_combining.direction[d == &ctx->to_ap ? 0 : 1];
}

/* How far a guide frame moves the run: 1 for the next length; with combining,
 * also the gap of the sequence numbers when the lengths grew by the same. */
uint8_t guide_step(skylace_context_t *ctx, const skylace_candidate_t &entry, const FrameView &view,
                   uint32_t length)
{
    if (length == static_cast<uint32_t>(entry.length) + 1u) {
        return 1;
    }
    const skylace_direction_t *d = view.to_ap ? &ctx->to_ap : &ctx->from_ap;
    if (combine_store(ctx, d) == nullptr || entry.length == 0) {
        return 0;
    }
    const uint8_t gap = static_cast<uint8_t>(view.seq - entry.seq);
    return gap >= 2 && gap <= kRunLock && length == static_cast<uint32_t>(entry.length) + gap ? gap : 0;
}

/* State 0: look for four consecutive raw lengths L..L+3 from one sender. */
int on_guide(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view,
             uint32_t length)
{
    const uint8_t mac_crc = crc8(view.sta, 6);
    unsigned count = d->count_or_offset;
    if (count > SKYLACE_CANDIDATE_MAX) {
        count = 0; /* a corrupt count must not index past the table */
    }
    skylace_candidate_t *table = d->u.candidates;
    unsigned index = 0;
    while (index < count && table[index].mac_crc != mac_crc) {
        ++index;
    }

    if (index == count) {
        if (length >= kRawLengthLimit) {
            return SKYLACE_CONTINUE;
        }
        if (count >= SKYLACE_CANDIDATE_MAX) {
            clear_storage(ctx, d);
            count = 0;
        }
        index = count;
        table[index].mac_crc = mac_crc;
        table[index].length = static_cast<uint8_t>(length);
        table[index].counter = make_counter(1, 0);
        table[index].seq = view.seq;
        d->count_or_offset = static_cast<uint8_t>(count + 1);
        log_guide(ctx, view, index, table[index]);
        return SKYLACE_CONTINUE;
    }

    skylace_candidate_t &entry = table[index];
    if (length >= kRawLengthLimit) {
        entry.length = 0;
        entry.counter = 0;
        entry.seq = view.seq;
        return SKYLACE_CONTINUE;
    }
    if (view.seq == entry.seq) {
        return SKYLACE_CONTINUE; /* retransmission */
    }
    const uint8_t step = guide_step(ctx, entry, view, length);
    entry.seq = view.seq;
    uint8_t run = run_of(entry.counter);
    run = step != 0 ? static_cast<uint8_t>(run + step > kRunLock ? kRunLock : run + step) : 0;
    entry.counter = make_counter(static_cast<uint8_t>(frames_of(entry.counter) + 1), run);
    entry.length = static_cast<uint8_t>(length);
    log_guide(ctx, view, index, entry);
    if (run != kRunLock) {
        return SKYLACE_CONTINUE;
    }
    lock_direction(ctx, d, view, length);
    return other_direction(ctx, d)->state == SKYLACE_STATE_GUIDE ? SKYLACE_LOCKED
                                                                 : SKYLACE_CONTINUE;
}

/* Combining, magic field: pieces are kept across passes (the data between
 * them does not clear them). A guide frame looks like piece 0, so piece 0 is
 * taken only when piece 1 follows it with the next sequence number. */
bool magic_piece_placed(CombineStore *st, skylace_locked_t *lk, const FrameView &view,
                        unsigned piece, uint8_t nibble)
{
    const bool follows = st->last_valid != 0 && static_cast<uint8_t>(st->last_seq + 1) == view.seq;
    const bool piece0_before = follows && st->last_kind == kKindMagic0;
    st->last_valid = 1;
    st->last_seq = view.seq;
    st->last_kind = piece == 0 ? kKindMagic0 : kKindOther;
    st->last_value = nibble;
    if (piece == 1 && piece0_before) {
        lk->assembly[0] = st->pending_piece0;
        lk->piece_bitmap |= 1u;
    }
    st->pending_piece0 = nibble;
    return piece != 0;
}

/* State 1: total length and SSID CRC, one nibble per frame. */
int on_magic(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view, uint16_t v)
{
    skylace_locked_t *lk = &d->u.locked;
    CombineStore *st = combine_store(ctx, d);
    if (v >= 0x100) {
        if (v <= 0x1FF && st == nullptr) {
            lk->piece_bitmap = 0; /* data of a previous round: start over */
        }
        return SKYLACE_CONTINUE;
    }
    const unsigned piece = v >> 4;
    if (piece > 3) {
        return SKYLACE_CONTINUE;
    }
    if (st != nullptr && !magic_piece_placed(st, lk, view, piece, static_cast<uint8_t>(v & 0xF))) {
        return SKYLACE_CONTINUE;
    }
    if (st == nullptr && piece == 0 && lk->piece_bitmap == 0) {
        return SKYLACE_CONTINUE; /* a late guide frame looks the same */
    }
    lk->assembly[piece] = static_cast<uint8_t>(v & 0xF);
    lk->piece_bitmap |= 1u << piece;
    if (lk->piece_bitmap != kAllPieces) {
        return SKYLACE_CONTINUE;
    }
    unsigned total = static_cast<unsigned>((lk->assembly[0] << 4) | lk->assembly[1]);
    if (total > 0x80) {
        total -= 0x80;
    }
    if (total > SKYLACE_DATA_MAX) {
        return SKYLACE_CONTINUE;
    }
    lk->total_len = static_cast<uint8_t>(total);
    lk->ssid_crc = static_cast<uint8_t>((lk->assembly[2] << 4) | lk->assembly[3]);
    lk->piece_bitmap = 0;
    lk->piece_count = 0;
    d->state = SKYLACE_STATE_PREFIX;
    SKY_LOG(ctx, "%s", direction_tag(view));
    SKY_LOG(ctx, "SkyLace recv magic field: data length %d, crc 0x%02x\n", lk->total_len,
            lk->ssid_crc);
    (void)view;
    return SKYLACE_CONTINUE;
}

/* State 2: password length and its CRC, one nibble per frame. */
int on_prefix(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view, uint16_t v)
{
    skylace_locked_t *lk = &d->u.locked;
    if (v >= 0x100) {
        return SKYLACE_CONTINUE;
    }
    const int piece = static_cast<int>(v >> 4) - 4;
    if (piece < 0 || piece > 3) {
        return SKYLACE_CONTINUE;
    }
    lk->assembly[piece] = static_cast<uint8_t>(v & 0xF);
    lk->piece_bitmap |= 1u << piece;
    if (lk->piece_bitmap != kAllPieces) {
        return SKYLACE_CONTINUE;
    }
    const uint8_t pwd_len = static_cast<uint8_t>((lk->assembly[0] << 4) | lk->assembly[1]);
    const uint8_t check = static_cast<uint8_t>((lk->assembly[2] << 4) | lk->assembly[3]);
    SKY_LOG(ctx, "%s", direction_tag(view));
    (void)view;
    if (crc8(&pwd_len, 1) != check) {
        SKY_LOG(ctx, "SkyLace pwd length error: pwd length %d, crc 0x%02x\n", pwd_len, check);
        return SKYLACE_CONTINUE;
    }
    if (pwd_len > SKYLACE_PWD_MAX) {
        SKY_LOG(ctx, "SkyLace pwd length error: pwd length %d > %d\n", pwd_len, SKYLACE_PWD_MAX);
        return SKYLACE_CONTINUE;
    }
    if ((d->flags & SKYLACE_FLAG_DECRYPT) != 0 && pwd_len % 16 != 0) {
        SKY_LOG(ctx, "SkyLace pwd length error: pwd length %d %% 16 != 0\n", pwd_len);
        return SKYLACE_CONTINUE;
    }
    lk->piece_bitmap = 0;
    if (pwd_len < lk->total_len) {
        lk->pwd_len = pwd_len;
        lk->piece_count = 0;
        d->state = SKYLACE_STATE_SEQ_HEADER;
        SKY_LOG(ctx, "SkyLace recv prefix field: pwd length %d, crc 0x%02x\n", pwd_len, check);
    } else {
        d->state = SKYLACE_STATE_MAGIC;
        SKY_LOG(ctx, "SkyLace data length error: pwd length %d >= data length %d\n", pwd_len,
                lk->total_len);
    }
    return SKYLACE_CONTINUE;
}

uint8_t last_index(const skylace_locked_t *lk) { return static_cast<uint8_t>(lk->total_len / 4); }

/* Header and data bytes a sequence needs: 6, or fewer for the last one. */
uint8_t sequence_size(const skylace_locked_t *lk, uint8_t index)
{
    if (index == last_index(lk)) {
        return static_cast<uint8_t>(lk->total_len % 4 + kSeqHeaderBytes);
    }
    return kSeqMaxBytes;
}

#ifdef SKYLACE_WITH_AES
/* AES-128-CBC over whole blocks; the caller's key schedule is built per call. */
int AES128_CBC_decrypt_buffer(uint8_t *output, const uint8_t *input, uint32_t length,
                              const uint8_t *key, const uint8_t *iv)
{
    psCipherContext_t cipher;
    int rc = psAesInit(&cipher, iv, key, SKYLACE_KEY_LEN);
    if (rc == PS_SUCCESS) {
        rc = psAesDecrypt(&cipher, input, output, static_cast<int32_t>(length));
    }
    volatile uint8_t *wipe = reinterpret_cast<volatile uint8_t *>(&cipher);
    for (uint32_t i = 0; i < sizeof cipher; ++i) {
        wipe[i] = 0;
    }
    return rc < 0 ? rc : 0;
}

/* Replaces the enciphered password by its plaintext; returns the plaintext
 * length, or a negative code when the ciphertext or its padding is bad. */
int decrypt_password(skylace_context_t *ctx, skylace_locked_t *lk)
{
    const uint8_t length = lk->pwd_len;
    if (length == 0) {
        return 0;
    }
    if (length % 16 != 0 || length > SKYLACE_PWD_MAX) {
        return SKYLACE_ERR_CIPHER_LENGTH;
    }
    uint8_t plain[SKYLACE_PWD_MAX];
    if (AES128_CBC_decrypt_buffer(plain, lk->data, length, ctx->key, ctx->key) != 0) {
        return SKYLACE_ERR_CIPHER_LENGTH;
    }
    const uint8_t pad = plain[length - 1];
    int result = SKYLACE_ERR_PADDING;
    if (pad != 0 && pad <= 16) {
        result = length - pad;
        ctx->config->mem_set(lk->data, 0, length);
        ctx->config->mem_cpy(lk->data, plain, static_cast<size_t>(result));
    }
    ctx->config->mem_set(plain, 0, sizeof plain);
    return result;
}
#endif

void log_password(skylace_context_t *ctx, const skylace_locked_t *lk)
{
#ifdef SKYLACE_WITH_AES
    SKY_LOG(ctx, "SkyLace decrypt pwd: length %d, pwd ", lk->pwd_len);
#else
    SKY_LOG(ctx, "SkyLace plain pwd: length %d, pwd ", lk->pwd_len);
#endif
    for (uint8_t i = 0; i < lk->pwd_len; ++i) {
        SKY_LOG(ctx, "%02X ", lk->data[i]);
    }
    SKY_LOG(ctx, "\n");
    (void)ctx;
    (void)lk;
}

/* All data bytes are in: split off the random byte, decrypt when asked. */
int complete_message(skylace_context_t *ctx, skylace_direction_t *d)
{
    skylace_locked_t *lk = &d->u.locked;
    lk->random = lk->data[lk->pwd_len];
    lk->data[lk->pwd_len] = 0;
    lk->data[lk->total_len] = 0;
    lk->piece_count = lk->pwd_len;
    d->state = SKYLACE_STATE_COMPLETE;
    log_password(ctx, lk);
#ifdef SKYLACE_WITH_AES
    if ((d->flags & SKYLACE_FLAG_DECRYPT) != 0) {
        const int plain_len = decrypt_password(ctx, lk);
        if (plain_len < 0) {
            SKY_LOG(ctx, "SkyLace decrypt failed: error %d\n", plain_len);
            /* Start over on this direction: the message cannot be used, and a
             * later attempt by the phone must still be heard. */
            reset_direction(ctx, d);
            d->flags |= SKYLACE_FLAG_DECRYPT_FAILED;
            return SKYLACE_COMPLETE;
        }
        lk->piece_count = static_cast<uint8_t>(plain_len);
    }
#endif
    d->flags &= ~SKYLACE_FLAG_DECRYPT_FAILED;
    SKY_LOG(ctx, "SkyLace complete: ssid \"%s\", pwd \"%s\", random 0x%02x\n",
            reinterpret_cast<const char *>(lk->data + lk->pwd_len + 1),
            reinterpret_cast<const char *>(lk->data), lk->random);
    return SKYLACE_COMPLETE;
}

bool ssid_crc_holds(const skylace_locked_t *lk)
{
    const unsigned ssid_at = lk->pwd_len + 1u;
    return crc8(lk->data + ssid_at, static_cast<uint32_t>(lk->total_len - ssid_at)) == lk->ssid_crc;
}

/* Every sequence is collected again (the kept positions too). */
void restart_collection(skylace_context_t *ctx, skylace_direction_t *d, CombineStore *st)
{
    skylace_locked_t *lk = &d->u.locked;
    lk->piece_bitmap = 0;
    lk->recv_count = 0;
    lk->piece_count = 0;
    d->state = SKYLACE_STATE_SEQ_HEADER;
    if (st != nullptr) {
        ctx->config->mem_set(st->seen, 0, sizeof st->seen);
    }
}

/* Stores the checked data bytes of sequence `index`; completes the message
 * when they were the last ones. */
int accept_sequence(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view,
                    uint8_t index, uint8_t header_crc, const uint8_t *bytes, uint8_t n)
{
    skylace_locked_t *lk = &d->u.locked;
    const unsigned position = 4u * index;
    if ((lk->piece_bitmap & (1u << index)) != 0) {
        return SKYLACE_CONTINUE; /* already taken from the kept positions */
    }
    if (position + n > lk->total_len) {
        return SKYLACE_CONTINUE; /* cannot happen for a valid index; never write past the data */
    }
    ctx->config->mem_cpy(lk->data + position, bytes, n);
    lk->recv_count = static_cast<uint8_t>(lk->recv_count + n);
    lk->piece_bitmap |= 1u << index;
    SKY_LOG(ctx, "%s", direction_tag(view));
    SKY_LOG(ctx, "SkyLace recv data: index %2d, crc 0x%02x, length %d/%d\n", index,
            header_crc, lk->recv_count, lk->total_len);
    (void)view;
    if (lk->recv_count == lk->total_len) {
        CombineStore *st = combine_store(ctx, d);
        if (st != nullptr && !ssid_crc_holds(lk)) {
            restart_collection(ctx, d, st); /* some sequence passed its 7-bit CRC wrongly */
            return SKYLACE_CONTINUE;
        }
        return complete_message(ctx, d);
    }
    if (lk->recv_count > lk->total_len) {
        /* Inconsistent count: collect every sequence again. */
        lk->piece_bitmap = 0;
        lk->recv_count = 0;
    }
    return SKYLACE_CONTINUE;
}

/* A sequence whose bytes are all collected: check it and store its data. */
int finish_sequence(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view)
{
    skylace_locked_t *lk = &d->u.locked;
    const uint8_t index = lk->assembly[1];
    const uint8_t size = sequence_size(lk, index);
    lk->piece_count = 0;
    d->state = SKYLACE_STATE_SEQ_HEADER;
    if ((crc8(lk->assembly + 1, static_cast<uint32_t>(size - 1)) & 0x7Fu) != lk->assembly[0]) {
        return SKYLACE_CONTINUE;
    }
    return accept_sequence(ctx, d, view, index, lk->assembly[0], lk->assembly + kSeqHeaderBytes,
                           static_cast<uint8_t>(size - kSeqHeaderBytes));
}

/* Combining: sequence `index` from its kept positions, when all are there. */
int try_kept_sequence(skylace_context_t *ctx, skylace_direction_t *d, CombineStore *st,
                      const FrameView &view, uint8_t index)
{
    skylace_locked_t *lk = &d->u.locked;
    if ((lk->piece_bitmap & (1u << index)) != 0) {
        return SKYLACE_CONTINUE;
    }
    const uint8_t n = static_cast<uint8_t>(sequence_size(lk, index) - kSeqHeaderBytes);
    const uint8_t needed = static_cast<uint8_t>(kSeenCrc | ((1u << n) - 1u));
    if ((st->seen[index] & needed) != needed) {
        return SKYLACE_CONTINUE;
    }
    uint8_t covered[1 + 4];
    covered[0] = index;
    ctx->config->mem_cpy(covered + 1, st->data + 4u * index, n);
    if ((crc8(covered, n + 1u) & 0x7Fu) != st->crc[index]) {
        st->seen[index] = 0; /* some kept position is wrong: collect them again */
        return SKYLACE_CONTINUE;
    }
    return accept_sequence(ctx, d, view, index, st->crc[index], covered + 1, n);
}

/* Combining: an index frame at `seq`; the CRC frame, when known, came just before. */
int place_index(skylace_context_t *ctx, skylace_direction_t *d, CombineStore *st,
                const FrameView &view, uint8_t seq, uint8_t index, bool crc_known, uint8_t crc)
{
    if (index > last_index(&d->u.locked)) {
        st->anchor_valid = 0;
        return SKYLACE_CONTINUE;
    }
    st->anchor_valid = 1;
    st->anchor_seq = seq;
    st->anchor_index = index;
    if (!crc_known) {
        return SKYLACE_CONTINUE;
    }
    if ((st->seen[index] & kSeenCrc) != 0 && st->crc[index] != crc) {
        st->seen[index] = 0; /* two CRCs for one sequence: some frame was misplaced */
    }
    st->crc[index] = crc;
    st->seen[index] |= kSeenCrc;
    return try_kept_sequence(ctx, d, st, view, index);
}

/* Combining: a data frame, placed by its distance from the last index frame. */
int place_data(skylace_context_t *ctx, skylace_direction_t *d, CombineStore *st,
               const FrameView &view, uint8_t value)
{
    if (st->anchor_valid == 0) {
        return SKYLACE_CONTINUE;
    }
    const uint8_t index = st->anchor_index;
    const uint8_t slot = static_cast<uint8_t>(view.seq - st->anchor_seq - 1);
    if (slot >= sequence_size(&d->u.locked, index) - kSeqHeaderBytes) {
        return SKYLACE_CONTINUE;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << slot);
    if ((st->seen[index] & bit) != 0 && st->data[4u * index + slot] != value) {
        st->seen[index] = 0; /* two values for one position: some frame was misplaced */
    }
    st->data[4u * index + slot] = value;
    st->seen[index] |= bit;
    return try_kept_sequence(ctx, d, st, view, index);
}

/* Combining, states 3 and 4: keep what this frame shows of its position. A
 * header frame right after another header frame is an index; right after any
 * other frame it is a CRC; after a gap it is an index only if data follows. */
int keep_position(skylace_context_t *ctx, skylace_direction_t *d, CombineStore *st,
                  const FrameView &view, uint16_t v)
{
    const bool adjacent = st->last_valid != 0 && static_cast<uint8_t>(st->last_seq + 1) == view.seq;
    const bool after_header = adjacent && st->last_kind == kKindHeader;
    int rc = SKYLACE_CONTINUE;
    uint8_t kind = kKindOther;
    uint8_t role = kRoleUnknown;
    if (v >= 0x80 && v <= 0xFF) {
        kind = kKindHeader;
        if (adjacent) {
            role = after_header && st->last_role != kRoleIndex ? kRoleIndex : kRoleCrc;
        }
        if (role == kRoleIndex) {
            rc = place_index(ctx, d, st, view, view.seq, static_cast<uint8_t>(v & 0x7F), true,
                             st->last_value);
        }
    } else if (v >= 0x100 && v <= 0x1FF) {
        kind = kKindData;
        if (after_header && st->last_role == kRoleUnknown) {
            rc = place_index(ctx, d, st, view, st->last_seq, st->last_value, false, 0);
        }
        if (rc == SKYLACE_CONTINUE) {
            rc = place_data(ctx, d, st, view, static_cast<uint8_t>(v & 0xFF));
        }
    }
    st->last_valid = 1;
    st->last_seq = view.seq;
    st->last_kind = kind;
    st->last_value = static_cast<uint8_t>(v & 0x7F);
    st->last_role = role;
    return rc;
}

/* State 3: the two header bytes of a sequence. */
int on_seq_header(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view,
                  uint16_t v)
{
    skylace_locked_t *lk = &d->u.locked;
    if (v >= 0x100 && v <= 0x1FF) {
        if (lk->piece_count == 1) {
            lk->piece_count = 0; /* the index frame was lost */
        }
        return SKYLACE_CONTINUE;
    }
    if (v < 0x80 || v > 0xFF) {
        return SKYLACE_CONTINUE;
    }
    if (lk->piece_count >= kSeqHeaderBytes) {
        lk->piece_count = 0;
    }
    lk->assembly[lk->piece_count++] = static_cast<uint8_t>(v & 0x7F);
    if (lk->piece_count < kSeqHeaderBytes) {
        return SKYLACE_CONTINUE;
    }
    const uint8_t index = lk->assembly[1];
    if (index > last_index(lk)) {
        /* Not an index: the CRC frame was lost and this is the next one. */
        lk->assembly[0] = index;
        lk->piece_count = 1;
        return SKYLACE_CONTINUE;
    }
    if ((lk->piece_bitmap & (1u << index)) != 0) {
        lk->piece_count = 0;
        return SKYLACE_CONTINUE;
    }
    if (sequence_size(lk, index) == kSeqHeaderBytes) {
        /* The last sequence of a total that is a multiple of 4 has no data:
         * it is complete with its header. */
        return finish_sequence(ctx, d, view);
    }
    d->state = SKYLACE_STATE_SEQ_DATA;
    return SKYLACE_CONTINUE;
}

/* State 4: the data bytes of the current sequence. */
int on_seq_data(skylace_context_t *ctx, skylace_direction_t *d, const FrameView &view, uint16_t v)
{
    skylace_locked_t *lk = &d->u.locked;
    if (v >= 0x80 && v <= 0xFF) {
        d->state = SKYLACE_STATE_SEQ_HEADER;
        lk->assembly[0] = static_cast<uint8_t>(v & 0x7F);
        lk->piece_count = 1;
        return SKYLACE_CONTINUE;
    }
    if (v < 0x100 || v > 0x1FF) {
        return SKYLACE_CONTINUE;
    }
    const uint8_t size = sequence_size(lk, lk->assembly[1]);
    if (lk->piece_count < kSeqHeaderBytes || lk->piece_count >= size) {
        /* Never happens through the states above; refuse rather than overrun. */
        lk->piece_count = 0;
        d->state = SKYLACE_STATE_SEQ_HEADER;
        return SKYLACE_CONTINUE;
    }
    lk->assembly[lk->piece_count++] = static_cast<uint8_t>(v & 0xFF);
    if (lk->piece_count < size) {
        return SKYLACE_CONTINUE;
    }
    return finish_sequence(ctx, d, view);
}

bool locked_frame_matches(skylace_context_t *ctx, const skylace_locked_t *lk,
                          const FrameView &view)
{
    return ctx->config->mem_cmp(view.ap, lk->ap_mac, sizeof lk->ap_mac) == 0 &&
           ctx->config->mem_cmp(view.sta, lk->sta_mac, sizeof lk->sta_mac) == 0;
}

} // namespace

extern "C" {

const char *skylace_version(void)
{
    return "skylace-" SKYLACE_VERSION_NUMBER " build " SKYLACE_BUILD_NUMBER " (" __DATE__
           " " __TIME__ "); " SKYLACE_COMPILER "; " SKYLACE_PROCESSOR;
}

int skylace_init(skylace_context_t *ctx, const skylace_config_t *config)
{
    if (ctx == nullptr || config == nullptr || config->mem_set == nullptr ||
        config->mem_cpy == nullptr || config->mem_cmp == nullptr) {
        return SKYLACE_ERR_INIT_ARG;
    }
    config->mem_set(ctx, 0, sizeof *ctx);
    ctx->to_ap.state = SKYLACE_STATE_GUIDE;
    ctx->from_ap.state = SKYLACE_STATE_GUIDE;
    ctx->config = config;
    config->mem_set(g_combining.direction, 0, sizeof g_combining.direction);
    g_combining.owner = ctx;
    return 0;
}

int skylace_set_combining(int on)
{
    g_combining.enabled = on != 0 ? 1 : 0;
    return 0;
}

#ifdef SKYLACE_WITH_AES
int skylace_set_key(skylace_context_t *ctx, const uint8_t *key, uint32_t key_len)
{
    if (ctx == nullptr || key == nullptr || key_len == 0 || key_len > SKYLACE_KEY_LEN) {
        return SKYLACE_ERR_KEY_ARG;
    }
    for (uint32_t i = 0; i < SKYLACE_KEY_LEN; ++i) {
        ctx->key[i] = i < key_len ? key[i] : 0;
    }
    ctx->to_ap.flags |= SKYLACE_FLAG_DECRYPT;
    ctx->from_ap.flags |= SKYLACE_FLAG_DECRYPT;
    return 0;
}
#endif

int skylace_recv(skylace_context_t *ctx, const uint8_t *frame, uint32_t length)
{
    if (ctx == nullptr || ctx->config == nullptr || frame == nullptr ||
        length < kMinFrameLength) {
        return SKYLACE_ERR_RECV_ARG;
    }
    FrameView view;
    if (!classify_frame(frame, &view)) {
        return SKYLACE_CONTINUE;
    }
    skylace_direction_t *d = view.to_ap ? &ctx->to_ap : &ctx->from_ap;
    if (d->state == SKYLACE_STATE_GUIDE) {
        return on_guide(ctx, d, view, length);
    }
    if (d->state > SKYLACE_STATE_COMPLETE) {
        return SKYLACE_ERR_STATE;
    }
    skylace_locked_t *lk = &d->u.locked;
    if (!locked_frame_matches(ctx, lk, view) || view.seq == lk->last_seq) {
        return SKYLACE_CONTINUE;
    }
    lk->last_seq = view.seq;
    const uint16_t v = static_cast<uint16_t>(length - d->count_or_offset);
    CombineStore *st = combine_store(ctx, d);
    if (st != nullptr &&
        (d->state == SKYLACE_STATE_SEQ_HEADER || d->state == SKYLACE_STATE_SEQ_DATA)) {
        /* Only frames placed by their sequence numbers build sequences: the
         * plain assembly can pair a CRC with the wrong index after losses,
         * and a 7-bit CRC lets one such pairing in 128 through. */
        return keep_position(ctx, d, st, view, v);
    }
    switch (d->state) {
    case SKYLACE_STATE_MAGIC:
        return on_magic(ctx, d, view, v);
    case SKYLACE_STATE_PREFIX:
        return on_prefix(ctx, d, view, v);
    case SKYLACE_STATE_SEQ_HEADER:
        return on_seq_header(ctx, d, view, v);
    case SKYLACE_STATE_SEQ_DATA:
        return on_seq_data(ctx, d, view, v);
    default:
        return SKYLACE_COMPLETE;
    }
}

int skylace_get_result(skylace_context_t *ctx, skylace_result_t *result)
{
    if (ctx == nullptr || result == nullptr) {
        return SKYLACE_ERR_RESULT_ARG;
    }
    skylace_direction_t *d = nullptr;
    if (ctx->from_ap.state == SKYLACE_STATE_COMPLETE &&
        (ctx->from_ap.flags & SKYLACE_FLAG_DECRYPT_FAILED) == 0) {
        d = &ctx->from_ap;
    } else if (ctx->to_ap.state == SKYLACE_STATE_COMPLETE &&
               (ctx->to_ap.flags & SKYLACE_FLAG_DECRYPT_FAILED) == 0) {
        d = &ctx->to_ap;
    } else {
        return SKYLACE_ERR_NOT_COMPLETE;
    }
    skylace_locked_t *lk = &d->u.locked;
    result->pwd = reinterpret_cast<char *>(lk->data);
    result->ssid = reinterpret_cast<char *>(lk->data + lk->pwd_len + 1);
    result->pwd_len = lk->piece_count;
    result->ssid_len = static_cast<uint8_t>(lk->total_len - lk->pwd_len - 1);
    result->random = lk->random;
    result->reserved = 0;
    return 0;
}

int skylace_change_channel(skylace_context_t *ctx)
{
    if (ctx == nullptr || ctx->config == nullptr) {
        return 0;
    }
    /* Only searching directions forget their candidates: a locked direction
     * keeps its sender across the hop. */
    skylace_direction_t *directions[2] = {&ctx->to_ap, &ctx->from_ap};
    for (skylace_direction_t *d : directions) {
        if (d->state == SKYLACE_STATE_GUIDE) {
            d->count_or_offset = 0;
            clear_storage(ctx, d);
        }
    }
    return 0;
}

} // extern "C"
