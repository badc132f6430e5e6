// The account store and device record in the host platform's flash file:
// round trips, no rewrite of unchanged values, erasure of secrets on reset,
// torn writes, oversize and malformed records, and the reference peer's
// independent reading of the flash image.
#include "cloud_test_util.h"

#include "hlx_param.h"
#include "qdv_basic_info.h"
#include "qdv_sys.h"
#include "qdv_tea.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

using namespace cloudtest;

namespace {

// Twenty bytes installed as the hardware SIM blob in SetUp and used to seal hand-made records; the
// peer script is given only the first 16 as its key, the hex of kSimBlob with length 16.
const uint8_t kSimBlob[20] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
                              0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60, 0xEE, 0xEE, 0xEE, 0xEE};

// Writes each byte as two lowercase hex digits, so {0x0a, 0xff} becomes "0aff"; b holds the two
// digits plus snprintf's terminator.
std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Reads the whole simulated flash file on every call, so it sees all writes made so far, and
// returns the bytes [addr, addr + n); callers keep addr + n within the image.
Bytes flash_bytes(uint32_t addr, uint32_t n)
{
    std::ifstream f(hlx_sim::flash_path(), std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return Bytes(all.begin() + addr, all.begin() + addr + n);
}

// Searches only the account area, so bytes that moved into the device area would not be found
// here.
bool flash_contains(const uint8_t *needle, size_t n)
{
    Bytes area = flash_bytes(QDV_ACCOUNT_FLASH_ADDR, QDV_ACCOUNT_AREA_SIZE);
    return std::search(area.begin(), area.end(), needle, needle + n) != area.end();
}

// Fills every field to its largest size with a distinct pattern, so a dropped or shortened byte
// shows up after a round trip. The uin goes through qdv_account_set_uin so the number and its text
// agree: 1234567890123 gives the 13-character text "1234567890123".
void fill_account(qdv_account_info &a)
{
    std::memset(&a, 0, sizeof a);
    qdv_account_set_uin(1234567890123ull);
    a.uin = g_account_info.uin;
    std::memcpy(a.uin_text, g_account_info.uin_text, sizeof a.uin_text);
    a.uin_text_len = g_account_info.uin_text_len;
    a.token_len = QDV_TOKEN_MAX;
    for (int i = 0; i < QDV_TOKEN_MAX; ++i)
        a.token[i] = uint8_t(0xA0 ^ i);
    a.sim_reg_len = QDV_SIM_REG_DATA_MAX;
    std::memset(a.sim_reg, 0x3C, QDV_SIM_REG_DATA_MAX);
    a.key_len = QDV_KEY_LEN;
    for (int i = 0; i < QDV_KEY_LEN; ++i)
        a.key[i] = uint8_t(0xC1 + i);
    for (int l = 0; l < QDV_SERVER_LISTS; ++l) {
        a.lists[l].count = qdv_server_list_capacity(l);
        for (int e = 0; e < a.lists[l].count; ++e) {
            std::snprintf(a.lists[l].entries[e].addr, sizeof a.lists[l].entries[e].addr, "192.168.%d.%d", l, e);
            a.lists[l].entries[e].port = 443 + e;
            a.lists[l].entries[e].timeout_s = 5 + l;
        }
    }
    // List 0's entry 4 gets a 20-character address with port 447 and timeout 5; the peer test
    // checks it as the last entry of list 0.
    std::strcpy(a.lists[0].entries[4].addr, "twenty-chars-host.xy");
    a.ota_requester = 0x1122334455667788ull;
    a.bound = 1;
}

// Field by field: struct copies need not carry padding bytes.
bool same_account(const qdv_account_info &a, const qdv_account_info &b)
{
    // Only the used prefix of each buffer is compared, token_len bytes of token for example, so
    // stale bytes past a length never make records differ. The lengths are compared before the
    // memcmp that uses them.
    bool same = a.uin == b.uin && a.uin_text_len == b.uin_text_len &&
                std::strcmp(a.uin_text, b.uin_text) == 0 && a.token_len == b.token_len &&
                std::memcmp(a.token, b.token, a.token_len) == 0 && a.sim_reg_len == b.sim_reg_len &&
                std::memcmp(a.sim_reg, b.sim_reg, a.sim_reg_len) == 0 && a.key_len == b.key_len &&
                std::memcmp(a.key, b.key, a.key_len) == 0 && a.ota_requester == b.ota_requester &&
                a.bound == b.bound;
    // Stops at the first differing list, and within a list compares only its first count entries.
    for (int l = 0; same && l < QDV_SERVER_LISTS; ++l) {
        same = a.lists[l].count == b.lists[l].count;
        for (int e = 0; same && e < a.lists[l].count; ++e) {
            const qdv_server_entry &x = a.lists[l].entries[e], &y = b.lists[l].entries[e];
            same = std::strcmp(x.addr, y.addr) == 0 && x.port == y.port && x.timeout_s == y.timeout_s;
        }
    }
    return same;
}

// Each test starts from an empty simulated flash, the 20-byte blob as hardware info and
// g_account_info equal to account. Tests change the global and compare it against account, which
// stays as filled.
class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, so flash_write_count starts at zero;
        // ShortSimBlobAndOversizeValuesAreRefused relies on that.
        hlx_sim::reset();
        std::memset(&g_hardwareInfo, 0, sizeof g_hardwareInfo);
        g_hardwareInfo.sim_blob_len = sizeof kSimBlob;
        std::memcpy(g_hardwareInfo.sim_blob, kSimBlob, sizeof kSimBlob);
        fill_account(account);
        g_account_info = account;
    }
    void TearDown() override { hlx_sim::reset(); }

    // Stores a hand-made plain record the way the store would.
    static void store_plain(const Bytes &plain)
    {
        // A stored record is a 16-bit cipher length followed by the cipher text.
        // qdv_write_basicinfo returns the number of bytes it stored, which must be the whole
        // record.
        Bytes sealed = seal(plain, kSimBlob);
        Packet rec;
        rec.u16(uint16_t(sealed.size())).raw(sealed);
        ASSERT_EQ(qdv_write_basicinfo(rec.b.data(), uint32_t(rec.b.size())), int(rec.b.size()));
    }

    // The reference copy of the filled account; tests never change it.
    qdv_account_info account;
};

