// The IP stack's sockets over the host: the 16-byte address layout at the
// edge, the virtual network map (loopback, refused, silent) and virtual
// time-outs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// Defined before the stack headers are included so they see it; this file calls both the host's
// plain socket functions and the lwip_-prefixed ones.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include "hlx_netif.h"
#include "hlx_sockets.h"
#include "sim.h"

namespace {

// A host-side peer: a listening TCP socket or a bound UDP socket on loopback.
struct HostPeer {
    int fd = -1;
    uint16_t port = 0;
    // Binding to loopback port 0 lets the kernel choose a free port, which getsockname then reads
    // back; stream sockets also listen with a backlog of 4.
    explicit HostPeer(int type)
    {
        fd = ::socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (type == SOCK_STREAM) {
            ::listen(fd, 4);
        }
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~HostPeer() { ::close(fd); }
};

// Builds an address in the stack's layout, with sin_len filled and the port in network order; a
// literal that fails to parse is reported but the address is still returned.
lwip_sockaddr_in virtual_addr(const char *ip, uint16_t port)
{
    lwip_sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = LWIP_AF_INET;
    a.sin_port = lwip_htons(port);
    ip_addr_t parsed{};
    EXPECT_EQ(ipaddr_aton(ip, &parsed), 1) << ip;
    a.sin_addr.s_addr = parsed.addr;
    return a;
}

const lwip_sockaddr *as_sa(const lwip_sockaddr_in *a)
{
    return reinterpret_cast<const lwip_sockaddr *>(a);
}

class Sockets : public ::testing::Test {
protected:
    // Reset runs on both sides, so a test that stops part-way still leaves a reset simulator
    // behind it.
    void SetUp() override { hlx_sim::reset(); }
    void TearDown() override { hlx_sim::reset(); }
};

TEST_F(Sockets, AddressTextConvertsStrictly)
{
    struct Case {
        const char *text;
        int ok;
        uint32_t host_order;
    } const cases[] = {
        {"192.168.1.10", 1, 0xC0A8010A}, {"0.0.0.0", 1, 0},          {"255.255.255.255", 1, 0xFFFFFFFF},
        {"256.1.1.1", 0, 0},             {"1.2.3", 0, 0},            {"1.2.3.4.5", 0, 0},
        {"1.2.3.4 ", 0, 0},              {"", 0, 0},                 {"a.b.c.d", 0, 0},
        {"01.2.3.0004", 0, 0},           {"1..2.3", 0, 0},           {"10.0.0.010", 0, 0},
        {"0.10.100.0", 1, 0x000A6400},
    };
    for (const auto &c : cases) {
        // Pre-filled with a marker, so a success that never writes the result fails the value
        // check.
        ip_addr_t a{0xDEADBEEF};
        EXPECT_EQ(ipaddr_aton(c.text, &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ntohl(a.addr), c.host_order) << c.text;
            // Every accepted text is already in canonical form, so converting back must return the
            // same string.
            EXPECT_STREQ(ipaddr_ntoa(&a), c.text);
        }
    }
    EXPECT_EQ(ipaddr_aton(nullptr, nullptr), 0);
}

TEST_F(Sockets, MappedServerAddressReachesALoopbackPeerBothWays)
{
    HostPeer server(SOCK_STREAM);
    hlx_sim::net_map("203.0.113.7", 8443, hlx_sim::NetRoute::Loopback, server.port);
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    auto addr = virtual_addr("203.0.113.7", 8443);
    ASSERT_EQ(lwip_connect(s, as_sa(&addr), sizeof addr), 0) << errno;
    // The connect call above has already succeeded, so this blocking accept finds the connection
    // queued.
    int peer = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(lwip_send(s, "ping", 4, 0), 4);
    char buf[8] = {};
    ASSERT_EQ(::recv(peer, buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "ping");
    ::send(peer, "pong!", 5, 0);
    char in[8] = {};
    EXPECT_EQ(lwip_recv(s, in, sizeof in, 0), 5);
    EXPECT_STREQ(in, "pong!");
    ::close(peer);
    // Once the host peer has closed, recv returns 0 rather than -1.
    EXPECT_EQ(lwip_recv(s, in, sizeof in, 0), 0);  // orderly close
    EXPECT_EQ(lwip_close(s), 0);
    // The first close frees the handle, so a second close on it fails with EBADF.
    EXPECT_EQ(lwip_close(s), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Sockets, RefusedAndUnknownAddressesFailAtOnce)
{
    hlx_sim::net_map("198.51.100.1", 80, hlx_sim::NetRoute::Refused);
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_STREAM, 0);
    auto refused = virtual_addr("198.51.100.1", 80);
    EXPECT_EQ(lwip_connect(s, as_sa(&refused), sizeof refused), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    // The address is near the refused one but has no route, which gives EHOSTUNREACH instead of
    // ECONNREFUSED.
    auto unknown = virtual_addr("198.51.100.2", 80);
    EXPECT_EQ(lwip_connect(s, as_sa(&unknown), sizeof unknown), -1);
    EXPECT_EQ(errno, EHOSTUNREACH);
    lwip_sockaddr_in wrong_family = refused;
    // Any family other than LWIP_AF_INET is rejected with EINVAL before routing is tried.
    wrong_family.sin_family = 10;
    EXPECT_EQ(lwip_connect(s, as_sa(&wrong_family), sizeof wrong_family), -1);
    EXPECT_EQ(errno, EINVAL);
    // A length of 8 is shorter than the 16-byte structure, so the call fails before the address is
    // used.
    EXPECT_EQ(lwip_connect(s, as_sa(&refused), 8), -1);  // short address
    lwip_close(s);
}

TEST_F(Sockets, SilentServerTimesOutInVirtualTimeNotRealTime)
{
    hlx_sim::net_map("192.0.2.50", 5683, hlx_sim::NetRoute::Silent);
    int result_connect = 0, err_connect = 0, result_select = -1, so_error = -1;
    uint64_t select_took_us = 0;
    // The task body captures the locals by reference; they are read only after run_for has let the
    // task finish.
    hlx_sim::spawn("client", 20, [&] {
        int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_STREAM, 0);
        // Switching to non-blocking makes connect return EINPROGRESS at once rather than wait for
        // the silent server.
        lwip_fcntl(s, LWIP_F_SETFL, lwip_fcntl(s, LWIP_F_GETFL, 0) | LWIP_O_NONBLOCK);
        auto addr = virtual_addr("192.0.2.50", 5683);
        result_connect = lwip_connect(s, as_sa(&addr), sizeof addr);
        err_connect = errno;
        lwip_fd_set w;
        LWIP_FD_ZERO(&w);
        LWIP_FD_SET(s, &w);
        lwip_timeval tv{30, 0};
        uint64_t start = hlx_sim::now_us();
        result_select = lwip_select(s + 1, nullptr, &w, nullptr, &tv);
        select_took_us = hlx_sim::now_us() - start;
        lwip_socklen_t len = sizeof so_error;
        lwip_getsockopt(s, LWIP_SOL_SOCKET, LWIP_SO_ERROR, &so_error, &len);
        lwip_close(s);
    });
    auto real_start = std::chrono::steady_clock::now();
    // Runs 60 s of virtual time, twice the select timeout, so the task reaches its close.
    hlx_sim::run_for(60'000'000);
    auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - real_start);
    EXPECT_EQ(result_connect, -1);
    EXPECT_EQ(err_connect, EINPROGRESS);
    EXPECT_EQ(result_select, 0);
    // Select must wait the full 30 s of virtual time and may end up to 0.1 s later.
    EXPECT_GE(select_took_us, 30'000'000u);
    EXPECT_LT(select_took_us, 30'100'000u);
    // No error is pending because the silent route neither completes nor refuses the connection.
    EXPECT_EQ(so_error, 0);
    // The 30 s wait takes virtual time only; in real time the whole run must finish in under 5 s.
    EXPECT_LT(real_ms.count(), 5000);
}

TEST_F(Sockets, DatagramsUseTheStackAddressLayoutAndReverseMapTheSender)
{
    HostPeer peer(SOCK_DGRAM);
    hlx_sim::net_map("10.1.2.3", 9000, hlx_sim::NetRoute::Loopback, peer.port);
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_DGRAM, 0);
    int on = 1;
    EXPECT_EQ(lwip_setsockopt(s, LWIP_SOL_SOCKET, LWIP_SO_BROADCAST, &on, sizeof on), 0);
    auto local = virtual_addr("0.0.0.0", 0);
    ASSERT_EQ(lwip_bind(s, as_sa(&local), sizeof local), 0);
    auto dest = virtual_addr("10.1.2.3", 9000);
    ASSERT_EQ(lwip_sendto(s, "hello", 5, 0, as_sa(&dest), sizeof dest), 5);
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    char buf[16] = {};
    ASSERT_EQ(::recvfrom(peer.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len), 5);
    ASSERT_EQ(::sendto(peer.fd, "reply", 5, 0, reinterpret_cast<sockaddr *>(&from), from_len), 5);

