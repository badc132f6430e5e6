/*
 * One-shot LSD receiver.
 *
 * Contract: every frame is untrusted. A frame must hold the header it claims
 * (24 bytes, 30 with four addresses, 2 more for QoS data) before any address
 * is read; group sequence numbers above 127 are refused, so a message never
 * reaches past its 256 positions; lengths announced by the message are checked
 * against the result fields before anything is copied; completion needs every
 * position of the message, not a count of bytes. Nothing is allocated.
 *
 * Frame encoding, in relative lengths v = length (less 2 for QoS data) - datum:
 *   head   four frames of lengths L, L-1, L-2, L-3 (60..86); datum = L-3 + 19
 *   group  data1, 0x100 + crc, data2, 0x200 + seq, all to one multicast group
 *          (byte 5 of the destination); crc = CRC-8(data1, data2, seq); the
 *          group carries message bytes 2*seq and 2*seq + 1.
 * Message: T, P, S, BSSID CRC, password, password CRC, SSID, SSID CRC,
 * user data, total CRC at T + 1 (see message_layout below).
 */
#include "nv_oneshot_lsd.h"

#include <string.h>

extern "C" {

uint8_t lsd_state;
uint8_t lsd_head_bw20;
uint8_t lsd_sync_cnt;
uint8_t lsd_data_cnt;
uint8_t lsd_temp_lock;
uint8_t lsd_crc_value;
uint8_t lsd_last_num[2];
uint16_t lsd_data_datum;
uint8_t lsd_head_cnt[2];
uint8_t lsd_byte_cnt[2];
lsd_printf_t lsd_printf;
uint16_t lsd_last_seq[2];
const void *lsd_scan_bss;
uint8_t lsd_src_mac[6];
const uint8_t lsd_dst_addr[3] = {0x01, 0x00, 0x5E};
const uint8_t lsd_crc_table[256] = {
    0x00, 0x91, 0xE3, 0x72, 0x07, 0x96, 0xE4, 0x75, 0x0E, 0x9F, 0xED, 0x7C,
    0x09, 0x98, 0xEA, 0x7B, 0x1C, 0x8D, 0xFF, 0x6E, 0x1B, 0x8A, 0xF8, 0x69,
    0x12, 0x83, 0xF1, 0x60, 0x15, 0x84, 0xF6, 0x67, 0x38, 0xA9, 0xDB, 0x4A,
    0x3F, 0xAE, 0xDC, 0x4D, 0x36, 0xA7, 0xD5, 0x44, 0x31, 0xA0, 0xD2, 0x43,
    0x24, 0xB5, 0xC7, 0x56, 0x23, 0xB2, 0xC0, 0x51, 0x2A, 0xBB, 0xC9, 0x58,
    0x2D, 0xBC, 0xCE, 0x5F, 0x70, 0xE1, 0x93, 0x02, 0x77, 0xE6, 0x94, 0x05,
    0x7E, 0xEF, 0x9D, 0x0C, 0x79, 0xE8, 0x9A, 0x0B, 0x6C, 0xFD, 0x8F, 0x1E,
    0x6B, 0xFA, 0x88, 0x19, 0x62, 0xF3, 0x81, 0x10, 0x65, 0xF4, 0x86, 0x17,
    0x48, 0xD9, 0xAB, 0x3A, 0x4F, 0xDE, 0xAC, 0x3D, 0x46, 0xD7, 0xA5, 0x34,
    0x41, 0xD0, 0xA2, 0x33, 0x54, 0xC5, 0xB7, 0x26, 0x53, 0xC2, 0xB0, 0x21,
    0x5A, 0xCB, 0xB9, 0x28, 0x5D, 0xCC, 0xBE, 0x2F, 0xE0, 0x71, 0x03, 0x92,
    0xE7, 0x76, 0x04, 0x95, 0xEE, 0x7F, 0x0D, 0x9C, 0xE9, 0x78, 0x0A, 0x9B,
    0xFC, 0x6D, 0x1F, 0x8E, 0xFB, 0x6A, 0x18, 0x89, 0xF2, 0x63, 0x11, 0x80,
    0xF5, 0x64, 0x16, 0x87, 0xD8, 0x49, 0x3B, 0xAA, 0xDF, 0x4E, 0x3C, 0xAD,
    0xD6, 0x47, 0x35, 0xA4, 0xD1, 0x40, 0x32, 0xA3, 0xC4, 0x55, 0x27, 0xB6,
    0xC3, 0x52, 0x20, 0xB1, 0xCA, 0x5B, 0x29, 0xB8, 0xCD, 0x5C, 0x2E, 0xBF,
    0x90, 0x01, 0x73, 0xE2, 0x97, 0x06, 0x74, 0xE5, 0x9E, 0x0F, 0x7D, 0xEC,
    0x99, 0x08, 0x7A, 0xEB, 0x8C, 0x1D, 0x6F, 0xFE, 0x8B, 0x1A, 0x68, 0xF9,
    0x82, 0x13, 0x61, 0xF0, 0x85, 0x14, 0x66, 0xF7, 0xA8, 0x39, 0x4B, 0xDA,
    0xAF, 0x3E, 0x4C, 0xDD, 0xA6, 0x37, 0x45, 0xD4, 0xA1, 0x30, 0x42, 0xD3,
    0xB4, 0x25, 0x57, 0xC6, 0xB3, 0x22, 0x50, 0xC1, 0xBA, 0x2B, 0x59, 0xC8,
    0xBD, 0x2C, 0x5E, 0xCF,
};
uint16_t lsd_head[2][4];
uint16_t lsd_byte[2][4];
lsd_data_t lsd_data;
lsd_param_t lsd_param;

} // extern "C"

