// Element parsing, header lengths, BSSID extraction, channel arithmetic,
// SSID text and reference counts of the driver's utility object.
#include "hlx_wl_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Builds one element as id, length byte, then body; bodies over 255 bytes would wrap the length
// byte.
Bytes elem(u8 id, const Bytes &body)
{
    Bytes out{id, static_cast<u8>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes filled(size_t n, u8 value)
{
    return Bytes(n, value);
}

// Joins byte vectors in order into one buffer.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Parses from a heap copy of exactly the given size, so any read past the
// end is caught by the sanitizer build.
struct Parsed {
    // The parser's pointers point into this copy, so it must live as long as elems is read.
    Bytes buffer;
    ieee802_11_elems elems{};
    int result = 0;

    explicit Parsed(const Bytes &data) : buffer(data)
    {
        // An empty input goes in as null with length zero, matching the null-input rules tested
        // below.
        result = ieee802_11_parse_elems(buffer.empty() ? nullptr : buffer.data(),
                                        static_cast<u32>(buffer.size()), &elems);
    }
    Bytes get(const u8 *ptr, u8 len) const
    {
        // Copies len bytes from a stored field, or gives an empty vector when the field was not
        // stored.
        return ptr ? Bytes(ptr, ptr + len) : Bytes{};
    }
};

// Vendor-specific bodies whose OUI and type bytes decide which field they land in.
const Bytes kWpa = {0x00, 0x50, 0xf2, 0x01, 0x01, 0x00, 0x00, 0x50, 0xf2, 0x02};
const Bytes kWmmInfo = {0x00, 0x50, 0xf2, 0x02, 0x00, 0x01, 0x00};
const Bytes kWmmParam = {0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0x80, 0x00};
const Bytes kWps = {0x00, 0x50, 0xf2, 0x04, 0x10, 0x4a, 0x00, 0x01, 0x10};

// One element of each stored kind in a single body; every field must point inside the buffer and
// hold exactly its body.
TEST(ParseElems, EveryStoredElementOfAGoodBody)
{
    const Bytes body = concat({
        elem(WLAN_EID_SSID, {'h', 'o', 'm', 'e'}),
        elem(WLAN_EID_SUPP_RATES, {0x82, 0x84, 0x8b, 0x96}),
        elem(WLAN_EID_FH_PARAMS, {1, 2, 3, 4, 5}),
        elem(WLAN_EID_DS_PARAMS, {6}),
        elem(WLAN_EID_CF_PARAMS, {1, 2, 3, 4, 5, 6}),
        elem(WLAN_EID_TIM, {0, 1, 0, 0}),
        elem(WLAN_EID_IBSS_PARAMS, {0, 0}),
        elem(WLAN_EID_COUNTRY, {'C', 'N', ' ', 1, 13, 20}),
        elem(WLAN_EID_CHALLENGE, filled(128, 0x5a)),
        elem(WLAN_EID_PWR_CONSTRAINT, {3}),
        elem(WLAN_EID_CHANNEL_SWITCH, {1, 11, 0}),
        elem(WLAN_EID_ERP_INFO, {0x04}),
        elem(WLAN_EID_HT_CAPABILITY, filled(26, 0x11)),
        elem(WLAN_EID_RSN, {1, 0, 0x00, 0x0f, 0xac, 4}),
        elem(WLAN_EID_EXT_SUPP_RATES, {0x0c, 0x12, 0x18, 0x24}),
        elem(WLAN_EID_TIMEOUT_INTERVAL, {2, 0, 0, 0, 0}),
        elem(WLAN_EID_HT_INFORMATION, filled(22, 0x22)),
        elem(WLAN_EID_VENDOR_SPECIFIC, kWpa),
        elem(WLAN_EID_VENDOR_SPECIFIC, kWmmInfo),
        elem(WLAN_EID_VENDOR_SPECIFIC, kWmmParam),
        elem(WLAN_EID_VENDOR_SPECIFIC, kWps),
    });
    const Parsed p(body);
    ASSERT_EQ(p.result, 0);
    const auto &e = p.elems;
    // ie_start is the start of the caller's buffer and total_len its full length.
    EXPECT_EQ(e.ie_start, p.buffer.data());
    EXPECT_EQ(e.total_len, body.size());

    struct {
        const char *name;
        const u8 *ptr;
        u8 len;
        Bytes expected;
    } rows[] = {
        {"ssid", e.ssid, e.ssid_len, {'h', 'o', 'm', 'e'}},
        {"supp_rates", e.supp_rates, e.supp_rates_len, {0x82, 0x84, 0x8b, 0x96}},
        {"fh", e.fh_params, e.fh_params_len, {1, 2, 3, 4, 5}},
        {"ds", e.ds_params, e.ds_params_len, {6}},
        {"cf", e.cf_params, e.cf_params_len, {1, 2, 3, 4, 5, 6}},
        {"tim", e.tim, e.tim_len, {0, 1, 0, 0}},
        {"ibss", e.ibss_params, e.ibss_params_len, {0, 0}},
        {"country", e.country_elem, e.country_elem_len, {'C', 'N', ' ', 1, 13, 20}},
        {"challenge", e.challenge, e.challenge_len, filled(128, 0x5a)},
        {"pwr_constr", e.pwr_constr_elem, e.pwr_constr_elem_len, {3}},
        {"ch_switch", e.ch_switch_elem, e.ch_switch_elem_len, {1, 11, 0}},
        {"erp", e.erp_info, e.erp_info_len, {0x04}},
        {"ht_cap", e.ht_cap_elem, e.ht_cap_elem_len, filled(26, 0x11)},
        {"rsn", e.rsn, e.rsn_len, {1, 0, 0x00, 0x0f, 0xac, 4}},
        {"ext_rates", e.ext_supp_rates, e.ext_supp_rates_len, {0x0c, 0x12, 0x18, 0x24}},
        {"timeout", e.timeout_int, e.timeout_int_len, {2, 0, 0, 0, 0}},
        {"ht_info", e.ht_info_elem, e.ht_info_elem_len, filled(22, 0x22)},
        {"wpa", e.wpa, e.wpa_len, kWpa},
        {"wmm_info", e.wmm_info, e.wmm_info_len, kWmmInfo},
        {"wmm_param", e.wmm_param, e.wmm_param_len, kWmmParam},
        {"wps", e.wps_ie, e.wps_ie_len, kWps},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.ptr, nullptr);
        // Both bounds are checked so a pointer into some other memory fails even if the bytes
        // happen to match.
        EXPECT_GE(row.ptr, p.buffer.data());
        EXPECT_LE(row.ptr + row.len, p.buffer.data() + p.buffer.size());
        EXPECT_EQ(p.get(row.ptr, row.len), row.expected);
    }
}

// Each case has a single element; the pointer-to-member picks which field must, or must not, be
// set afterwards, and every case still returns 0.
TEST(ParseElems, RefusedAndIgnoredElements)
{
    struct Case {
        const char *name;
        Bytes body;
        int result;
        // What is checked: which field, and whether it must be stored.
        const u8 *ieee802_11_elems::*field;
        bool stored;
    };
    using E = ieee802_11_elems;
    // SSIDs are accepted up to 32 bytes, including an empty one, but not when the first byte is
    // zero; HT elements one byte short of 26 and 22 are ignored, as are vendor bodies too short
    // for an OUI and type or with another OUI or WMM subtype.
    const Case cases[] = {
        {"ssid of 32 bytes", elem(0, filled(32, 'a')), 0, &E::ssid, true},
        {"ssid of 33 bytes", elem(0, filled(33, 'a')), 0, &E::ssid, false},
        {"ssid of 255 bytes", elem(0, filled(255, 'a')), 0, &E::ssid, false},
        {"empty ssid", elem(0, {}), 0, &E::ssid, true},
        {"ssid starting with zero", elem(0, {0, 'a'}), 0, &E::ssid, false},
        {"ht cap of 25", elem(45, filled(25, 1)), 0, &E::ht_cap_elem, false},
        {"ht info of 21", elem(61, filled(21, 1)), 0, &E::ht_info_elem, false},
        {"vendor of 3", elem(221, {0x00, 0x50, 0xf2}), 0, &E::wpa, false},
        {"other oui", elem(221, {0x00, 0x10, 0x18, 0x01, 0x00}), 0, &E::wpa, false},
        {"wmm without subtype", elem(221, {0x00, 0x50, 0xf2, 0x02}), 0, &E::wmm_info, false},
        {"wmm other subtype", elem(221, {0x00, 0x50, 0xf2, 0x02, 0x02, 1}), 0, &E::wmm_info,
         false},
        {"unknown id", elem(200, {1, 2, 3}), 0, &E::ssid, false},
        {"not filled: power capability", elem(33, {1, 2}), 0, &E::pwr_cap_elem, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p(c.body);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.elems.*(c.field) != nullptr, c.stored);
    }
}

// Every kind has the shortest body its readers may index (the standard's
// fixed fields); a shorter one is skipped and an earlier one of its kind stays.
TEST(ParseElems, ElementsShorterThanTheirFixedFieldsAreSkipped)
{
    using E = ieee802_11_elems;
    // Per kind, the shortest accepted body length and the pointer and length fields it fills.
    struct Case {
        u8 id;
        size_t min_len;
        const u8 *E::*field;
        u8 E::*len;
    };
    const Case cases[] = {
        {WLAN_EID_SUPP_RATES, 1, &E::supp_rates, &E::supp_rates_len},
        {WLAN_EID_FH_PARAMS, 5, &E::fh_params, &E::fh_params_len},
        {WLAN_EID_DS_PARAMS, 1, &E::ds_params, &E::ds_params_len},
        {WLAN_EID_CF_PARAMS, 6, &E::cf_params, &E::cf_params_len},
        {WLAN_EID_TIM, 4, &E::tim, &E::tim_len},
        {WLAN_EID_IBSS_PARAMS, 2, &E::ibss_params, &E::ibss_params_len},
        {WLAN_EID_COUNTRY, 3, &E::country_elem, &E::country_elem_len},
        {WLAN_EID_CHALLENGE, 1, &E::challenge, &E::challenge_len},
        {WLAN_EID_PWR_CONSTRAINT, 1, &E::pwr_constr_elem, &E::pwr_constr_elem_len},
        {WLAN_EID_CHANNEL_SWITCH, 3, &E::ch_switch_elem, &E::ch_switch_elem_len},
        {WLAN_EID_ERP_INFO, 1, &E::erp_info, &E::erp_info_len},
        {WLAN_EID_HT_CAPABILITY, 26, &E::ht_cap_elem, &E::ht_cap_elem_len},
        {WLAN_EID_RSN, 2, &E::rsn, &E::rsn_len},
        {WLAN_EID_EXT_SUPP_RATES, 1, &E::ext_supp_rates, &E::ext_supp_rates_len},
        {WLAN_EID_TIMEOUT_INTERVAL, 5, &E::timeout_int, &E::timeout_int_len},
        {WLAN_EID_HT_INFORMATION, 22, &E::ht_info_elem, &E::ht_info_elem_len},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        const Bytes whole = filled(c.min_len, 0x5a);
        // A body of min_len - 1 bytes, which for min_len 1 is an empty element.
        const Parsed alone(elem(c.id, filled(c.min_len - 1, 0x33)));
        EXPECT_EQ(alone.result, 0) << "a short element still walks on";
        EXPECT_EQ(alone.elems.*(c.field), nullptr);
        EXPECT_EQ(alone.elems.*(c.len), 0);

        // A whole element followed by a short one of the same kind: the short one must not replace
        // the earlier stored body.
        const Parsed after(concat({elem(c.id, whole), elem(c.id, filled(c.min_len - 1, 0x33))}));
        EXPECT_EQ(after.get(after.elems.*(c.field), after.elems.*(c.len)), whole);
    }
}

// Each tail is an element whose length runs past the buffer, or a lone header or id byte; the
// parse returns -1 but keeps the rates read before it.
TEST(ParseElems, TruncatedInputEndsTheParseAndKeepsWhatCameBefore)
{
    const Bytes rates = elem(1, {0x82, 0x84});
    struct {
        const char *name;
        Bytes tail;
    } cases[] = {
        {"length one past the end", {3, 2, 6}},
        {"length far past the end", {48, 255, 1, 0}},
        {"header without body", {50, 1}},
        {"stray id byte", {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p(concat({rates, c.tail}));
        EXPECT_EQ(p.result, -1);
        EXPECT_EQ(p.get(p.elems.supp_rates, p.elems.supp_rates_len), (Bytes{0x82, 0x84}));
        // The tail's own id (3, 48, 50 or 0 in the cases) must not leave a field set from a
        // partial body.
        EXPECT_EQ(p.elems.ds_params, nullptr);
        EXPECT_EQ(p.elems.rsn, nullptr);
        EXPECT_EQ(p.elems.ext_supp_rates, nullptr);
    }
    // An element that ends exactly at the end of the buffer is whole.
    const Parsed exact(concat({rates, elem(3, {11})}));
    EXPECT_EQ(exact.result, 0);
    EXPECT_EQ(exact.get(exact.elems.ds_params, exact.elems.ds_params_len), Bytes{11});
}

// For SSID the first accepted element wins; for rates and WPA the last one replaces earlier ones.
TEST(ParseElems, DuplicatesKeepFirstSsidAndLastOfOthers)
{
    const Parsed p(concat({
        elem(0, {'f', 'i', 'r', 's', 't'}),
        elem(1, {0x82}),
        elem(0, {'s', 'e', 'c'}),
        elem(1, {0x84, 0x8b}),
        elem(221, kWpa),
        elem(221, {0x00, 0x50, 0xf2, 0x01, 0x02, 0x00}),
    }));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.get(p.elems.ssid, p.elems.ssid_len), (Bytes{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(p.get(p.elems.supp_rates, p.elems.supp_rates_len), (Bytes{0x84, 0x8b}));
    EXPECT_EQ(p.get(p.elems.wpa, p.elems.wpa_len), (Bytes{0x00, 0x50, 0xf2, 0x01, 0x02, 0x00}));

    // A refused first SSID does not block a valid later one.
    const Parsed q(concat({elem(0, filled(40, 'x')), elem(0, {'o', 'k'})}));
    // A 40-byte SSID is refused, so it does not count as the first, and the later 2-byte one is
    // stored.
    EXPECT_EQ(q.get(q.elems.ssid, q.elems.ssid_len), (Bytes{'o', 'k'}));
}

TEST(ParseElems, EmptyAndNullInputs)
{
    ieee802_11_elems e;
    // Filling the record with 0xff makes it visible whether the parser clears it even on empty
    // input.
    std::memset(&e, 0xff, sizeof(e));
    EXPECT_EQ(ieee802_11_parse_elems(nullptr, 0, &e), 0);
    EXPECT_EQ(e.ssid, nullptr) << "record is cleared";
    // A null buffer with a nonzero length, or a null record, gives -1.
    EXPECT_EQ(ieee802_11_parse_elems(nullptr, 5, &e), -1);
    const u8 one[1] = {0};
    EXPECT_EQ(ieee802_11_parse_elems(one, 1, nullptr), -1);
}

// Frame control values are the little-endian first two bytes of a frame.
constexpr u16 fc(u16 type_subtype, u16 flags = 0)
{
    // OR of type, subtype and flag bits, the same value as the frame's first two bytes read
    // little-endian.
    return type_subtype | flags;
}
constexpr u16 kData = IEEE80211_FTYPE_DATA;
constexpr u16 kQosData = IEEE80211_FTYPE_DATA | IEEE80211_STYPE_QOS_DATA;
// Null data and QoS null are data subtypes whose header length equals that of the data frames with
// the same flags.
constexpr u16 kNullData = IEEE80211_FTYPE_DATA | 0x0040;
constexpr u16 kQosNull = IEEE80211_FTYPE_DATA | 0x00c0;
constexpr u16 kBeacon = IEEE80211_FTYPE_MGMT | 0x0080;
constexpr u16 kAction = IEEE80211_FTYPE_MGMT | 0x00d0;
constexpr u16 kDs = IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS;

// 24 bytes base, 30 with both DS bits for a fourth address, 2 more for QoS, and with QoS 4 more
// for Order: 24 + 6 + 2 + 4 = 36; control frames are 10 or 16.
TEST(HeaderLength, EveryTypeAndFlagCombination)
{
    struct {
        const char *name;
        u16 fc;
        unsigned len;
    } cases[] = {
        {"data", fc(kData), 24},
        {"data to ds", fc(kData, IEEE80211_FCTL_TODS), 24},
        {"data from ds", fc(kData, IEEE80211_FCTL_FROMDS), 24},
        {"data four addresses", fc(kData, kDs), 30},
        {"data retry/more/protected flags", fc(kData, 0x4800), 24},
        {"null data", fc(kNullData), 24},
        {"qos data", fc(kQosData), 26},
        {"qos null", fc(kQosNull), 26},
        {"qos data four addresses", fc(kQosData, kDs), 32},
        {"qos data with order", fc(kQosData, IEEE80211_FCTL_ORDER), 30},
        {"qos data four addresses with order", fc(kQosData, kDs | IEEE80211_FCTL_ORDER), 36},
        // Without QoS the Order bit asks for strict ordering, no HT control.
        {"non-qos data with order", fc(kData, IEEE80211_FCTL_ORDER), 24},
        {"beacon", fc(kBeacon), 24},
        {"action", fc(kAction), 24},
        {"mgmt protected", fc(kAction, 0x4000), 24},
        {"cts", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_CTS), 10},
        {"ack", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_ACK), 10},
        {"rts", fc(IEEE80211_FTYPE_CTL | 0x00b0), 16},
        {"ps-poll", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_PSPOLL), 16},
        {"block ack request", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_BACK_REQ), 16},
        {"block ack", fc(IEEE80211_FTYPE_CTL | 0x0090), 16},
        {"cf-end", fc(IEEE80211_FTYPE_CTL | 0x00e0), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ieee80211_hdrlen(c.fc), c.len);
    }
}

// Writes the frame control into bytes 0 and 1 and fills bytes 4 to 23 with their own index, so
// each address field has distinct bytes and the returned pointer can be checked by offset.
Bytes frame(u16 fcv, size_t len)
{
    Bytes f(len, 0);
    if (len > 0)
        f[0] = static_cast<u8>(fcv);
    if (len > 1)
        f[1] = static_cast<u8>(fcv >> 8);
    for (size_t i = 4; i < len && i < 24; ++i)
        f[i] = static_cast<u8>(i);
    return f;
}

// Offsets 4, 10 and 16 are the first, second and third address; four-address frames, frames
// shorter than their header, RTS and reserved types give no BSSID.
TEST(GetBssid, AddressByFrameKindAndLength)
{
    constexpr long kNone = -1;
    struct {
        const char *name;
        u16 fc;
        size_t len;
        // Mode numbers follow the case names; a block ack request yields a BSSID in modes 1 and 5
        // but not in mode 4.
        int mode;
        long offset; // offset of the BSSID in the frame, or kNone
    } cases[] = {
        {"data, no ds", fc(kData), 24, 1, 16},
        {"data to ds", fc(kData, IEEE80211_FCTL_TODS), 24, 1, 4},
        {"data from ds", fc(kData, IEEE80211_FCTL_FROMDS), 24, 1, 10},
        {"data four addresses", fc(kData, kDs), 30, 1, kNone},
        {"data too short", fc(kData), 23, 1, kNone},
        {"qos data from ds", fc(kQosData, IEEE80211_FCTL_FROMDS), 26, 1, 10},
        {"beacon", fc(kBeacon), 36, 1, 16},
        {"mgmt too short", fc(kBeacon), 23, 1, kNone},
        {"ps-poll", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_PSPOLL), 16, 4, 4},
        {"bar in station mode", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_BACK_REQ), 20, 1, 10},
        {"bar in station+ap mode", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_BACK_REQ), 20, 5, 10},
        {"bar in ap mode", fc(IEEE80211_FTYPE_CTL | IEEE80211_STYPE_BACK_REQ), 20, 4, kNone},
        {"rts", fc(IEEE80211_FTYPE_CTL | 0x00b0), 16, 1, kNone},
        {"15 bytes", fc(kBeacon), 15, 1, kNone},
        {"empty", fc(kBeacon), 0, 1, kNone},
        {"reserved type", fc(0x000c), 24, 1, kNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes f = frame(c.fc, c.len);
        // An empty frame goes in as null with length zero.
        const u8 *bssid = ieee80211_get_bssid(f.empty() ? nullptr : f.data(),
                                              static_cast<u32>(f.size()), c.mode);
        if (c.offset == kNone)
            EXPECT_EQ(bssid, nullptr);
        else
            EXPECT_EQ(bssid, f.data() + c.offset);
    }
}