    uint8_t raw[16];
    // Filled with 0xEE so that any byte the call leaves unwritten stands out; all 16 bytes are
    // compared, including the 8 trailing zeros.
    std::memset(raw, 0xEE, sizeof raw);
    lwip_socklen_t raw_len = sizeof raw;
    char in[16] = {};
    ASSERT_EQ(lwip_recvfrom(s, in, sizeof in, 0, reinterpret_cast<lwip_sockaddr *>(raw), &raw_len), 5);
    EXPECT_EQ(raw_len, 16u);
    // Length, family, port (network order), address (network order), zeros.
    const uint8_t expected[16] = {16, LWIP_AF_INET, 0x23, 0x28, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(raw, expected, 16), 0);

    // A datagram towards an address with no route is lost, not refused.
    auto nowhere = virtual_addr("10.9.9.9", 1);
    // The datagram is counted as sent even though no route exists.
    EXPECT_EQ(lwip_sendto(s, "x", 1, 0, as_sa(&nowhere), sizeof nowhere), 1);
    lwip_close(s);
}

TEST_F(Sockets, ReceiveTimeoutAndBadHandlesAreReported)
{
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_DGRAM, 0);
    // SO_RCVTIMEO is given here as an int number of milliseconds, so 2000 means 2 s.
    int timeout_ms = 2000;
    ASSERT_EQ(lwip_setsockopt(s, LWIP_SOL_SOCKET, LWIP_SO_RCVTIMEO, &timeout_ms, sizeof timeout_ms), 0);
    auto local = virtual_addr("0.0.0.0", 0);
    lwip_bind(s, as_sa(&local), sizeof local);
    int got = 0, err = 0;
    uint64_t took = 0;
    hlx_sim::spawn("rx", 20, [&] {
        char buf[4];
        uint64_t start = hlx_sim::now_us();
        // Blocks until the receive timeout, then returns -1 with EAGAIN after about 2 s of virtual
        // time.
        got = lwip_recv(s, buf, sizeof buf, 0);
        err = errno;
        took = hlx_sim::now_us() - start;
    });
    hlx_sim::run_for(10'000'000);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(err, EAGAIN);
    EXPECT_GE(took, 2'000'000u);
    EXPECT_LT(took, 2'100'000u);
    lwip_close(s);

