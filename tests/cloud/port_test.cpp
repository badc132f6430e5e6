// The porting layer on the host platform's virtual-time kernel and sockets:
// tick conversions, the clock, threads, the mutex, TCP with time-outs and a
// send that cannot finish, and UDP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "hlx_rtos.h"
#include "qdv_sys.h"
#include "sim.h"

namespace {

// One second in the microsecond units that hlx_sim::run_for takes and hlx_sim::now_us returns, as
// the 8-to-9-second bounds on the silent connect show.
constexpr uint64_t kSecond = 1'000'000;

// Calls hlx_sim::reset before and after every test, so each test starts from whatever reset
// restores and leaves nothing behind for the next.
class Port : public ::testing::Test {
protected:
    void SetUp() override { hlx_sim::reset(); }
    void TearDown() override { hlx_sim::reset(); }
};

// A real host TCP socket listening on loopback on a port the kernel picks. Tests route a simulated
// address to it with net_map, and the destructor closes it.
struct HostListener {
    int fd = -1;
    uint16_t port = 0;
    HostListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays zero from the value-initialisation, which asks the kernel for a free
        // port; getsockname then reads back the port it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~HostListener() { ::close(fd); }
};

TEST_F(Port, SleepAndClockCountHundredTicksPerSecond)
{
    uint32_t slept = 0;
    int32_t seconds = -5;
    uint64_t ms = 0;
    qdv_timeval tv{};
    hlx_sim::spawn("sdk", 10, [&] {
        const uint32_t before = hlx_sim::native_ticks();
        // At 100 ticks per second a tick is 10 ms, and 25 ms must come out as 2 ticks, so the
        // conversion rounds down.
        qdv_sleep(25);
        slept = hlx_sim::native_ticks() - before;
        qdv_sleep(1000 - 250);
        seconds = qdv_time_get_local();
        ms = qdv_time_get_sysclock();
        qdv_sleep(130);
        // 750 ms added 75 ticks, 77 in all, read as 0 s and 770 ms. These 130 ms add 13 more,
        // giving 90 ticks, read back as 0 s and 900000 us.
        qdv_gettimeofday(&tv);
    });
    hlx_sim::run_for(3 * kSecond);
    EXPECT_EQ(slept, 2u);
    EXPECT_EQ(seconds, 0) << "after 77 ticks";
    EXPECT_EQ(ms, 770u);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 900000);
    int32_t later = 0;
    hlx_sim::spawn("sdk2", 10, [&] {
        // This task starts at the 3 s already run above, so after one more second the local time
        // must read 4. The clock kept counting after the first task finished at 0.9 s.
        qdv_sleep(1000);
        later = qdv_time_get_local();
    });
    hlx_sim::run_for(3 * kSecond);
    EXPECT_EQ(later, 4);
}

TEST_F(Port, ThreadGetsItsStackAndFailsCleanlyWithoutMemory)
{
    // Static because the captureless lambda used as the thread entry cannot capture, and because
    // seven is read through arg by the thread.
    static int ran = 0;
    static int seven = 7;
    ran = 0;
    qdv_thread *t = qdv_thread_create(4, 12288, [](void *arg) { ran = *static_cast<int *>(arg); for (;;) qdv_sleep(1000); },
                                      &seven);
    ASSERT_NE(t, nullptr);
    hlx_sim::run_for(kSecond);
    EXPECT_EQ(ran, 7);
    bool found = false;
    for (const auto &info : hlx_sim::tasks())
        found = found || (info.alive && info.stack_size == 12288u / 4 * 4);
    EXPECT_TRUE(found);
    qdv_thread_destroy(t);

    const size_t blocks = hlx_sim::heap_stats().live_blocks;
    for (unsigned nth : {1u, 2u}) {
        // Makes the first heap allocation in create fail, then the second. The live block count
        // must not change, so anything create obtained before a failure is released again.
        hlx_sim::heap_fail_nth(nth);
        EXPECT_EQ(qdv_thread_create(4, 4096, [](void *) {}, nullptr), nullptr);
        EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks) << "nothing leaks when an allocation fails";
    }
    EXPECT_EQ(qdv_thread_create(4, 4096, nullptr, nullptr), nullptr);
}

