// Command line of the module process on the air.
#include "air_module_args.h"

#include <cstdio>
#include <cstdlib>

namespace air_module {

// Help text for the module's options; the defaults it names match the initializers of Args, and
// parse only overwrites fields whose option appears.
const char *const kUsage =
    "usage: torvix-air-module --air SOCKET --name NAME --role ROLE [options]\n"
    "  --addr MAC          own address (default 02:00:00:00:00:01)\n"
    "  --channel N         channel 1-14 (default 1)\n"
    "  --to MAC            addressee of sent frames (default broadcast)\n"
    "  --count N           frames to send (default 0)\n"
    "  --interval-ms N     between frames, rounded up to the 2 ms tick (default 10)\n"
    "  --start-ms N        before the first frame (default 0)\n"
    "  --length N          pad frames to N bytes\n"
    "  --rate-idx N        rate-table row of data frames (default 0)\n"
    "  --mgmt              send through the management path\n"
    "  --no-listen         raw role: keep the address filters (default: hear every frame)\n"
    "  --print             print every frame received\n"
    "  --ssid TEXT         station: network to join; softap: network to create\n"
    "  --password TEXT     station: its key or passphrase; softap: its key\n"
    "  --encrypt N         softap: encryption type (0 open, 6 CCMP WPA2; default 0)\n";

bool parse_mac(const std::string &text, uint8_t mac[6])
{
    unsigned v[6];
    char tail = 0;
    // The trailing %c catches anything after the sixth pair: sscanf then returns 7 and the text is
    // refused, so "02:11:22:33:44:55x" fails. Each %2x reads at most two hex digits, so every
    // value fits a byte.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) !=
        6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = uint8_t(v[i]);
    }
    return true;
}

namespace {

// Accepts only a decimal number from 0 to max; on success *v is set, on failure it is left
// untouched.
bool to_unsigned(const std::string &s, unsigned max, unsigned *v)
{
    char *end = nullptr;
    unsigned long x = std::strtoul(s.c_str(), &end, 10);
    // strtoul would take "-1" and wrap it to a huge value, hence the sign check; a non-zero *end
    // means text after the digits, as in "5ms".
    if (s.empty() || *end || s[0] == '-' || x > max) {
        return false;
    }
    *v = unsigned(x);
    return true;
}

}  // namespace

bool parse(const std::vector<std::string> &args, Args *out, std::string *error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // These flags take no value and only ever move away from their defaults, so repeating one
        // changes nothing.
        if (a == "--mgmt" || a == "--no-listen" || a == "--print") {
            out->mgmt = out->mgmt || a == "--mgmt";
            out->listen = out->listen && a != "--no-listen";
            out->print = out->print || a == "--print";
            continue;
        }
        // Every other word, known or not, needs a following value, so an unknown last word is
        // reported here rather than below.
        if (i + 1 >= args.size()) {
            *error = "option " + a + " is unknown or lacks its value";
            return false;
        }
        // A repeated option keeps its last value.
        const std::string &v = args[++i];
        unsigned n = 0;
        bool ok = true;
        if (a == "--air") {
            out->air = v;
        } else if (a == "--name") {
            out->name = v;
        } else if (a == "--role") {
            out->role = v;
        } else if (a == "--addr") {
            ok = parse_mac(v, out->own);
        } else if (a == "--to") {
            ok = parse_mac(v, out->dest);
        } else if (a == "--channel") {
            // to_unsigned leaves n at 0 when it fails, so channel is written with 0 before parse
            // returns false; "--channel 0" parses as a number but fails the n >= 1 test.
            ok = to_unsigned(v, 14, &n) && n >= 1;
            out->channel = int(n);
        } else if (a == "--count") {
            ok = to_unsigned(v, 1000000, &out->count);
        } else if (a == "--interval-ms") {
            ok = to_unsigned(v, 3600000, &out->interval_ms);
        } else if (a == "--start-ms") {
            ok = to_unsigned(v, 3600000, &out->start_ms);
        } else if (a == "--length") {
            ok = to_unsigned(v, 1600, &out->length);
        } else if (a == "--rate-idx") {
            ok = to_unsigned(v, 255, &n);
            out->rate_idx = int(n);
        } else if (a == "--ssid") {
            out->ssid = v;
            // The value is stored before the 1-32 byte check, so out->ssid holds it even when
            // parse fails.
            ok = !v.empty() && v.size() <= 32;
        } else if (a == "--password") {
            out->password = v;
            ok = v.size() <= 64;
        } else if (a == "--encrypt") {
            ok = to_unsigned(v, 8, &out->encrypt);
        } else {
            *error = "unknown option " + a;
            return false;
        }
        if (!ok) {
            *error = "bad value '" + v + "' for " + a;
            return false;
        }
    }
    // Only these three have no default; they are checked after all options, so their place on the
    // line is free.
    if (out->air.empty() || out->name.empty() || out->role.empty()) {
        *error = "--air, --name and --role are needed";
        return false;
    }
    return true;
}

}  // namespace air_module
