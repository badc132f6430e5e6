// The module side of the air against a scripted air on a real socket: what
// the module reports (channel, addresses, when it acts next), frames taken
// at their arrival time on the tuned channel only, and a clock that stops at
// the grant.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "air_link.h"
#include "air_protocol.h"
#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_os.h"
#include "sim.h"

namespace {

// Plays the air's side of the link: it makes a private temporary directory, listens there on a
// Unix socket, and gets the module's connection through fd, which the script thread sets after
// accept. The destructor closes both sockets and removes the directory.
struct ScriptedAir {
    std::string dir;
    std::string path;
    int listen_fd = -1;
    int fd = -1;

    ScriptedAir()
    {
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array; dir
        // keeps the resulting name so the destructor can remove it.
        char tmpl[] = "/tmp/torvix-air-link-test.XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/air.sock";
        // SOCK_SEQPACKET keeps message boundaries, so each recv in next() returns exactly one
        // encoded message and each send in put() writes one.
        listen_fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying at most size-1 bytes leaves the last byte as the zero from addr{}, so the path
        // stays terminated even if it were cut short.
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        listen(listen_fd, 1);
    }

    ~ScriptedAir()
    {
        close(fd);
        close(listen_fd);
        std::filesystem::remove_all(dir);
    }

    // Reads one datagram into a buffer with room for the largest frame plus the other fields. On
    // error or a closed socket, n is not positive, so the length becomes 0, decode refuses it and
    // the expectation fails; an empty Message is then returned so the script thread can still run
    // to its end.
    air::Message next()
    {
        uint8_t buf[air::kMaxFrame + 128];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        air::DecodeResult r = air::decode(buf, n > 0 ? size_t(n) : 0);
        EXPECT_TRUE(r.message) << r.error;
        return r.message ? *r.message : air::Message{};
    }

    void put(const air::Message &m)
    {
        air::Bytes b = air::encode(m);
        send(fd, b.data(), b.size(), 0);
    }
};

// Builds a message that carries only a type and a time, with every other field left at its
// default.
air::Message with_time(air::Type type, uint64_t t)
{
    air::Message m;
    m.type = type;
    m.time_us = t;
    return m;
}

// Writes the two synthesizer words the chip simulation gives for a frequency into radio registers
// 1 and 2; the module reads its channel from these, so 2437 MHz shows up as channel 6 in the
// hello.
void tune(int mhz)
{
    auto words = hlx_chip_sim::synth_words(mhz);
    hlx_chip_sim::set_radio_reg(1, words.first);
    hlx_chip_sim::set_radio_reg(2, words.second);
}

TEST(AirLink, ReportsItsNextActivityTakesFramesOnTimeAndStopsAtTheGrant)
{
    hlx_sim::reset();
    tune(2437);  // channel 6
    // The station address registers hold bytes in little-endian order: 0x33221102 gives 02 11 22
    // 33 and 0x5544 gives 44 55, which is the 02:11:22:33:44:55 the hello must carry.
    HR_WRITE(HR_MAC_STA_ADDR_LOW, 0x33221102u);
    HR_WRITE(HR_MAC_STA_ADDR_HI, 0x5544u);
    // Running until idle lets the task reach its delay, so its wake-up is already pending when the
    // module joins and is what the first sync reports.
    hlx_sim::spawn("waker", 8, [] { hlx_os_time_delay(10); });  // acts at 20 ms
    hlx_sim::run_until_idle();

    ScriptedAir sky;
    air::Message hello, first_sync, second_sync;
    // The script's order of exchange is hello, welcome, first sync, two frames, a grant, second
    // sync, end. Each next() blocks until the module has sent that message.
    std::thread script([&] {
        sky.fd = accept(sky.listen_fd, nullptr, nullptr);
        hello = sky.next();
        sky.put(with_time(air::Type::Welcome, 0));
        first_sync = sky.next();
        air::Message on6 = with_time(air::Type::Frame, 5000);
        on6.channel = 6;
        on6.rate_code = 0x0C;
        on6.rssi_dbm = -71;
        on6.name = "peer";
        on6.frame = air::Bytes(30, 0x08);
        // on1 is a copy of on6 that differs only in channel and time, so whether it is heard can
        // depend only on the channel.
        air::Message on1 = on6;
        on1.channel = 1;
        on1.time_us = 5500;
        sky.put(on6);
        sky.put(on1);
        // Both frames arrive before 6000, so the module must take them before its clock stops
        // there. The 20000 wake-up lies past the grant, so the second sync still reports it.
        sky.put(with_time(air::Type::Grant, 6000));
        second_sync = sky.next();
        sky.put(with_time(air::Type::End, 0));
    });
    struct Seen {
        uint64_t time, now;
        bool on_channel;
        int rssi;
    };
    std::vector<Seen> seen;
    // Each record holds both the frame's stamped time and the simulated clock when the callback
    // ran, so the test can check that delivery happens exactly at the arrival time.
    hlx_air::on_heard([&](const hlx_air::HeardFrame &h) {
        seen.push_back({h.time_us, hlx_sim::now_us(), h.on_channel, h.rssi_dbm});
    });
    std::string error;
    ASSERT_TRUE(hlx_air::join(sky.path, "mod", &error)) << error;
    EXPECT_TRUE(hlx_air::run(&error)) << error;
    // The thread is joined before the checks read hello and the syncs, because the script thread
    // writes them.
    script.join();
    hlx_air::leave();

    EXPECT_EQ(hello.name, "mod");
    EXPECT_EQ(hello.channel, 6);
    ASSERT_EQ(hello.addrs.size(), 1u);
    EXPECT_EQ(hello.addrs[0], (air::Mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(first_sync.time_us, 20000u) << "the task's wake-up is the next activity";
    EXPECT_EQ(second_sync.time_us, 20000u);
    EXPECT_EQ(hlx_sim::now_us(), 6000u) << "the clock stops at the grant";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].time, 5000u);
    EXPECT_EQ(seen[0].now, 5000u) << "taken at its arrival time";
    EXPECT_TRUE(seen[0].on_channel);
    EXPECT_EQ(seen[0].rssi, -71);
    // The frame on channel 1 is still passed to the callback, but it is marked off channel and
    // counted in off_channel.
    EXPECT_FALSE(seen[1].on_channel) << "a frame on channel 1 is not heard on 6";
    EXPECT_EQ(hlx_air::stats().heard, 2u);
    EXPECT_EQ(hlx_air::stats().off_channel, 1u);
    hlx_sim::reset();
}

TEST(AirLink, AnAirThatRefusesUsIsReported)
{
    hlx_sim::reset();
    ScriptedAir sky;
    std::thread script([&] {
        sky.fd = accept(sky.listen_fd, nullptr, nullptr);
        sky.next();
        air::Message r;
        r.type = air::Type::Refused;
        r.text = "no member named mod";
        sky.put(r);
    });
    std::string error;
    EXPECT_FALSE(hlx_air::join(sky.path, "mod", &error));
    script.join();
    EXPECT_NE(error.find("no member named mod"), std::string::npos) << error;
    EXPECT_FALSE(hlx_air::joined());
    hlx_sim::reset();
}

}  // namespace