TEST_F(Port, MutexHasOneHolderAndOnlyTheHolderReleasesIt)
{
    qdv_mutex *m = qdv_mutex_create();
    ASSERT_NE(m, nullptr);
    std::vector<std::string> order;
    int stray_unlock = 0, second_unlock = 0;
    // Task a is spawned first at the same priority and must lock first. Its 100 ms sleep while
    // holding the mutex lets b run, get -1 from its stray unlock and block in lock until a
    // releases it.
    hlx_sim::spawn("a", 10, [&] {
        ASSERT_EQ(qdv_mutex_lock(m), 0);
        order.push_back("a locked");
        qdv_sleep(100);
        order.push_back("a unlocks");
        EXPECT_EQ(qdv_mutex_unlock(m), 0);
        second_unlock = qdv_mutex_unlock(m);
    });
    hlx_sim::spawn("b", 10, [&] {
        stray_unlock = qdv_mutex_unlock(m); // b does not hold it
        ASSERT_EQ(qdv_mutex_lock(m), 0);
        order.push_back("b locked");
        EXPECT_EQ(qdv_mutex_unlock(m), 0);
    });
    hlx_sim::run_for(2 * kSecond);
    EXPECT_EQ(stray_unlock, -1);
    EXPECT_EQ(second_unlock, -1);
    EXPECT_EQ(order, (std::vector<std::string>{"a locked", "a unlocks", "b locked"}));
    qdv_mutex_destroy(m);
}

TEST_F(Port, TcpConnectSendReceiveAndClose)
{
    HostListener server;
    hlx_sim::net_map("10.9.8.7", 443, hlx_sim::NetRoute::Loopback, server.port);
    hlx_sim::net_map("10.9.8.7", 8080, hlx_sim::NetRoute::Refused);
    hlx_sim::net_map("10.9.8.7", 14000, hlx_sim::NetRoute::Silent);
    // A real host thread: it takes all 16 bytes, echoes them, waits 100 ms and closes. The close
    // ends the polling loop in the task below.
    std::thread peer([&] {
        int c = ::accept(server.fd, nullptr, nullptr);
        char buf[16];
        ssize_t n = ::recv(c, buf, sizeof buf, MSG_WAITALL);
        ::send(c, buf, size_t(n), 0);
        ::usleep(100000);
        ::close(c);
    });
    int refused = 0, silent = 0, connected = -1, sent = 0, nothing = -1, got = 0, closed = 0;
    uint64_t silent_took = 0;
    uint8_t echo[16] = {0};
    hlx_sim::spawn("sdk", 10, [&] {
        qdv_tcp_socket *s = qdv_tcp_socket_create();
        refused = qdv_tcp_connect(s, "10.9.8.7", 8080, 8000);
        const uint64_t start = hlx_sim::now_us();
        // No answer ever comes, so connect must give up at its 8000 ms time-out. The checks allow
        // from 20 ms under 8 s up to 9 s.
        silent = qdv_tcp_connect(s, "10.9.8.7", 14000, 8000);
        silent_took = hlx_sim::now_us() - start;
        connected = qdv_tcp_connect(s, "10.9.8.7", 443, 8000);
        sent = qdv_tcp_send(s, reinterpret_cast<const uint8_t *>("0123456789abcdef"), 16, 3000);
        int n = 0;
        // recv may return fewer bytes than asked for, so pieces are gathered until all 16 arrive
        // or recv returns a negative error.
        while (n < 16) {
            int r = qdv_tcp_recv(s, echo + n, sizeof echo - n, 1000);
            if (r < 0)
                break;
            n += r;
        }
        got = n;
        int r;
        // 0 means a 500 ms wait ended with no data. Polling goes on until the peer's close makes
        // recv return -1, after which is_open must report 0.
        while ((r = qdv_tcp_recv(s, echo, sizeof echo, 500)) == 0) {
        }
        closed = r;
        nothing = qdv_tcp_is_open(s);
        qdv_tcp_socket_destroy(s);
    });
    hlx_sim::run_for(60 * kSecond);
    peer.join();
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(silent, -1);
    EXPECT_GE(silent_took, 8 * kSecond - 20000);
    EXPECT_LE(silent_took, 9 * kSecond);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(sent, 16);
    EXPECT_EQ(got, 16);
    EXPECT_EQ(std::memcmp(echo, "0123456789abcdef", 16), 0);
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(nothing, 0) << "a closed connection closes the socket";
}