TEST_F(Store, WrittenRecordReadsBackEveryField)
{
    ASSERT_TRUE(qdv_write_basicAccountInfo());
    // Clears the global so that only a successful read can bring the fields back.
    std::memset(&g_account_info, 0, sizeof g_account_info);
    ASSERT_TRUE(qdv_read_basicAccountInfo());
    EXPECT_TRUE(same_account(g_account_info, account));
    EXPECT_STREQ(g_account_info.lists[0].entries[4].addr, "twenty-chars-host.xy");
    const char *text;
    uint32_t len;
    // The text that qdv_basicinfo_get_dinbuf returns is the uin's decimal text.
    ASSERT_TRUE(qdv_basicinfo_get_dinbuf(&text, &len));
    EXPECT_EQ(std::string(text, len), "1234567890123");
}

TEST_F(Store, UnchangedValuesCostNoFlashWrite)
{
    ASSERT_TRUE(qdv_write_basicAccountInfo());
    // The second write of identical values must leave the write count unchanged. Changing bound
    // must raise it.
    const size_t writes = hlx_sim::flash_write_count();
    EXPECT_TRUE(qdv_write_basicAccountInfo());
    EXPECT_EQ(hlx_sim::flash_write_count(), writes);
    g_account_info.bound = 0;
    EXPECT_TRUE(qdv_write_basicAccountInfo());
    EXPECT_GT(hlx_sim::flash_write_count(), writes);
}

TEST_F(Store, ResetLeavesNoSecretInFlashOrMemory)
{
    ASSERT_TRUE(qdv_write_basicAccountInfo());
    // The account area begins with a 4-byte record length, then the record's 2-byte cipher length.
    // Offset +4 here and +2 below therefore point at 32 bytes of the old cipher text.
    Bytes old_record = flash_bytes(QDV_ACCOUNT_FLASH_ADDR + 4, 64);
    ASSERT_TRUE(qdv_reset_basicAccountInfo());
    const uint8_t zero_key[QDV_KEY_LEN] = {0};
    EXPECT_EQ(std::memcmp(g_account_info.key, zero_key, QDV_KEY_LEN), 0);
    EXPECT_EQ(g_account_info.token_len, 0);
    EXPECT_EQ(g_account_info.uin, 0u);
    EXPECT_FALSE(flash_contains(old_record.data() + 2, 32)) << "old cipher text still in flash";
    EXPECT_FALSE(flash_contains(account.token, 16));
    // After the reset the area holds the length 11 and the text "hello world".
    Bytes head = flash_bytes(QDV_ACCOUNT_FLASH_ADDR, 15);
    EXPECT_EQ(head, (Bytes{11, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}));
    // The device area was never written in this test, so it must still read 0xFF. Any other value
    // means the reset's erasure reached past the account area.
    EXPECT_EQ(flash_bytes(QDV_DEVICE_FLASH_ADDR, 4), Bytes(4, 0xFF)) << "erasure ran into the device record";
    LogCapture log;
    // The 11-byte placeholder is below the 13-byte minimum that StoredLengthsAreChecked shows, so
    // the read fails and logs its length.
    EXPECT_FALSE(qdv_read_basicAccountInfo());
    EXPECT_TRUE(log.contains("qdv_read_basicinfo error: bufLen = 11"));
}

