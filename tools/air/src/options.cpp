// Command line of the air process.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace air {

const char *const kUsage =
    "usage: torvix-air --members A,B,... [options]\n"
    "  --members LIST      names that must join before time starts (comma separated)\n"
    "  --seed N            seed of the loss draws (default 1)\n"
    "  --until US          end of the run in virtual microseconds (default: when nobody acts)\n"
    "  --loss P            default loss of every link, 0..1 (default 0)\n"
    "  --rssi DBM          default RSSI of every link (default -40)\n"
    "  --link F:T:loss=P,rssi=DBM   one ordered link (T may be 'tap', the capture)\n"
    "  --pcap FILE         capture of everything on the air (radiotap + 802.11)\n"
    "  --dir DIR           folder for the socket (default: a temporary folder removed at exit)\n"
    "  --verbose           log rounds and frames on standard error\n"
    "Prints 'socket PATH' on standard output once members may connect, and per-link\n"
    "counts ('link F T offered N heard N lost N') when the run ends.\n";

namespace {

// Items come from std::getline, so an empty string gives no items and a trailing separator adds no
// empty last item; "A,,B" gives {"A", "", "B"}, and parse_options later rejects the empty name.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) {
        out.push_back(item);
    }
    return out;
}

// errno catches overflow (ERANGE) and *end rejects trailing text such as "10us". The leading '-'
// is checked by hand because strtoull negates it: "-1" would otherwise become
// 18446744073709551615.
bool to_u64(const std::string &s, uint64_t *v)
{
    if (s.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long x = std::strtoull(s.c_str(), &end, 10);
    if (errno || *end || s[0] == '-') {
        return false;
    }
    *v = x;
    return true;
}

// The negated range test also rejects NaN, since "nan" parses but fails both comparisons. "0.25"
// passes and "1.5" fails.
bool to_loss(const std::string &s, double *v)
{
    char *end = nullptr;
    double x = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || !(x >= 0.0 && x <= 1.0)) {
        return false;
    }
    *v = x;
    return true;
}

// The range is that of a signed byte, which the server casts the RSSI to when it sends a Frame
// message.
bool to_rssi(const std::string &s, int *v)
{
    char *end = nullptr;
    long x = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || x < -128 || x > 127) {
        return false;
    }
    *v = int(x);
    return true;
}

}  // namespace

// The link starts from the current defaults, or from an earlier --link of the same ordered pair.
// So "a:b:loss=0.5" followed by "a:b:rssi=-60" keeps both values, and "a:b" differs from "b:a".
bool parse_link(const std::string &text, MediumConfig *config, std::string *error)
{
    std::vector<std::string> parts = split(text, ':');
    // "a:b:" splits into only two parts and is rejected, so a link with no keys is refused.
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty()) {
        *error = "--link wants FROM:TO:loss=P,rssi=DBM, got '" + text + "'";
        return false;
    }
    LinkParams p = config->defaults;
    auto existing = config->links.find({parts[0], parts[1]});
    if (existing != config->links.end()) {
        p = existing->second;
    }
    for (const std::string &kv : split(parts[2], ',')) {
        size_t eq = kv.find('=');
        std::string key = kv.substr(0, eq);
        // A key with no '=' gets an empty value, which every converter rejects.
        std::string value = eq == std::string::npos ? "" : kv.substr(eq + 1);
        // An unknown key fails both clauses. A known key writes only its own field of p.
        bool ok = (key == "loss" && to_loss(value, &p.loss)) || (key == "rssi" && to_rssi(value, &p.rssi_dbm));
        if (!ok) {
            *error = "--link: '" + kv + "' is not loss=0..1 or rssi=-128..127";
            return false;
        }
    }
    // config is written only after every key has parsed, so a bad key leaves the medium unchanged.
    config->links[{parts[0], parts[1]}] = p;
    return true;
}

// Every option except --verbose takes the next argument as its value. A repeated option overwrites
// the earlier one; --members replaces the whole list.
bool parse_options(const std::vector<std::string> &args, Options *out, std::string *error)
{
    std::vector<std::string> links;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--verbose") {
            out->verbose = true;
            continue;
        }
        // Any other word in the last position, known or not, fails here.
        if (i + 1 >= args.size()) {
            *error = "option " + a + " is unknown or lacks its value";
            return false;
        }
        // The value is taken even when it looks like an option, so "--seed --verbose" reports a
        // bad value for --seed.
        const std::string &v = args[++i];
        bool ok = true;
        if (a == "--members") {
            out->medium.members = split(v, ',');
        } else if (a == "--seed") {
            ok = to_u64(v, &out->medium.seed);
        } else if (a == "--until") {
            ok = to_u64(v, &out->medium.until_us);
        } else if (a == "--loss") {
            ok = to_loss(v, &out->medium.defaults.loss);
        } else if (a == "--rssi") {
            ok = to_rssi(v, &out->medium.defaults.rssi_dbm);
        } else if (a == "--link") {
            links.push_back(v);  // applied after the defaults are known
        } else if (a == "--pcap") {
            out->pcap_path = v;
        } else if (a == "--dir") {
            out->socket_dir = v;
        } else {
            *error = "unknown option " + a;
            return false;
        }
        if (!ok) {
            *error = "bad value '" + v + "' for " + a;
            return false;
        }
    }
    // Links are applied in command-line order, so a later --link for the same pair overrides only
    // the keys it names.
    for (const std::string &l : links) {
        if (!parse_link(l, &out->medium, error)) {
            return false;
        }
    }
    if (out->medium.members.empty()) {
        *error = "--members names nobody";
        return false;
    }
    for (const std::string &m : out->medium.members) {
        // The reserved name is the one --link accepts as the capture target.
        if (m.empty() || m.size() > kMaxName || m == kTapName) {
            *error = "member name '" + m + "' is empty, longer than 32 bytes or reserved";
            return false;
        }
    }
    return true;
}

}  // namespace air
