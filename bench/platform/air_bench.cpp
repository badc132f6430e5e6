// Frames per second through the simulated air: the air's event loop in a
// thread, two members on its Unix socket (a sender that puts a burst of
// frames on the air every virtual millisecond, a receiver that only
// listens), every frame crossing the socket twice and every round the
// lock-step barrier. Arg: frames per burst (100 bytes at 54 Mb/s, 36 us of
// airtime each, so a burst of n needs about n rounds of 23 us grants).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "air_protocol.h"
#include "server.h"

namespace {

int connect_member(const std::string &path, const std::string &name)
{
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    for (int tries = 0; connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0; ++tries) {
        if (tries > 2000) {
            std::abort();
        }
        usleep(1000);
    }
    air::Message hello;
    hello.type = air::Type::Hello;
    hello.channel = 6;
    hello.name = name;
    air::Bytes b = air::encode(hello);
    send(fd, b.data(), b.size(), 0);
    return fd;
}

air::Message receive(int fd)
{
    uint8_t buf[air::kMaxFrame + 128];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    air::DecodeResult r = air::decode(buf, n > 0 ? size_t(n) : 0);
    if (!r.message) {
        std::abort();
    }
    return *r.message;
}

void put(int fd, const air::Message &m)
{
    air::Bytes b = air::encode(m);
    send(fd, b.data(), b.size(), 0);
}

void BM_AirFramesPerSecond(benchmark::State &state)
{
    const unsigned burst = unsigned(state.range(0));
    char tmpl[] = "/tmp/torvix-air-bench.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    air::Options options;
    options.quiet = true;
    options.socket_dir = dir;
    options.medium.members = {"rx", "tx"};
    std::thread server([&] { air::serve(options); });
    std::string path = dir + "/air.sock";
    int tx = connect_member(path, "tx");
    int rx = connect_member(path, "rx");
    receive(tx);  // welcome
    receive(rx);

    air::Message frame;
    frame.type = air::Type::Tx;
    frame.channel = 6;
    frame.rate_code = 0x6C;
    frame.frame.assign(100, 0x5A);
    std::memset(frame.frame.data() + 4, 0xFF, 6);
    air::Message sync;
    sync.type = air::Type::Sync;
    sync.channel = 6;
    uint64_t next_burst = 0;
    uint64_t tx_grant = 0;
    uint64_t delivered = 0;
    uint64_t rounds = 0;
    for (auto _ : state) {
        uint64_t goal = delivered + burst;
        while (delivered < goal) {
            if (tx_grant >= next_burst) {
                frame.time_us = next_burst;
                for (unsigned i = 0; i < burst; ++i) {
                    put(tx, frame);
                }
                // A burst takes 36 us a frame: the next one comes after it
                // and a millisecond of quiet, so the air never falls behind.
                next_burst += 40 * burst + 1000;
            }
            sync.time_us = next_burst;
            put(tx, sync);
            sync.time_us = air::kNever;
            put(rx, sync);
            // The air hands out in name order: the receiver's frames first.
            for (air::Message m = receive(rx); m.type != air::Type::Grant; m = receive(rx)) {
                ++delivered;
            }
            tx_grant = receive(tx).time_us;
            ++rounds;
        }
    }
    air::Message bye;
    bye.type = air::Type::Bye;
    put(tx, bye);
    put(rx, bye);
    server.join();
    close(tx);
    close(rx);
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(int64_t(delivered));
    state.counters["rounds_per_frame"] = double(rounds) / double(delivered ? delivered : 1);
}
BENCHMARK(BM_AirFramesPerSecond)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