TEST_F(Store, PeerReadsTheFlashImageAndWritesOneTheDeviceReads)
{
    ASSERT_TRUE(qdv_write_basicAccountInfo());
    const std::string script = std::string(std::getenv("TORVIX_SOURCE_DIR") ? std::getenv("TORVIX_SOURCE_DIR") : "..") +
                               "/tests/cloud/peer_account.py";
    const std::string key = hex(kSimBlob, 16);
    // The script decodes the flash file on its own with the hex key and prints one key=value line
    // per field.
    std::string cmd = "/usr/bin/python3 " + script + " decode " + hlx_sim::flash_path() + " " + key;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> got;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        // Drops the trailing newline. A line without '=' maps to itself, because find returns npos
        // and npos + 1 wraps to 0.
        s.erase(s.find_last_not_of('\n') + 1);
        got[s.substr(0, s.find('='))] = s.substr(s.find('=') + 1);
    }
    // pclose returns 0 only when the script exited with status 0.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(got["uin"], "1234567890123");
    EXPECT_EQ(got["uin_text"], "1234567890123");
    EXPECT_EQ(got["token"], hex(account.token, account.token_len));
    EXPECT_EQ(got["sim_reg"], hex(account.sim_reg, account.sim_reg_len));
    EXPECT_EQ(got["key"], hex(account.key, 16));
    EXPECT_EQ(got["ota"], std::to_string(0x1122334455667788ull));
    EXPECT_EQ(got["bound"], "1");
    EXPECT_EQ(got["list2"], "192.168.2.0,443,7;192.168.2.1,444,7");
    // Only the last entry of list 0, the 20-character address, is checked.
    EXPECT_EQ(got["list0"].substr(got["list0"].rfind(';') + 1), "twenty-chars-host.xy,447,5");

    // The script's encoder overwrites the account record. The checks below are the values it
    // writes, read back through the device's own reader.
    cmd = "/usr/bin/python3 " + script + " encode " + hlx_sim::flash_path() + " " + key;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::memset(&g_account_info, 0, sizeof g_account_info);
    ASSERT_TRUE(qdv_read_basicAccountInfo());
    // The largest 64-bit uin has the 20-digit text "18446744073709551615", the longest text the
    // id-text item accepts.
    EXPECT_EQ(g_account_info.uin, ~0ull);
    EXPECT_STREQ(g_account_info.uin_text, "18446744073709551615");
    EXPECT_EQ(g_account_info.token_len, 250);
    EXPECT_EQ(g_account_info.token[249], 249);
    EXPECT_EQ(g_account_info.lists[0].count, 5);
    EXPECT_EQ(g_account_info.lists[1].entries[0].port, 8080u);
    EXPECT_EQ(g_account_info.lists[2].count, 0);
    EXPECT_STREQ(g_account_info.lists[3].entries[1].addr, "host-with-20-chars.x");
    EXPECT_EQ(g_account_info.lists[3].entries[1].timeout_s, 8u);
    EXPECT_EQ(g_account_info.ota_requester, 77u);
}

