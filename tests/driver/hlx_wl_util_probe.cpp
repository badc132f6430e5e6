// Reads frames as "<element offset> <hex>" lines and prints, per frame, what
// the driver's helpers make of it as one JSON object per line, so an outside
// dissector can judge the results (see scapy_elems_check.py).
#include "hlx_wl_util.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lower-case hex, two digits per byte with the high nibble first; for example byte 0xa5 gives
// "a5".
std::string hex(const u8 *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Decodes pairs of hex digits and drops an odd trailing digit; a pair that begins with a non-hex
// character makes std::stoul throw, which ends the program.
std::vector<u8> unhex(const std::string &s)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Appends one JSON member, the field's bytes as a hex string, or null when the parser stored
// nothing for that kind of element.
void field(std::ostream &os, const char *name, const u8 *ptr, u8 len)
{
    os << ",\"" << name << "\":";
    if (ptr)
        os << '"' << hex(ptr, len) << '"';
    else
        os << "null";
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        size_t offset = 0;
        std::string text;
        // Blank or malformed lines are skipped rather than ending the run.
        if (!(in >> offset >> text))
            continue;
        const std::vector<u8> frame = unhex(text);
        // A frame too short for the two frame-control bytes, or an offset past its end, stops the
        // run with status 2 and prints nothing for that line.
        if (frame.size() < 2 || offset > frame.size())
            return 2;
        // Frame control is little-endian, so byte 0 is the low half; bytes 88 01 give 0x0188.
        const u16 fc = static_cast<u16>(frame[0] | (frame[1] << 8));
        // BSSID lookup always uses infrastructure mode on the whole frame, while parsing below
        // sees only the bytes after the offset.
        const u8 *bssid = ieee80211_get_bssid(frame.data(), static_cast<u32>(frame.size()),
                                              IEEE80211_MODE_INFRA);
        // A copy of exactly the element bytes, so over-reads are visible.
        std::vector<u8> body(frame.begin() + static_cast<long>(offset), frame.end());
        ieee802_11_elems e;
        // An empty body goes in as null with length zero, the same shape the unit tests use for
        // empty input.
        const int rc = ieee802_11_parse_elems(body.empty() ? nullptr : body.data(),
                                              static_cast<u32>(body.size()), &e);
        std::ostringstream os;
        os << "{\"hdrlen\":" << ieee80211_hdrlen(fc) << ",\"bssid\":";
        if (bssid)
            os << '"' << hex(bssid, 6) << '"';
        else
            os << "null";
        // The result code is printed even when it is nonzero, together with whatever fields the
        // parse stored before stopping.
        os << ",\"rc\":" << rc;
        field(os, "ssid", e.ssid, e.ssid_len);
        field(os, "supp_rates", e.supp_rates, e.supp_rates_len);
        field(os, "ds_params", e.ds_params, e.ds_params_len);
        field(os, "tim", e.tim, e.tim_len);
        field(os, "country", e.country_elem, e.country_elem_len);
        field(os, "erp_info", e.erp_info, e.erp_info_len);
        field(os, "ht_cap", e.ht_cap_elem, e.ht_cap_elem_len);
        field(os, "rsn", e.rsn, e.rsn_len);
        field(os, "ext_supp_rates", e.ext_supp_rates, e.ext_supp_rates_len);
        field(os, "ht_info", e.ht_info_elem, e.ht_info_elem_len);
        field(os, "wpa", e.wpa, e.wpa_len);
        field(os, "wmm_info", e.wmm_info, e.wmm_info_len);
        field(os, "wmm_param", e.wmm_param, e.wmm_param_len);
        field(os, "wps", e.wps_ie, e.wps_ie_len);
        os << "}";
        std::cout << os.str() << std::endl;
    }
    return 0;
}
