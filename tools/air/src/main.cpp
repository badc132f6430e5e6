// torvix-air: the simulated air between module processes and outside peers.
#include <cstdio>
#include <string>
#include <vector>

#include "server.h"

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the first word; a parse error prints the reason and the usage and
    // exits with 2, otherwise serve's result becomes the exit status.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(air::kUsage, stdout);
        return 0;
    }
    air::Options options;
    std::string error;
    if (!air::parse_options(args, &options, &error)) {
        std::fprintf(stderr, "torvix-air: %s\n%s", error.c_str(), air::kUsage);
        return 2;
    }
    return air::serve(options);
}