TEST_F(Store, TornWritesAreRefusedOnTheNextStart)
{
    ASSERT_TRUE(qdv_write_basicAccountInfo());
    qdv_account_info old = g_account_info;
    qdv_account_info changed = account;
    changed.token[0] ^= 0xFF;
    changed.bound = 0;
    // nth picks whether the first or the second flash write of the store is torn; keep is how many
    // bytes of it reach flash, from none to 400.
    for (unsigned nth : {1u, 2u}) {
        for (uint32_t keep : {0u, 1u, 2u, 3u, 100u, 400u}) {
            // Reassigned every round because the restore below replaces the global with the old
            // record.
            g_account_info = changed;
            hlx_sim::flash_torn_nth_write(nth, keep);
            EXPECT_FALSE(qdv_write_basicAccountInfo()) << nth << "/" << keep;
            std::memset(&g_account_info, 0, sizeof g_account_info);
            // A read may fail after a torn write, but it must never return a mix of the two
            // records.
            if (qdv_read_basicAccountInfo()) {
                // Only a whole record may come back: the old one (the torn
                // write changed nothing that counts) or the new one.
                const bool is_old = same_account(g_account_info, old);
                const bool is_new = same_account(g_account_info, changed);
                EXPECT_TRUE(is_old || is_new) << nth << "/" << keep;
            }
            // Restore a good record for the next round.
            g_account_info = old;
            // bound takes 2, 3, 4, 5, 102, then 402 truncated to 146, so each restored record
            // differs from the one before it and from changed (bound 0). Without that, the
            // unchanged-value rule would skip the restoring write.
            g_account_info.bound = uint8_t(keep + 2);
            ASSERT_TRUE(qdv_write_basicAccountInfo());
            old = g_account_info;
        }
    }
    // The first flash write fails outright instead of being torn.
    hlx_sim::flash_fail_nth_write(1);
    g_account_info = changed;
    LogCapture log;
    EXPECT_FALSE(qdv_write_basicAccountInfo());
    EXPECT_TRUE(log.contains("writeBasicInfo Failed"));
    std::memset(&g_account_info, 0, sizeof g_account_info);
    ASSERT_TRUE(qdv_read_basicAccountInfo());
    EXPECT_TRUE(same_account(g_account_info, old)) << "a failed write keeps the previous record";
}

// A plain record by hand: items as given, magic and version adjustable.
Bytes plain_record(const std::vector<std::pair<uint8_t, Bytes>> &items, uint16_t version = 1,
                   uint32_t end = QDV_DB_MAGIC_END, int count = -1)
{
    Packet p;
    p.u32(QDV_DB_MAGIC_START).u16(version).u8(uint8_t(count < 0 ? items.size() : size_t(count)));
    for (const auto &[tag, value] : items)
        p.u8(tag).u16(uint16_t(value.size())).raw(value);
    p.u32(end);
    return p.b;
}

// A 16-bit count followed by 28 zero bytes per entry, so list_value(2) is 2 + 56 = 58 bytes.
Bytes list_value(uint16_t count)
{
    Packet p;
    p.u16(count).raw(Bytes(28u * count, 0));
    return p.b;
}