// 2.4 GHz channels are 5 MHz apart from 2412 with channel 14 at 2484, and 5 GHz channels are 5000
// + 5 * channel; 36 gives 5180; every pair must convert both ways.
TEST(Channels, BothBandsAndOffRaster)
{
    struct {
        int chan;
        int freq;
    } pairs[] = {
        {1, 2412}, {6, 2437}, {11, 2462}, {13, 2472}, {14, 2484},
        {36, 5180}, {40, 5200}, {64, 5320}, {100, 5500}, {149, 5745}, {165, 5825},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.chan);
        EXPECT_EQ(ieee80211_channel_to_frequency(p.chan), p.freq);
        EXPECT_EQ(ieee80211_frequency_to_channel(p.freq), p.chan);
    }
    for (int bad_chan : {0, -1, -100})
        EXPECT_EQ(ieee80211_channel_to_frequency(bad_chan), 0) << bad_chan;
    // Frequencies on no channel give 0, including 2477 just past channel 13's raster and 2483 and
    // 2485 next to channel 14.
    for (int bad_freq : {0, -5, 2407, 2400, 2477, 2483, 2485, 3000, 4999, 5000})
        EXPECT_EQ(ieee80211_frequency_to_channel(bad_freq), 0) << bad_freq;
}

TEST(SsidTxt, PrintableAndBounded)
{
    // Each byte outside 0x20..0x7e turns into '_', which gives "a_b__ ~__" for these nine bytes.
    const u8 mixed[] = {'a', 0x00, 'b', 0x7f, 0x1f, ' ', '~', 0xc3, 0xa9};
    EXPECT_STREQ(ieee80211_ssid_txt(mixed, sizeof(mixed)), "a_b__ ~__");
    const Bytes long_ssid(40, 'z');
    // Output is cut to 32 characters, whatever length is passed.
    EXPECT_EQ(std::string(ieee80211_ssid_txt(long_ssid.data(), 40)), std::string(32, 'z'));
    EXPECT_STREQ(ieee80211_ssid_txt(long_ssid.data(), 0), "");
    // A null pointer gives an empty string even with a nonzero length.
    EXPECT_STREQ(ieee80211_ssid_txt(nullptr, 10), "");
}

} // namespace

// Defined in the C file; returns 0 on success and 1 to 4 for the check that failed.
extern "C" int hlx_wl_util_c_api_check(void);

TEST(UtilCApi, RecordsAndHelpersFromC)
{
    EXPECT_EQ(hlx_wl_util_c_api_check(), 0);
}
