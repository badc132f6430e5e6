// Command line of the air process.
#pragma once

#include <string>
#include <vector>

#include "medium.h"

namespace air {

struct Options {
    MediumConfig medium;
    std::string pcap_path;    // empty: no capture
    std::string socket_dir;   // empty: a fresh temporary folder, removed at exit
    bool verbose = false;
    bool quiet = false;       // nothing on standard output (the air inside another program)
};

// Parses argv; false with a message on a bad option.
bool parse_options(const std::vector<std::string> &args, Options *out, std::string *error);
// One --link value: FROM:TO:loss=P,rssi=DBM (either key may be left out).
bool parse_link(const std::string &text, MediumConfig *config, std::string *error);

extern const char *const kUsage;

}  // namespace air