TEST_F(Store, MalformedRecordsAreRefused)
{
    // Every known tag at the largest size the reader accepts: lists 6 and 7 hold five entries,
    // lists 8 and 9 hold two. Tag 99 is unknown.
    const std::vector<std::pair<uint8_t, Bytes>> good = {
        {1, Bytes(8, 1)}, {2, Bytes(20, '7')}, {3, Bytes(250, 3)}, {4, Bytes(100, 4)}, {5, Bytes(16, 5)},
        {6, list_value(5)}, {7, list_value(5)}, {8, list_value(2)}, {9, list_value(2)}, {10, Bytes(8, 0)},
        {11, Bytes(1, 1)}, {99, Bytes(3, 9)}};
    store_plain(plain_record(good));
    EXPECT_TRUE(qdv_read_basicAccountInfo()) << "an unknown tag is skipped";

    // In each row one tag's value breaks its limit and every other item stays at its good size.
    // The "list length not its count" row is 31 zero bytes, so its count reads as 0 against a
    // length of 31.
    struct Row {
        const char *name;
        uint8_t tag;
        Bytes value;
    } oversize[] = {
        {"id of 7 bytes", 1, Bytes(7, 1)},
        {"id text of 21 characters", 2, Bytes(21, '7')},
        {"token of 251 bytes", 3, Bytes(251, 3)},
        {"SIM registration of 101 bytes", 4, Bytes(101, 4)},
        {"key of 17 bytes", 5, Bytes(17, 5)},
        {"six entries in a list of five", 6, list_value(6)},
        {"three entries in a list of two", 9, list_value(3)},
        {"list length not its count", 7, Bytes(list_value(1).size() + 1, 0)},
        {"OTA requester of 9 bytes", 10, Bytes(9, 0)},
        {"bound flag of 2 bytes", 11, Bytes(2, 1)},
    };
    for (const Row &row : oversize) {
        auto items = good;
        for (auto &item : items)
            if (item.first == row.tag)
                item.second = row.value;
        store_plain(plain_record(items));
        // The global is set to account before each refused read, so the check below shows that a
        // refused record writes none of its items into memory.
        g_account_info = account;
        LogCapture log;
        EXPECT_FALSE(qdv_read_basicAccountInfo()) << row.name;
        EXPECT_TRUE(log.contains("qdv_read_basicAccountInfo failed: item[")) << row.name;
        EXPECT_TRUE(same_account(g_account_info, account)) << "refused record changed the account";
    }

    // Header and trailer faults: a newer version, a damaged end magic, a count of zero (the record
    // is then 11 bytes), and a count one above the 12 items given.
    struct Whole {
        const char *name;
        Bytes plain;
        const char *text;
    } records[] = {
        {"version 2", plain_record(good, 2), "db_version[2] != DB_VERSION[1]"},
        {"end magic damaged", plain_record(good, 1, 0xDFCFBFAE), "magic_number_e["},
        {"no items", plain_record({}, 1, QDV_DB_MAGIC_END, 0), "tlv_count[0]"},
        {"item cut short", plain_record(good, 1, QDV_DB_MAGIC_END, 13), "magic_number_e["},
    };
    for (const Whole &w : records) {
        store_plain(w.plain);
        LogCapture log;
        EXPECT_FALSE(qdv_read_basicAccountInfo()) << w.name;
        EXPECT_TRUE(log.contains(w.text)) << w.name << "\n" << log.all();
    }
}

TEST_F(Store, StoredLengthsAreChecked)
{
    // One item, the bound flag, sealed with the blob; the rows below wrap it in wrong cipher
    // lengths.
    Bytes sealed = seal(plain_record({{11, Bytes(1, 1)}}), kSimBlob);
    struct Row {
        const char *name;
        Bytes stored;
        const char *text;
    };
    Packet too_long;
    // Claims 8 more cipher bytes than the record holds.
    too_long.u16(uint16_t(sealed.size() + 8)).raw(sealed);
    Packet not_blocks;
    // One byte short, so the length is not a whole number of 8-byte blocks.
    not_blocks.u16(uint16_t(sealed.size() - 1)).raw(sealed);
    Packet one_block;
    // A cipher length of 8, which the row names one block; it is refused as well.
    one_block.u16(8).raw(sealed);
    Row rows[] = {
        {"below 13 bytes", Bytes(12, 0), "qdv_read_basicinfo error: bufLen = 12"},
        {"cipher length beyond the record", too_long.b, "read length["},
        {"cipher length not whole blocks", not_blocks.b, "decrypt basic info failed!"},
        {"cipher length of one block", one_block.b, "decrypt basic info failed!"},
    };
    for (const Row &row : rows) {
        ASSERT_EQ(qdv_write_basicinfo(row.stored.data(), uint32_t(row.stored.size())), int(row.stored.size()));
        LogCapture log;
        EXPECT_FALSE(qdv_read_basicAccountInfo()) << row.name;
        EXPECT_TRUE(log.contains(row.text)) << row.name << "\n" << log.all();
    }
    // Overwrites the 4-byte area length directly. The reader then reports bufLen = -1 and does not
    // use the length.
    const uint8_t big_length[4] = {0x01, 0x04, 0, 0}; // 1025
    ASSERT_EQ(hlx_fls_write(QDV_ACCOUNT_FLASH_ADDR, big_length, 4), 0);
    LogCapture log;
    EXPECT_FALSE(qdv_read_basicAccountInfo());
    EXPECT_TRUE(log.contains("qdv_read_basicinfo error: bufLen = -1"));
}

