// Command line of the module process on the air.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace air_module {

struct Args {
    std::string air;    // the air's socket
    std::string name;   // member name on the air
    std::string role;
    uint8_t own[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint8_t dest[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int channel = 1;
    unsigned count = 0;        // frames to send
    unsigned interval_ms = 10;
    unsigned start_ms = 0;     // before the first frame
    unsigned length = 0;       // pad frames to this many bytes
    int rate_idx = 0;          // rate-table row for data frames
    bool mgmt = false;         // send through the management path
    bool listen = true;        // hear every frame (listen mode)
    bool print = false;        // print every frame received
    std::string ssid;          // station: network to join; softap: own network
    std::string password;      // station: key or passphrase; softap: its key
    unsigned encrypt = 0;      // softap: encryption type (0 open, 6 CCMP WPA2)
};

extern const char *const kUsage;

bool parse(const std::vector<std::string> &args, Args *out, std::string *error);
// "02:11:22:33:44:55"
bool parse_mac(const std::string &text, uint8_t mac[6]);

}  // namespace air_module