#define LSD_LOG(...)                       \
    do {                                   \
        if (lsd_printf != nullptr) {       \
            lsd_printf(__VA_ARGS__);       \
        }                                  \
    } while (0)

namespace {

constexpr uint32_t kHeaderLength = 24;
constexpr uint32_t kFourAddressExtra = 6;
constexpr uint32_t kQosExtra = 2;
constexpr uint32_t kHeadMin = 60;
constexpr uint32_t kHeadMax = 86;
constexpr uint16_t kDatumOffset = 19;
constexpr uint32_t kDataLengthLimit = 1024;
constexpr uint8_t kHeadRun = 4;
constexpr uint8_t kGroupFrames = 4;

/* The parts of a sniffed frame the receiver looks at. */
struct LsdFrame {
    uint8_t dir;           /* the To-DS bit */
    uint32_t length;       /* less the QoS control field */
    const uint8_t *src;
    const uint8_t *dst;
    uint16_t seq_ctrl;
    bool retry;
    bool bw40;
};

uint8_t crc8(const uint8_t *buf, uint32_t len)
{
    uint8_t crc = 0;
    for (uint32_t i = 0; i < len; ++i) {
        crc = lsd_crc_table[crc ^ buf[i]];
    }
    return crc;
}

/* Multicast To-DS frames that hold their whole header; false for the rest. */
bool parse_frame(const uint8_t *buf, uint32_t data_len, LsdFrame *f)
{
    if (buf == nullptr || data_len < kHeaderLength) {
        return false;
    }
    const uint16_t fc = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
    if ((buf[2] & 0x2u) != 0) {
        return false; /* marked by the receive path as not for us */
    }
    const bool to_ds = (fc & 0x0100u) != 0;
    const bool from_ds = (fc & 0x0200u) != 0;
    if (!to_ds) {
        return false;
    }
    const bool qos = (fc & 0x8Cu) == 0x88u;
    const bool four_addresses = to_ds && from_ds;
    const uint32_t header = kHeaderLength + (four_addresses ? kFourAddressExtra : 0) +
                            (qos ? kQosExtra : 0);
    if (data_len < header) {
        return false;
    }
    f->dir = 1;
    f->length = qos ? data_len - kQosExtra : data_len;
    f->dst = buf + 16;
    f->src = four_addresses ? buf + 24 : buf + 10;
    f->seq_ctrl = static_cast<uint16_t>(buf[22] | (buf[23] << 8));
    f->retry = (fc & 0x0800u) != 0;
    f->bw40 = (buf[2] & 0x1u) != 0;
    return memcmp(f->dst, lsd_dst_addr, sizeof lsd_dst_addr) == 0;
}

uint8_t g_combining_enabled; /* read by the head search and the data path */

bool combining_enabled() { return g_combining_enabled != 0; }

bool following_a_source()
{
    for (uint8_t b : lsd_src_mac) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

void clear_message()
{
    memset(&lsd_data, 0, sizeof lsd_data);
    lsd_data_cnt = 0;
}

/* Combining: head frames lost between two heard ones, shown by the gap of the
 * sender's sequence numbers and a length fallen by as much, are filled in so
 * the run goes on. The run never grows past its four frames. */
bool bridge_head_gap(const LsdFrame &f, uint16_t previous_seq_ctrl, uint16_t previous)
{
    if (!combining_enabled()) {
        return false;
    }
    uint8_t &count = lsd_head_cnt[f.dir];
    uint16_t *head = lsd_head[f.dir];
    const unsigned gap = ((f.seq_ctrl >> 4) - (previous_seq_ctrl >> 4)) & 0x0FFFu;
    if (gap < 2 || count + gap > kHeadRun || f.length + gap != previous) {
        return false;
    }
    for (unsigned k = 1; k < gap; ++k) {
        head[count] = static_cast<uint16_t>(previous - k);
        ++count;
        if (!f.bw40) {
            ++lsd_head_bw20;
        }
    }
    head[count] = static_cast<uint16_t>(f.length);
    return true;
}

/* State 0: a run of four falling lengths from one source locks the channel. */
lsd_oneshot_status_t search_head(const LsdFrame &f)
{
    if (f.length < kHeadMin || f.length > kHeadMax) {
        return LSD_ONESHOT_CONTINUE;
    }
    if (!following_a_source() || memcmp(f.src, lsd_src_mac, sizeof lsd_src_mac) != 0) {
        /* A new source has no consistent run yet, whoever came before. */
        memcpy(lsd_src_mac, f.src, sizeof lsd_src_mac);
        lsd_temp_lock = 0;
        memset(lsd_head_cnt, 0, sizeof lsd_head_cnt);
        lsd_head_bw20 = 0;
        lsd_sync_cnt = 0;
        memset(lsd_last_seq, 0, sizeof lsd_last_seq);
        memset(lsd_head, 0, sizeof lsd_head);
    }
    LSD_LOG("tods:%d,%d,%02x:%02x:%02x:%02x:%02x:%02x\n", f.dir, static_cast<int>(f.length),
            f.src[0], f.src[1], f.src[2], f.src[3], f.src[4], f.src[5]);
    if (f.retry && f.seq_ctrl == lsd_last_seq[f.dir]) {
        return LSD_ONESHOT_CONTINUE;
    }
    const uint16_t previous_seq_ctrl = lsd_last_seq[f.dir];
    lsd_last_seq[f.dir] = f.seq_ctrl;

    uint8_t &count = lsd_head_cnt[f.dir];
    uint16_t *head = lsd_head[f.dir];
    if (count >= kHeadRun) {
        count = 0;
    }
    head[count] = static_cast<uint16_t>(f.length);
    if (count != 0) {
        /* Falling by one, or wrapping from L-3 back to L: the run goes on. */
        const uint16_t previous = head[count - 1];
        if (f.length + 1 == previous || f.length - 3 == previous) {
            lsd_temp_lock = 1;
        } else if (bridge_head_gap(f, previous_seq_ctrl, previous)) {
            lsd_temp_lock = 1;
        } else {
            lsd_temp_lock = 0;
            count = 0;
            lsd_head_bw20 = 0;
            head[0] = static_cast<uint16_t>(f.length);
        }
    }
    ++count;
    if (!f.bw40) {
        ++lsd_head_bw20;
    }
    if (count == kHeadRun) {
        ++lsd_sync_cnt;
        count = 0;
    }
    if (lsd_sync_cnt == 0) {
        /* The first frame of a run answers CONTINUE: one multicast frame of a
         * plausible length is no evidence of a phone, and a temporary lock
         * makes the application stop hopping. From the second frame on a
         * consistent run answers TEMP_LOCKED. */
        return lsd_temp_lock ? LSD_ONESHOT_CHAN_TEMP_LOCKED : LSD_ONESHOT_CONTINUE;
    }

    uint16_t smallest = head[0];
    for (uint8_t i = 1; i < kHeadRun; ++i) {
        if (head[i] < smallest) {
            smallest = head[i];
        }
    }
    lsd_data_datum = static_cast<uint16_t>(smallest + kDatumOffset);
    lsd_state = 1;
    LSD_LOG("lsd lock:%d\n", lsd_data_datum);
    if (lsd_head_bw20 >= kHeadRun) {
        lsd_head_bw20 = 0;
        return LSD_ONESHOT_CHAN_LOCKED_BW20;
    }
    return LSD_ONESHOT_CHAN_LOCKED_BW40;
}

bool entry_fits(uint8_t position, uint16_t v)
{
    switch (position) {
    case 0:
    case 2:
        return v < 0x100;
    case 1:
        return v >= 0x100 && v <= 0x1FF;
    default:
        return v >= 0x200 && v <= 0x2FF;
    }
}

/* Four low bytes (data1, crc, data2, seq): check and store the message bytes. */
void store_checked_group(const uint8_t *value)
{
    lsd_data_coding_t group;
    group.data1 = value[0];
    group.crc = value[1];
    group.data2 = value[2];
    group.seq = value[3];
    if (group.seq > LSD_SEQ_MAX) {
        return; /* would address positions past the message store */
    }
    const unsigned position = 2u * group.seq;
    if (lsd_data.used[position] != 0) {
        return;
    }
    lsd_crc8_init();
    lsd_crc8_update(group.data1);
    lsd_crc8_update(group.data2);
    lsd_crc8_update(group.seq);
    if (lsd_crc8_get() != group.crc) {
        return;
    }
    lsd_data.data[position] = group.data1;
    lsd_data.data[position + 1] = group.data2;
    lsd_data.used[position] = 1;
    lsd_data.used[position + 1] = 1;
    lsd_data_cnt = static_cast<uint8_t>(lsd_data_cnt > 253 ? 255 : lsd_data_cnt + 2);
    LSD_LOG("seq:%d\n", group.seq);
}

/* A group of four entries: check it and store its two message bytes. */
void store_group(const uint16_t *entries)
{
    uint8_t value[kGroupFrames];
    for (uint8_t i = 0; i < kGroupFrames; ++i) {
        value[i] = static_cast<uint8_t>(entries[i] & 0xFF);
    }
    store_checked_group(value);
}

/* ---- Combining across passes (off unless hlx_lsd_set_combining(1)) ----
 *
 * The sender's 802.11 sequence number grows by one per frame whether or not
 * we hear it, and the four frames of a group go out back to back: data1 at s,
 * the CRC at s+1, data2 at s+2, the sequence number at s+3. The CRC and the
 * sequence frames are known by their range; a data frame is placed by its
 * distance from a placed frame of the same group. What is placed is kept per
 * group number until the group's CRC holds. */

constexpr uint8_t kSlotUnknown = 0xFF;
constexpr uint8_t kAllSlots = 0x0F;

struct KeptGroup {
    uint8_t value[kGroupFrames]; /* data1, crc, data2, seq */
    uint8_t seen;                /* bit per slot */
};

struct LsdCombining {
    KeptGroup group[LSD_SEQ_MAX + 1]; /* by group number */
    uint16_t last_seq;                /* the last frame looked at */
    uint8_t last_valid;
    uint8_t last_group;
    uint8_t last_slot;
    uint8_t last_value;
};

LsdCombining g_combining;

static_assert(sizeof(KeptGroup) == 5, "kept group layout");

void keep_slot(uint8_t group_number, uint8_t slot, uint8_t value)
{
    KeptGroup &g = g_combining.group[group_number];
    g.value[slot] = value;
    g.seen = static_cast<uint8_t>(g.seen | (1u << slot));
    if (g.seen == kAllSlots) {
        store_checked_group(g.value);
        g.seen = 0; /* stored, or some kept frame was wrong: collect again */
    }
}

/* Slot of a frame by its range: the CRC and sequence frames are unambiguous. */
uint8_t slot_by_range(uint16_t v)
{
    if (v >= 0x100 && v <= 0x1FF) {
        return 1;
    }
    if (v >= 0x200 && v <= 0x2FF) {
        return 3;
    }
    return kSlotUnknown;
}

bool is_data_slot(int slot) { return slot == 0 || slot == 2; }

void keep_group_position(const LsdFrame &f, uint16_t v)
{
    const uint8_t group_number = f.dst[5];
    const uint16_t seq = static_cast<uint16_t>(f.seq_ctrl >> 4);
    const uint16_t distance = static_cast<uint16_t>((seq - g_combining.last_seq) & 0x0FFF);
    const bool near = g_combining.last_valid != 0 && g_combining.last_group == group_number &&
                      distance >= 1 && distance <= 3;
    uint8_t slot = slot_by_range(v);
    if (v >= 0x300 || group_number > LSD_SEQ_MAX) {
        g_combining.last_valid = 0;
        return;
    }
    if (near && slot == kSlotUnknown && g_combining.last_slot != kSlotUnknown) {
        const int placed = g_combining.last_slot + distance;
        slot = is_data_slot(placed) ? static_cast<uint8_t>(placed) : kSlotUnknown;
    } else if (near && slot != kSlotUnknown && g_combining.last_slot == kSlotUnknown) {
        const int before = slot - distance;
        if (is_data_slot(before)) {
            keep_slot(group_number, static_cast<uint8_t>(before), g_combining.last_value);
        }
    } else if (near && slot == kSlotUnknown && distance == 2) {
        keep_slot(group_number, 0, g_combining.last_value); /* data1 and data2 */
        slot = 2;
    }
    if (slot != kSlotUnknown) {
        keep_slot(group_number, slot, static_cast<uint8_t>(v & 0xFF));
    }
    g_combining.last_valid = 1;
    g_combining.last_seq = seq;
    g_combining.last_group = group_number;
    g_combining.last_slot = slot;
    g_combining.last_value = static_cast<uint8_t>(v & 0xFF);
}

/* Where the parts of a message of total T, password P and SSID S lie. */
struct MessageLayout {
    unsigned total;
    unsigned pwd_len;
    unsigned ssid_len;
    unsigned pwd_pos;
    unsigned pwd_crc_pos;
    unsigned ssid_pos;
    unsigned ssid_crc_pos;
    unsigned user_pos;
    unsigned user_len;
};

MessageLayout message_layout(unsigned total, unsigned pwd_len, unsigned ssid_len)
{
    MessageLayout m{};
    m.total = total;
    m.pwd_len = pwd_len;
    m.ssid_len = ssid_len;
    if (pwd_len == 0 && ssid_len == 0) {
        m.user_pos = 3;
        m.user_len = total - 2;
        return m;
    }
    m.pwd_pos = 4;
    m.pwd_crc_pos = 4 + pwd_len;
    m.ssid_pos = pwd_len > 0 ? 5 + pwd_len : 4;
    m.ssid_crc_pos = m.ssid_pos + ssid_len;
    m.user_pos = m.ssid_crc_pos + 1;
    m.user_len = total + 1 - m.user_pos;
    return m;
}

/* The announced lengths must form a message that fits the result fields. */
bool layout_is_sound(unsigned total, unsigned pwd_len, unsigned ssid_len)
{
    if ((pwd_len == 0 && ssid_len == 0 && total <= 2) ||
        (ssid_len > 0 && total < (pwd_len > 0 ? pwd_len + ssid_len + 5 : ssid_len + 4))) {
        LSD_LOG("totalLen:%d, ssidLen:%d, pwdLen:%d, err\n", static_cast<int>(total),
                static_cast<int>(ssid_len), static_cast<int>(pwd_len));
        return false;
    }
    if (ssid_len == 0 && pwd_len > 0) {
        LSD_LOG("ssidLen:%d, pwdLen:%d, err\n", static_cast<int>(ssid_len),
                static_cast<int>(pwd_len));
        return false;
    }
    if (pwd_len > LSD_PWD_MAX || ssid_len > LSD_SSID_MAX ||
        message_layout(total, pwd_len, ssid_len).user_len > LSD_USER_DATA_MAX) {
        LSD_LOG("totalLen:%d, ssidLen:%d, pwdLen:%d, err\n", static_cast<int>(total),
                static_cast<int>(ssid_len), static_cast<int>(pwd_len));
        return false;
    }
    return true;
}

bool all_present(unsigned from, unsigned count)
{
    for (unsigned i = from; i < from + count; ++i) {
        if (lsd_data.used[i] == 0) {
            return false;
        }
    }
    return true;
}

void log_result(const MessageLayout &m)
{
    if (lsd_printf == nullptr) {
        return;
    }
    /* User data is binary: shown as hex, never as a string. */
    lsd_printf("user data:");
    for (unsigned i = 0; i < lsd_param.user_len; ++i) {
        lsd_printf("%02X", lsd_param.user_data[i]);
    }
    lsd_printf("\n");
    lsd_printf("ssidLen:%d, ssidCrc:%02X, bssidCrc:%02X\n", static_cast<int>(m.ssid_len),
               m.ssid_len > 0 ? lsd_data.data[m.ssid_crc_pos] : 0,
               m.ssid_len > 0 || m.pwd_len > 0 ? lsd_data.data[3] : 0);
    lsd_printf("bssid:%02X%02X%02X%02X%02X%02X\n", lsd_param.bssid[0], lsd_param.bssid[1],
               lsd_param.bssid[2], lsd_param.bssid[3], lsd_param.bssid[4], lsd_param.bssid[5]);
}

/* Every position is in: check the total CRC and fill the result. */
lsd_oneshot_status_t complete_message(const MessageLayout &m)
{
    LSD_LOG("get all\n");
    if (crc8(lsd_data.data, m.total + 1) != lsd_data.data[m.total + 1]) {
        LSD_LOG("totalCrc err\n");
        clear_message();
        return LSD_ONESHOT_CONTINUE;
    }
    memset(&lsd_param, 0, sizeof lsd_param);
    memcpy(lsd_param.pwd, lsd_data.data + m.pwd_pos, m.pwd_len);
    memcpy(lsd_param.ssid, lsd_data.data + m.ssid_pos, m.ssid_len);
    memcpy(lsd_param.user_data, lsd_data.data + m.user_pos, m.user_len);
    lsd_param.user_len = static_cast<uint8_t>(m.user_len);
    lsd_param.ssid_len = static_cast<uint8_t>(m.ssid_len);
    lsd_param.pwd_len = static_cast<uint8_t>(m.pwd_len);
    lsd_param.total_len = static_cast<uint8_t>(m.total);
    if (m.ssid_len > 0) {
        lsd_ssid_bssid_crc_match(lsd_data.data[m.ssid_crc_pos], lsd_data.data[3],
                                 static_cast<uint8_t>(m.ssid_len), nullptr, lsd_param.bssid);
    }
    log_result(m);
    return LSD_ONESHOT_COMPLETE;
}

/* Password and CRCs are in and the network is in the scan list: done without
 * waiting for the SSID bytes. */
lsd_oneshot_status_t try_early_completion(const MessageLayout &m)
{
    if (m.ssid_len == 0 || m.user_len != 0 || lsd_data.used[3] == 0 ||
        lsd_data.used[m.ssid_crc_pos] == 0) {
        return LSD_ONESHOT_CONTINUE;
    }
    if (m.pwd_len > 0 &&
        (lsd_data.used[m.pwd_crc_pos] == 0 || !all_present(m.pwd_pos, m.pwd_len))) {
        return LSD_ONESHOT_CONTINUE;
    }
    memset(&lsd_param, 0, sizeof lsd_param);
    memcpy(lsd_param.pwd, lsd_data.data + m.pwd_pos, m.pwd_len);
    if (m.pwd_len > 0 && crc8(lsd_param.pwd, m.pwd_len) != lsd_data.data[m.pwd_crc_pos]) {
        LSD_LOG("pwdCrc err\n");
        clear_message();
        memset(lsd_param.pwd, 0, sizeof lsd_param.pwd);
        return LSD_ONESHOT_CONTINUE;
    }
    if (lsd_ssid_bssid_crc_match(lsd_data.data[m.ssid_crc_pos], lsd_data.data[3],
                                 static_cast<uint8_t>(m.ssid_len), lsd_param.ssid,
                                 lsd_param.bssid) != 0) {
        return LSD_ONESHOT_CONTINUE;
    }
    LSD_LOG("lsd_ssid_bssid_crc_match sucess\n");
    lsd_param.ssid_len = static_cast<uint8_t>(m.ssid_len);
    lsd_param.pwd_len = static_cast<uint8_t>(m.pwd_len);
    lsd_param.total_len = static_cast<uint8_t>(m.total);
    return LSD_ONESHOT_COMPLETE;
}

lsd_oneshot_status_t check_completion()
{
    if (lsd_data.used[0] == 0 || lsd_data.used[1] == 0 || lsd_data.used[2] == 0) {
        return LSD_ONESHOT_CONTINUE;
    }
    const unsigned total = lsd_data.data[0];
    const unsigned pwd_len = lsd_data.data[1];
    const unsigned ssid_len = lsd_data.data[2];
    if (!layout_is_sound(total, pwd_len, ssid_len)) {
        clear_message();
        return LSD_ONESHOT_CONTINUE;
    }
    const MessageLayout m = message_layout(total, pwd_len, ssid_len);
    if (lsd_data_cnt >= total + 2 && all_present(0, total + 2)) {
        return complete_message(m);
    }
    return try_early_completion(m);
}

/* State 1: data groups from the locked source. */
lsd_oneshot_status_t collect_data(const LsdFrame &f)
{
    if (f.length >= kDataLengthLimit || f.length < lsd_data_datum ||
        memcmp(f.src, lsd_src_mac, sizeof lsd_src_mac) != 0) {
        return LSD_ONESHOT_CONTINUE;
    }
    if (f.retry && f.seq_ctrl == lsd_last_seq[f.dir]) {
        return LSD_ONESHOT_CONTINUE;
    }
    lsd_last_seq[f.dir] = f.seq_ctrl;

    uint8_t &count = lsd_byte_cnt[f.dir];
    uint16_t *entries = lsd_byte[f.dir];
    const uint8_t group_number = f.dst[5];
    if (group_number != lsd_last_num[f.dir]) {
        entries[0] = 0;
        entries[1] = 0;
        count = 0;
        lsd_last_num[f.dir] = group_number;
    }
    if (count >= kGroupFrames) {
        count = 0;
    }
    const uint16_t v = static_cast<uint16_t>(f.length - lsd_data_datum);
    entries[count] = v;
    if (!entry_fits(count, v)) {
        count = 0;
    } else if (++count == kGroupFrames) {
        store_group(entries);
        count = 0;
    }
    if (combining_enabled()) {
        keep_group_position(f, v);
    }
    return check_completion();
}

} // namespace

extern "C" {

void lsd_crc8_init(void) { lsd_crc_value = 0; }

void lsd_crc8_update(uint8_t byte) { lsd_crc_value = lsd_crc_table[lsd_crc_value ^ byte]; }

uint8_t lsd_crc8_get(void) { return lsd_crc_value; }

uint8_t lsd_crc8_calc(const uint8_t *buf, uint32_t len)
{
    return buf == nullptr ? 0 : crc8(buf, len);
}

void hlx_lsd_init(const void *scanBss)
{
    clear_message();
    memset(lsd_head, 0, sizeof lsd_head);
    memset(lsd_byte, 0, sizeof lsd_byte);
    memset(lsd_src_mac, 0, sizeof lsd_src_mac);
    memset(&lsd_param, 0, sizeof lsd_param);
    memset(lsd_last_seq, 0, sizeof lsd_last_seq);
    memset(lsd_last_num, 0, sizeof lsd_last_num);
    memset(lsd_head_cnt, 0, sizeof lsd_head_cnt);
    memset(lsd_byte_cnt, 0, sizeof lsd_byte_cnt);
    lsd_state = 0;
    lsd_head_bw20 = 0;
    lsd_sync_cnt = 0;
    lsd_temp_lock = 0;
    lsd_crc_value = 0;
    lsd_data_datum = 0;
    lsd_scan_bss = scanBss;
    memset(&g_combining, 0, sizeof g_combining);
    LSD_LOG("hlx_lsd_init\n");
}

int hlx_lsd_set_combining(int on)
{
    g_combining_enabled = on != 0 ? 1 : 0;
    return 0;
}

lsd_oneshot_status_t hlx_lsd_recv(const uint8_t *buf, uint32_t data_len)
{
    LsdFrame f;
    if (!parse_frame(buf, data_len, &f)) {
        return LSD_ONESHOT_CONTINUE;
    }
    return lsd_state == 0 ? search_head(f) : collect_data(f);
}

int lsd_ssid_bssid_crc_match(uint8_t ssid_crc, uint8_t bssid_crc, uint8_t ssid_len,
                             uint8_t *ssid, uint8_t *bssid)
{
    /* Scan list: u32 count, u32 length, then 43-byte records of BSSID (6),
     * mode, channel, privacy, SSID length, signal, SSID (32). */
    constexpr unsigned kListHeader = 8;
    constexpr unsigned kRecordSize = 43;
    constexpr unsigned kSsidLenAt = 9;
    constexpr unsigned kSsidAt = 11;
    if (lsd_scan_bss == nullptr || ssid_len > LSD_SSID_MAX) {
        return -1;
    }
    const uint8_t *list = static_cast<const uint8_t *>(lsd_scan_bss);
    uint32_t count;
    memcpy(&count, list, sizeof count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *record = list + kListHeader + i * kRecordSize;
        const uint8_t record_ssid_len = record[kSsidLenAt];
        if (record_ssid_len > LSD_SSID_MAX || record_ssid_len != ssid_len) {
            continue; /* a record longer than its SSID field is never trusted */
        }
        if (crc8(record + kSsidAt, ssid_len) != ssid_crc || crc8(record, 6) != bssid_crc) {
            continue;
        }
        if (ssid != nullptr) {
            memcpy(ssid, record + kSsidAt, ssid_len);
        }
        if (bssid != nullptr) {
            memcpy(bssid, record, 6);
        }
        return 0;
    }
    return -1;
}

} // extern "C"