TEST_F(Store, ShortSimBlobAndOversizeValuesAreRefused)
{
    // A 15-byte blob is refused for both writing and reading, before any flash write.
    g_hardwareInfo.sim_blob_len = 15;
    EXPECT_FALSE(qdv_write_basicAccountInfo());
    EXPECT_FALSE(qdv_read_basicAccountInfo());
    EXPECT_EQ(hlx_sim::flash_write_count(), 0u);
    g_hardwareInfo.sim_blob_len = 16;
    // List 2 holds two entries, so a count of 3 is refused; so is a token one byte over
    // QDV_TOKEN_MAX. The write count stays zero through all of these refusals.
    g_account_info.lists[2].count = 3;
    EXPECT_FALSE(qdv_write_basicAccountInfo());
    g_account_info = account;
    g_account_info.token_len = QDV_TOKEN_MAX + 1;
    EXPECT_FALSE(qdv_write_basicAccountInfo());
    EXPECT_EQ(hlx_sim::flash_write_count(), 0u);
}

TEST_F(Store, DeviceRecordRoundTripAndBounds)
{
    char t1[] = "first", t2[] = "", t3[] = "third text", t4[] = "4";
    uint8_t b1[] = {0, 1, 2}, b2[300];
    std::memset(b2, 0xB2, sizeof b2);
    // Positional fields: text lengths exclude the terminator ("first" is 5, "third text" is 10),
    // text2 is empty, and bytes2 holds 300 bytes.
    qdv_device_info in{5, t1, 11, 0, t2, 10, t3, 1, t4, 22, 33, 3, b1, sizeof b2, b2};
    ASSERT_EQ(qdv_write_device_info(&in), 0);
    qdv_device_info out;
    ASSERT_EQ(qdv_read_device_info(&out), 0);
    EXPECT_STREQ(out.text1, "first");
    EXPECT_EQ(out.text2_len, 0u);
    EXPECT_STREQ(out.text2, "");
    EXPECT_STREQ(out.text3, "third text");
    EXPECT_EQ(out.value1, 11u);
    EXPECT_EQ(out.value2, 22u);
    EXPECT_EQ(out.value3, 33u);
    EXPECT_EQ(Bytes(out.bytes1, out.bytes1 + out.bytes1_len), Bytes(b1, b1 + 3));
    // bytes2 comes back with a zero byte after its 300 data bytes, at index 300.
    EXPECT_EQ(out.bytes2[300], 0) << "one extra zero byte";
    // Frees what the read allocated, so the heap count below starts from a clean state.
    qdv_free_device_info(&out);
    Bytes stored = flash_bytes(QDV_DEVICE_FLASH_ADDR, 13);
    // The stored record starts with 4 magic bytes, then text1's length as 32-bit little-endian 5,
    // then its 5 bytes with no terminator.
    EXPECT_EQ(stored, (Bytes{0x21, 0x2A, 0xDE, 0x34, 5, 0, 0, 0, 'f', 'i', 'r', 's', 't'}));

    const size_t blocks = hlx_sim::heap_stats().live_blocks;
    const uint8_t huge[4] = {0xF0, 0xFF, 0xFF, 0x7F};
    // Offset 4 + 4 + 5 + 4 skips the magic, text1's length, "first" and value1, which lands on
    // text2's length. It is overwritten with a length far beyond the area.
    ASSERT_EQ(hlx_fls_write(QDV_DEVICE_FLASH_ADDR + 4 + 4 + 5 + 4, huge, 4), 0); // text2's length
    LogCapture log;
    EXPECT_NE(qdv_read_device_info(&out), 0);
    // The live block count must match the one taken before the read, so text1 and anything else
    // read before the fault are freed.
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks) << "a refused record frees what it read";

    const uint8_t bad_magic[4] = {1, 2, 3, 4};
    ASSERT_EQ(hlx_fls_write(QDV_DEVICE_FLASH_ADDR, bad_magic, 4), 0);
    // A damaged magic gets its own return code and log line; log has been capturing since the
    // previous read.
    EXPECT_EQ(qdv_read_device_info(&out), QDV_READ_DEVICE_BAD_MAGIC);
    EXPECT_TRUE(log.contains("qdv_read_device_info magic error!"));

    hlx_sim::flash_fail_nth_write(1);
    EXPECT_EQ(qdv_write_device_info(&in), -1);
    // bytes1 alone is as large as the whole device area, so with the magic and length fields the
    // record cannot fit and the write returns -1.
    uint8_t too_big[QDV_DEVICE_AREA_SIZE];
    qdv_device_info big{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, sizeof too_big, too_big, 0, nullptr};
    EXPECT_EQ(qdv_write_device_info(&big), -1);
}

} // namespace