    char buf[4];
    // Covers a negative handle, a handle that was never opened, and the first number past the
    // socket table.
    for (int bad : {-1, 99, LWIP_FD_SETSIZE}) {
        EXPECT_EQ(lwip_recv(bad, buf, sizeof buf, 0), -1);
        EXPECT_EQ(errno, EBADF);
    }
    EXPECT_EQ(lwip_socket(LWIP_AF_INET, LWIP_SOCK_RAW, 0), -1);
    // The socket above is already closed, so all LWIP_FD_SETSIZE slots are free and every one of
    // these calls must succeed.
    int fds[LWIP_FD_SETSIZE];
    for (int &fd : fds) {
        fd = lwip_socket(LWIP_AF_INET, LWIP_SOCK_DGRAM, 0);
        EXPECT_GE(fd, 0);
    }
    EXPECT_EQ(lwip_socket(LWIP_AF_INET, LWIP_SOCK_DGRAM, 0), -1);  // table full
    // An nfds above LWIP_FD_SETSIZE is rejected even with no sets and no timeout.
    EXPECT_EQ(lwip_select(LWIP_FD_SETSIZE + 1, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(Sockets, StaticAddressAndDhcpStopReachTheInterfaceRecord)
{
    hlx_netif *ethif = hlx_netif_get_ethif();
    ASSERT_NE(ethif, nullptr);
    // DHCP starts switched on for the Ethernet interface record.
    EXPECT_EQ(ethif->dhcp_on, 1);
    EXPECT_EQ(hlx_dhcp_stop(0), 0);
    EXPECT_EQ(ethif->dhcp_on, 0);
    ip_addr_t ip{}, mask{}, gw{};
    ipaddr_aton("192.168.4.2", &ip);
    ipaddr_aton("255.255.255.0", &mask);
    ipaddr_aton("192.168.4.1", &gw);
    EXPECT_EQ(hlx_netif_set_addr(ethif, &ip, &mask, &gw), 0);
    EXPECT_STREQ(ipaddr_ntoa(&ethif->ip_addr), "192.168.4.2");
    EXPECT_STREQ(ipaddr_ntoa(&ethif->gw), "192.168.4.1");
    // A null interface is refused with -1 instead of being written through.
    EXPECT_EQ(hlx_netif_set_addr(nullptr, &ip, &mask, &gw), -1);
}

}  // namespace
