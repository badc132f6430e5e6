// The IP stack's sockets on the host: POSIX sockets on the loopback
// interface, reached through the virtual network map. Addresses cross the
// edge in the stack's 16-byte layout (length, family, port, address) and are
// converted to and from the host's here.
//
// Time-outs are virtual: a wait polls the host sockets for a short real
// slice, then lets the virtual clock advance by that slice, so a silent peer
// costs virtual time, not real time, when nothing real can arrive.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#define HLX_LWIP_COMPAT_SOCKETS 0
#include "hlx_os.h"
#include "hlx_sockets.h"
#include "kernel_internal.h"
#include "net_internal.h"

namespace hlx_sim {
namespace {

// Each slice of a wait polls the host for kRealSliceMs of real time and
// advances the virtual clock by kVirtualSliceMs.
constexpr int kRealSliceMs = 2;
// One empty wait slice costs 2 ms of real time and 20 ms of virtual time.
constexpr int kVirtualSliceMs = 20;
// The virtual time a blocking connect to a Silent route spends before it reports ETIMEDOUT.
constexpr uint64_t kSilentConnectTimeoutMs = 20'000;

// One record per firmware socket; the firmware number is the table index plus LWIP_SOCKET_OFFSET.
// nonblocking records the mode the firmware asked for, and the wait loops here emulate that mode.
struct Socket {
    bool used = false;
    int fd = -1;
    int type = 0;
    bool nonblocking = false;
    // A silent socket has no real peer; its fd is never polled or read.
    bool silent = false;       // connected to an address that never answers
    // Both timeouts are in milliseconds, and 0 means wait without limit.
    uint32_t rcv_timeout_ms = 0;
    uint32_t snd_timeout_ms = 0;
};

Socket g_sockets[LWIP_FD_SETSIZE];

// Returns null for numbers outside the table and for free slots.
Socket *lookup(int s)
{
    if (s < LWIP_SOCKET_OFFSET || s >= LWIP_SOCKET_OFFSET + LWIP_FD_SETSIZE) {
        return nullptr;
    }
    Socket *sock = &g_sockets[s - LWIP_SOCKET_OFFSET];
    return sock->used ? sock : nullptr;
}

// Sets errno and returns -1, the error form every entry point here uses.
int fail(int error)
{
    errno = error;
    return -1;
}

// Reads the stack's layout through a copy, so name needs no particular alignment. Short lengths
// and other families fail, and the results come out in host byte order.
bool to_host_addr(const lwip_sockaddr *name, lwip_socklen_t len, uint32_t *ip, uint16_t *port)
{
    if (!name || len < sizeof(lwip_sockaddr_in) || name->sa_family != LWIP_AF_INET) {
        return false;
    }
    lwip_sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    *ip = ntohl(in.sin_addr.s_addr);
    *port = ntohs(in.sin_port);
    return true;
}

void to_lwip_addr(uint32_t ip, uint16_t port, lwip_sockaddr *out, lwip_socklen_t *len)
{
    if (!out || !len) {
        return;
    }
    lwip_sockaddr_in in{};
    in.sin_len = sizeof in;
    in.sin_family = LWIP_AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(ip);
    // Copies no more than the caller's buffer holds but always reports the full length. A short
    // buffer therefore gets a truncated address, and the caller learns the size needed.
    std::memcpy(out, &in, std::min<size_t>(*len, sizeof in));
    *len = sizeof in;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Waits up to timeout_ms of virtual time (UINT32_MAX: forever) for events on
// fd; returns the poll revents, 0 on time-out.
short wait_fd(int fd, short events, uint32_t timeout_ms)
{
    uint64_t waited = 0;
    for (;;) {
        pollfd p{fd, events, 0};
        // With timeout 0, one zero-length poll runs, and then 0 is returned at once, since waited
        // 0 >= 0.
        int slice = timeout_ms == 0 ? 0 : kRealSliceMs;
        if (::poll(&p, 1, slice) > 0 && p.revents) {
            return p.revents;
        }
        if (timeout_ms != UINT32_MAX && waited >= timeout_ms) {
            return 0;
        }
        // Each empty slice advances virtual time so other tasks and events can proceed. With
        // timeout 50, polls happen at waited 0, 20, 40 and 60, so the wait returns after 60
        // virtual ms, rounded up to a multiple of the slice.
        hlx_os_time_delay(HLX_OS_MS_TO_TICKS(kVirtualSliceMs));
        waited += kVirtualSliceMs;
    }
}

// Marks the socket silent. A non-blocking caller gets EINPROGRESS, and SO_ERROR later reads 0; a
// blocking caller spends the silent timeout and gets ETIMEDOUT.
int connect_silent(Socket *sock)
{
    sock->silent = true;
    if (sock->nonblocking) {
        return fail(EINPROGRESS);
    }
    hlx_os_time_delay(HLX_OS_MS_TO_TICKS(kSilentConnectTimeoutMs));
    return fail(ETIMEDOUT);
}

}  // namespace

// Closes every host fd and clears every slot; net_reset calls this after dropping the routes.
void net_close_all_sockets()
{
    for (Socket &s : g_sockets) {
        if (s.used && s.fd >= 0) {
            ::close(s.fd);
        }
        s = Socket{};
    }
}

}  // namespace hlx_sim

using namespace hlx_sim;

extern "C" {

u16 lwip_htons(u16 v)
{
    return htons(v);
}
u16 lwip_ntohs(u16 v)
{
    return ntohs(v);
}
u32 lwip_htonl(u32 v)
{
    return htonl(v);
}
u32 lwip_ntohl(u32 v)
{
    return ntohl(v);
}

int lwip_socket(int domain, int type, int protocol)
{
    if (domain != LWIP_AF_INET || (type != LWIP_SOCK_STREAM && type != LWIP_SOCK_DGRAM)) {
        return fail(EINVAL);
    }
    // The lowest free slot wins, so a number is reused after close.
    int index = -1;
    for (int i = 0; i < LWIP_FD_SETSIZE; ++i) {
        if (!g_sockets[i].used) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return fail(ENFILE);
    }
    int host_type = type == LWIP_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM;
    // Host sockets are always non-blocking, so no host call can stall the virtual clock; wait_fd
    // emulates blocking.
    int fd = ::socket(AF_INET, host_type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // errno is left as socket() set it.
        return -1;
    }
    (void)protocol;
    g_sockets[index] = Socket{};
    g_sockets[index].used = true;
    g_sockets[index].fd = fd;
    g_sockets[index].type = type;
    return index + LWIP_SOCKET_OFFSET;
}

int lwip_bind(int s, const struct lwip_sockaddr *name, lwip_socklen_t namelen)
{
    Socket *sock = lookup(s);
    uint32_t ip;
    uint16_t port;
    if (!sock) {
        return fail(EBADF);
    }
    if (!to_host_addr(name, namelen, &ip, &port)) {
        return fail(EINVAL);
    }
    // Every local address of the module is the loopback address here.
    sockaddr_in a = loopback(port);
    // The host bind result and its errno are returned unchanged; the address part of name is
    // ignored.
    return ::bind(sock->fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

int lwip_connect(int s, const struct lwip_sockaddr *name, lwip_socklen_t namelen)
{
    Socket *sock = lookup(s);
    uint32_t ip;
    uint16_t port;
    if (!sock) {
        return fail(EBADF);
    }
    if (!to_host_addr(name, namelen, &ip, &port)) {
        return fail(EINVAL);
    }
    // The destination comes only from the virtual map; the firmware's address never reaches the
    // host.
    NetTarget target = net_route(ip, port);
    if (target.route == NetRoute::Refused) {
        // An unmapped non-loopback address gives EHOSTUNREACH, while an address mapped as Refused
        // gives ECONNREFUSED.
        return fail(target.unmapped ? EHOSTUNREACH : ECONNREFUSED);
    }
    if (target.route == NetRoute::Silent) {
        return connect_silent(sock);
    }
    sockaddr_in a = loopback(target.loopback_port);
    // The host fd is non-blocking, so connect usually returns EINPROGRESS rather than 0.
    if (::connect(sock->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return -1;
    }
    if (sock->nonblocking) {
        return fail(EINPROGRESS);
    }
    // A blocking connect waits without limit; the socket timeouts are not applied here.
    if (!(wait_fd(sock->fd, POLLOUT, UINT32_MAX) & (POLLOUT | POLLERR | POLLHUP))) {
        return fail(ETIMEDOUT);
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err ? fail(err) : 0;
}

int lwip_listen(int s, int backlog)
{
    Socket *sock = lookup(s);
    return sock ? ::listen(sock->fd, backlog) : fail(EBADF);
}

int lwip_accept(int s, struct lwip_sockaddr *addr, lwip_socklen_t *addrlen)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    // A blocking accept waits up to the receive timeout, or forever when it is 0, and reports
    // EAGAIN if nothing arrives. In non-blocking mode, accept4 itself reports EAGAIN.
    if (!sock->nonblocking && !wait_fd(sock->fd, POLLIN, sock->rcv_timeout_ms ? sock->rcv_timeout_ms : UINT32_MAX)) {
        return fail(EAGAIN);
    }
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(sock->fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    for (int i = 0; i < LWIP_FD_SETSIZE; ++i) {
        if (!g_sockets[i].used) {
            g_sockets[i] = Socket{};
            g_sockets[i].used = true;
            g_sockets[i].fd = fd;
            g_sockets[i].type = LWIP_SOCK_STREAM;
            // The peer is reported as its real loopback address and port, with no reverse mapping,
            // unlike recvfrom.
            to_lwip_addr(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), addr, addrlen);
            return i + LWIP_SOCKET_OFFSET;
        }
    }
    ::close(fd);
    // With no free slot, the accepted host connection has just been closed, so the peer sees it
    // dropped.
    return fail(ENFILE);
}

int lwip_sendto(int s, const void *data, size_t size, int flags, const struct lwip_sockaddr *to, lwip_socklen_t tolen)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    if (!data && size) {
        return fail(EFAULT);
    }
    // Silent sockets never send: non-blocking callers get EAGAIN, and blocking ones get ENOTCONN.
    if (sock->silent) {
        return sock->nonblocking ? fail(EAGAIN) : fail(ENOTCONN);
    }
    const sockaddr *dest = nullptr;
    sockaddr_in a{};
    if (to) {
        uint32_t ip;
        uint16_t port;
        if (!to_host_addr(to, tolen, &ip, &port)) {
            return fail(EINVAL);
        }
        NetTarget target = net_route(ip, port);
        // Refused, Silent and unmapped destinations all report the whole size as sent.
        if (target.route != NetRoute::Loopback) {
            // A datagram towards nowhere is lost on the air, not refused.
            return static_cast<int>(size);
        }
        a = loopback(target.loopback_port);
        dest = reinterpret_cast<sockaddr *>(&a);
    }
    bool blocking = !sock->nonblocking && !(flags & LWIP_MSG_DONTWAIT);
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer produce EPIPE instead of a signal.
        ssize_t n = ::sendto(sock->fd, data, size, MSG_NOSIGNAL, dest, dest ? sizeof a : 0);
        // Returns on success, on any error other than would-block, or when the caller did not ask
        // to block.
        if (n >= 0 || !blocking || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return static_cast<int>(n);
        }
        if (!wait_fd(sock->fd, POLLOUT, sock->snd_timeout_ms ? sock->snd_timeout_ms : UINT32_MAX)) {
            return fail(EAGAIN);
        }
    }
}

int lwip_send(int s, const void *data, size_t size, int flags)
{
    return lwip_sendto(s, data, size, flags, nullptr, 0);
}

int lwip_recvfrom(int s, void *mem, size_t len, int flags, struct lwip_sockaddr *from, lwip_socklen_t *fromlen)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    if (!mem && len) {
        return fail(EFAULT);
    }
    bool blocking = !sock->nonblocking && !(flags & LWIP_MSG_DONTWAIT);
    // Only the peek flag is passed to the host; MSG_DONTWAIT is handled here through blocking.
    int host_flags = (flags & LWIP_MSG_PEEK) ? MSG_PEEK : 0;
    for (;;) {
        sockaddr_in peer{};
        socklen_t peer_len = sizeof peer;
        ssize_t n = sock->silent ? -1 : ::recvfrom(sock->fd, mem, len, host_flags, reinterpret_cast<sockaddr *>(&peer), &peer_len);
        if (sock->silent) {
            errno = EAGAIN;
        }
        if (n >= 0) {
            if (from && fromlen) {
                uint32_t ip = ntohl(peer.sin_addr.s_addr);
                uint16_t port = ntohs(peer.sin_port);
                // Turns a loopback source port back into the virtual address:port mapped to it, so
                // the firmware sees the address it sent to. When nothing matches, the real
                // loopback address and port remain.
                net_reverse_route(port, &ip, &port);
                to_lwip_addr(ip, port, from, fromlen);
            }
            return static_cast<int>(n);
        }
        if (!blocking || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return -1;
        }
        uint32_t timeout = sock->rcv_timeout_ms ? sock->rcv_timeout_ms : UINT32_MAX;
        // A silent socket without a receive timeout fails at once with ENOTCONN instead of waiting
        // forever. With a timeout, the whole of it is spent in one delay.
        if (sock->silent) {
            if (timeout == UINT32_MAX) {
                return fail(ENOTCONN);
            }
            hlx_os_time_delay(HLX_OS_MS_TO_TICKS(timeout));
            return fail(EAGAIN);
        }
        if (!wait_fd(sock->fd, POLLIN, timeout)) {
            return fail(EAGAIN);
        }
    }
}

int lwip_recv(int s, void *mem, size_t len, int flags)
{
    return lwip_recvfrom(s, mem, len, flags, nullptr, nullptr);
}

int lwip_select(int maxfdp1, lwip_fd_set *readset, lwip_fd_set *writeset, lwip_fd_set *exceptset,
                struct lwip_timeval *timeout)
{
    // maxfdp1 counts firmware numbers, so it may reach offset plus FD_SETSIZE.
    if (maxfdp1 < 0 || maxfdp1 > LWIP_SOCKET_OFFSET + LWIP_FD_SETSIZE) {
        return fail(EINVAL);
    }
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
        return fail(EINVAL);
    }
    // Example: tv_sec 1 with tv_usec 500000 gives 1500 ms, and the sub-millisecond rest is
    // dropped. A null timeout waits without limit.
    uint64_t timeout_ms = timeout ? uint64_t(timeout->tv_sec) * 1000 + uint64_t(timeout->tv_usec) / 1000 : UINT64_MAX;
    lwip_fd_set in_r{}, in_w{}, in_e{};
    // The input sets are copied because the caller's sets are overwritten with the results.
    if (readset) in_r = *readset;
    if (writeset) in_w = *writeset;
    if (exceptset) in_e = *exceptset;
    pollfd fds[LWIP_FD_SETSIZE];
    int which[LWIP_FD_SETSIZE];
    int count = 0;
    bool any_real = false;
    for (int s = LWIP_SOCKET_OFFSET; s < maxfdp1; ++s) {
        int i = s - LWIP_SOCKET_OFFSET;
        // Set bits are indexed by slot, the socket number minus the offset.
        bool r = readset && LWIP_FD_ISSET(i, &in_r);
        bool w = writeset && LWIP_FD_ISSET(i, &in_w);
        bool e = exceptset && LWIP_FD_ISSET(i, &in_e);
        if (!r && !w && !e) {
            continue;
        }
        Socket *sock = lookup(s);
        if (!sock) {
            return fail(EBADF);
        }
        short events = short((r ? POLLIN : 0) | (w ? POLLOUT : 0));
        // Silent sockets get fd -1, which poll skips, so they never become ready.
        fds[count] = pollfd{sock->silent ? -1 : sock->fd, events, 0};
        which[count++] = s;
        any_real = any_real || !sock->silent;
    }
    uint64_t waited = 0;
    for (;;) {
        // When every listed socket is silent, or the timeout is 0, poll does not wait in real
        // time.
        int slice = (!any_real || timeout_ms == 0) ? 0 : kRealSliceMs;
        int ready = ::poll(fds, nfds_t(count), slice);
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        if (ready > 0) {
            if (readset) LWIP_FD_ZERO(readset);
            if (writeset) LWIP_FD_ZERO(writeset);
            if (exceptset) LWIP_FD_ZERO(exceptset);
            int n = 0;
            for (int k = 0; k < count; ++k) {
                int i = which[k] - LWIP_SOCKET_OFFSET;
                short re = fds[k].revents;
                bool hit = false;
                // Hang-up and error count as readable and writable, so the caller's next read or
                // write reports the condition.
                if (readset && LWIP_FD_ISSET(i, &in_r) && (re & (POLLIN | POLLHUP | POLLERR))) {
                    LWIP_FD_SET(i, readset);
                    hit = true;
                }
                if (writeset && LWIP_FD_ISSET(i, &in_w) && (re & (POLLOUT | POLLERR | POLLHUP))) {
                    LWIP_FD_SET(i, writeset);
                    hit = true;
                }
                if (exceptset && LWIP_FD_ISSET(i, &in_e) && (re & POLLERR)) {
                    LWIP_FD_SET(i, exceptset);
                    hit = true;
                }
                n += hit ? 1 : 0;
            }
            // When no reported event matches a requested set, the wait goes on.
            if (n > 0) {
                return n;
            }
        }
        // On time-out every set is cleared and 0 is returned.
        if (timeout_ms != UINT64_MAX && waited >= timeout_ms) {
            if (readset) LWIP_FD_ZERO(readset);
            if (writeset) LWIP_FD_ZERO(writeset);
            if (exceptset) LWIP_FD_ZERO(exceptset);
            return 0;
        }
        if (!any_real) {
            // Nothing real can arrive: spend the whole time-out at once.
            if (timeout_ms == UINT64_MAX) {
                // With only silent sockets and no timeout, nothing could ever end the wait, so
                // EINVAL is returned.
                return fail(EINVAL);
            }
            // At least one tick, so a remainder shorter than a tick still advances the clock.
            hlx_os_time_delay(std::max<u32>(1, HLX_OS_MS_TO_TICKS(timeout_ms - waited)));
            waited = timeout_ms;
            continue;
        }
        hlx_os_time_delay(HLX_OS_MS_TO_TICKS(kVirtualSliceMs));
        waited += kVirtualSliceMs;
    }
}

int lwip_setsockopt(int s, int level, int optname, const void *optval, lwip_socklen_t optlen)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    // Every option value is read as an int.
    if (!optval || optlen < sizeof(int)) {
        return fail(EINVAL);
    }
    int value;
    std::memcpy(&value, optval, sizeof value);
    if (level == LWIP_SOL_SOCKET) {
        switch (optname) {
        case LWIP_SO_REUSEADDR:
            return ::setsockopt(sock->fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
        case LWIP_SO_KEEPALIVE:
            return ::setsockopt(sock->fd, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value);
        case LWIP_SO_BROADCAST:
            return ::setsockopt(sock->fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
        case LWIP_SO_RCVTIMEO:
            // Timeouts are kept as plain milliseconds for the wait loops, and zero or negative
            // means no limit.
            sock->rcv_timeout_ms = value > 0 ? uint32_t(value) : 0;
            return 0;
        case LWIP_SO_SNDTIMEO:
            sock->snd_timeout_ms = value > 0 ? uint32_t(value) : 0;
            return 0;
        default:
            return fail(ENOPROTOOPT);
        }
    }
    if (level == LWIP_IPPROTO_TCP && optname == LWIP_TCP_NODELAY) {
        return ::setsockopt(sock->fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
    }
    return fail(ENOPROTOOPT);
}

int lwip_getsockopt(int s, int level, int optname, void *optval, lwip_socklen_t *optlen)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    if (!optval || !optlen || *optlen < sizeof(int)) {
        return fail(EINVAL);
    }
    int value = 0;
    if (level == LWIP_SOL_SOCKET && optname == LWIP_SO_ERROR) {
        if (sock->silent) {
            // A silent connect never completes or fails, so a caller polling SO_ERROR sees no
            // error.
            value = 0;  // still connecting
        } else {
            socklen_t len = sizeof value;
            ::getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &value, &len);
        }
    } else if (level == LWIP_SOL_SOCKET && optname == LWIP_SO_RCVTIMEO) {
        value = int(sock->rcv_timeout_ms);
    } else if (level == LWIP_SOL_SOCKET && optname == LWIP_SO_SNDTIMEO) {
        value = int(sock->snd_timeout_ms);
    } else {
        return fail(ENOPROTOOPT);
    }
    std::memcpy(optval, &value, sizeof value);
    *optlen = sizeof value;
    return 0;
}

int lwip_close(int s)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    ::close(sock->fd);
    *sock = Socket{};
    // The slot is cleared, so the number can be handed out again.
    return 0;
}

int lwip_fcntl(int s, int cmd, int val)
{
    Socket *sock = lookup(s);
    if (!sock) {
        return fail(EBADF);
    }
    if (cmd == LWIP_F_GETFL) {
        return sock->nonblocking ? LWIP_O_NONBLOCK : 0;
    }
    if (cmd == LWIP_F_SETFL) {
        // Only the flag is recorded; the host fd stays non-blocking either way, and flag bits
        // other than O_NONBLOCK are not kept.
        sock->nonblocking = (val & LWIP_O_NONBLOCK) != 0;
        return 0;
    }
    return fail(ENOSYS);
}

}  // extern "C"
