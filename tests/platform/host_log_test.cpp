// The host's one log sink: the cloud SDK's leveled log (through its default
// printf sink) and the firmware objects' printf, in whatever pieces they
// print, arrive as whole lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_log.h"
#include "hlx_host_printf.h"
#include "qdv_log.h"

namespace {

// Installs a sink that appends each line and removes it on destruction, so later output never
// reaches a destroyed vector.
struct Captured {
    std::vector<std::string> lines;
    Captured()
    {
        hlx_sim::set_log_sink([this](const std::string &line) { lines.push_back(line); });
    }
    ~Captured() { hlx_sim::set_log_sink(nullptr); }
};

TEST(HostLog, CloudSdkLinesReachTheSinkWithTheirLevel)
{
    Captured log;
    qdv_log(QDV_LOG_WARN, "retry %d of %d", 2, 3);
    qdv_log(QDV_LOG_ERROR, "%s", "login refused");
    // The number after "qdv" is the level: WARN 1, ERROR 2.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[qdv 1] retry 2 of 3", "[qdv 2] login refused"}));
}

TEST(HostLog, PiecesOfALineAreJoinedAndEveryNewlineEndsOne)
{
    Captured log;
    // Pieces without a newline are held until one arrives; puts supplies its own newline.
    printf("user data:");
    for (int b : {0xAB, 0x01}) {
        printf("%02X", b);
    }
    printf("\n");
    puts("rf: no IQ calibration linked");
    putchar('x');
    // The leading newline ends the pending "x".
    printf("\nfirst\nsecond\n");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"user data:AB01", "rf: no IQ calibration linked", "x", "first",
                                                   "second"}));
}

TEST(HostLog, AnUnfinishedLineGoesToTheSinkItWasPrintedFor)
{
    std::vector<std::string> first;
    hlx_sim::set_log_sink([&](const std::string &line) { first.push_back(line); });
    // Replacing the sink flushes the unfinished line to the sink it was printed for, so "no
    // newline yet" goes to first.
    printf("no newline yet");
    Captured second;
    printf("next\n");
    EXPECT_EQ(first, std::vector<std::string>{"no newline yet"});
    EXPECT_EQ(second.lines, std::vector<std::string>{"next"});
}

}  // namespace
