// Computes Michael MICs for an outside peer. Reads lines from standard input:
//   raw <key> <message>
//   msdu <key> <da> <sa> <priority> <data>
// (hex fields, "-" for an empty one) and prints one MIC in hex per line.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hlx_michael.h"

namespace {

std::vector<u8> from_hex(const std::string &hex)
{
    std::vector<u8> out;
    if (hex == "-") {
        return out;
    }
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

void print_mic(const u8 *mic)
{
    for (int i = 0; i < MICHAEL_MIC_LEN; ++i) {
        std::printf("%02x", mic[i]);
    }
    std::printf("\n");
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind, key_hex;
        in >> kind >> key_hex;
        std::vector<u8> key = from_hex(key_hex);
        if (key.size() != MICHAEL_KEY_LEN) {
            std::printf("bad key\n");
            continue;
        }
        u8 mic[MICHAEL_MIC_LEN];
        if (kind == "raw") {
            std::string message_hex;
            in >> message_hex;
            std::vector<u8> message = from_hex(message_hex);
            michael_mic_ctx ctx;
            michael_init(&ctx, key.data());
            michael_update(&ctx, message.data(), (u32)message.size());
            michael_final(&ctx, mic);
        } else if (kind == "msdu") {
            std::string da, sa, data_hex;
            unsigned priority = 0;
            in >> da >> sa >> priority >> data_hex;
            std::vector<u8> data = from_hex(data_hex);
            michael_mic(key.data(), from_hex(da).data(), from_hex(sa).data(), (u8)priority, data.data(),
                        (u32)data.size(), mic);
        } else {
            std::printf("bad line\n");
            continue;
        }
        print_mic(mic);
    }
    return 0;
}