TEST_F(Port, SendThatCannotFinishIsAFailureNotASuccess)
{
    HostListener server;
    hlx_sim::net_map("10.9.8.7", 443, hlx_sim::NetRoute::Loopback, server.port);
    int accepted = -1;
    std::thread peer([&] { accepted = ::accept(server.fd, nullptr, nullptr); }); // never reads
    int result = 0, open_after = 1;
    hlx_sim::spawn("sdk", 10, [&] {
        qdv_tcp_socket *s = qdv_tcp_socket_create();
        ASSERT_EQ(qdv_tcp_connect(s, "10.9.8.7", 443, 8000), 0);
        // 16 << 20 is 16,777,216 bytes. The peer never reads, so the send cannot complete within
        // its 3000 ms time-out and must return -1, and the socket must be closed afterwards.
        std::vector<uint8_t> big(16 << 20, 0x5A);
        result = qdv_tcp_send(s, big.data(), uint32_t(big.size()), 3000);
        open_after = qdv_tcp_is_open(s);
        qdv_tcp_socket_destroy(s);
    });
    hlx_sim::run_for(30 * kSecond);
    peer.join();
    ::close(accepted);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(open_after, 0);
}

TEST_F(Port, UdpBroadcastSocketSendsAndReceives)
{
    int a = -1, b = -1, sent = -1, got = -1, quiet = -1;
    uint8_t buf[32] = {0};
    uint16_t from_port = 0;
    hlx_sim::spawn("sdk", 10, [&] {
        a = qdv_udp_socket_create(0);
        b = qdv_udp_socket_create(47001);
        sent = qdv_udp_sendto(a, reinterpret_cast<const uint8_t *>("ping"), 4, "127.0.0.1", 47001);
        got = qdv_udp_recvfrom(b, buf, sizeof buf, nullptr, &from_port, 1000);
        // Nothing more was sent, so this 200 ms wait must end with 0 rather than a negative error.
        quiet = qdv_udp_recvfrom(b, buf, sizeof buf, nullptr, nullptr, 200);
        qdv_udp_socket_destroy(a);
        qdv_udp_socket_destroy(b);
    });
    hlx_sim::run_for(5 * kSecond);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::memcmp(buf, "ping", 4), 0);
    EXPECT_NE(from_port, 0);
    EXPECT_EQ(quiet, 0);
}

TEST(PortText, DottedAddressesParseStrictly)
{
    // Each case pairs a text with inet_pton4's expected result and, for accepted texts, the four
    // bytes written. The rejected cases are a value over 255, three or five parts, a trailing
    // space, empty text, an empty part, four digits even for a small value, and a sign.
    struct Case {
        const char *text;
        int ok;
        uint8_t bytes[4];
    } cases[] = {
        {"192.168.1.10", 1, {192, 168, 1, 10}}, {"0.0.0.0", 1, {0, 0, 0, 0}}, {"255.255.255.255", 1, {255, 255, 255, 255}},
        {"256.1.1.1", 0, {}}, {"1.2.3", 0, {}}, {"1.2.3.4.5", 0, {}}, {"1.2.3.4 ", 0, {}}, {"", 0, {}},
        {"1..2.3", 0, {}}, {"1.2.3.0004", 0, {}}, {"-1.2.3.4", 0, {}},
    };
    for (const Case &c : cases) {
        // Preset to 9s so that a success which left bytes unwritten fails the comparison. The
        // bytes are checked only for accepted cases.
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(inet_pton4(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0) << c.text;
        }
    }
}

} // namespace
