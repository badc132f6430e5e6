// The air's event loop: accepts members, answers transmissions at once, and
// when every member has reported, ends the round: hands out the frames each
// member hears up to the next grant, then the grant itself.
#include "server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "capture.h"

namespace air {
namespace {

// A datagram longer than this buffer is detected in run through MSG_TRUNC, and its connection is
// dropped.
constexpr size_t kRecvBuffer = 65536;

// What a terminating signal must remove (async-signal-safe calls only).
char g_socket_path[108];
// Fixed arrays let on_terminate read them without allocating. An empty first byte means there is
// nothing to remove.
char g_own_dir[108];

// The socket is unlinked before rmdir because rmdir fails on a folder that is not empty. _exit
// skips destructors and the stdio flush.
extern "C" void on_terminate(int)
{
    if (g_socket_path[0]) {
        unlink(g_socket_path);
    }
    if (g_own_dir[0]) {
        rmdir(g_own_dir);
    }
    _exit(1);
}

struct Conn {
    int fd = -1;
    std::string name;  // empty until its hello is accepted
};

// Control passes from run to on_datagram. When the last member joins, start_time sets started_.
// Each completed round calls end_round. The round after the final grant calls finish, which sets
// finished_ and stops the loop.
class Server {
public:
    explicit Server(const Options &o) : options_(o), medium_(o.medium) {}

    int run();

private:
    bool listen_socket();
    void accept_member();
    // False when the connection is to be dropped.
    bool on_datagram(Conn &c, const uint8_t *data, size_t len);
    bool on_hello(Conn &c, const Message &m);
    void drop(size_t index);
    void send(int fd, const Message &m);
    void start_time();
    void end_round();
    void finish();
    void remove_socket();
    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    Options options_;
    Medium medium_;
    Capture capture_;
    std::string dir_;
    std::string path_;
    bool own_dir_ = false;
    int listen_fd_ = -1;
    std::vector<Conn> conns_;
    bool started_ = false;
    bool final_granted_ = false;
    bool finished_ = false;
};

void Server::log(const char *fmt, ...)
{
    if (!options_.verbose) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "air: ");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, "\n");
    va_end(ap);
}

// g_own_dir is set before the socket is created, so a signal after mkdtemp still removes the
// folder. g_socket_path is set only once bind has made the file.
bool Server::listen_socket()
{
    if (options_.socket_dir.empty()) {
        char tmpl[] = "/tmp/torvix-air.XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("torvix-air: mkdtemp");
            return false;
        }
        dir_ = tmpl;
        own_dir_ = true;
    } else {
        dir_ = options_.socket_dir;
    }
    path_ = dir_ + "/air.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, hence ">=".
    if (path_.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "torvix-air: socket path too long: %s\n", path_.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // SOCK_SEQPACKET keeps message boundaries, so each recv returns exactly one encoded message.
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (own_dir_) {
        std::snprintf(g_own_dir, sizeof(g_own_dir), "%s", dir_.c_str());
    }
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(listen_fd_, 16) != 0) {
        std::perror("torvix-air: socket");
        return false;
    }
    std::snprintf(g_socket_path, sizeof(g_socket_path), "%s", path_.c_str());
    if (!options_.quiet) {
        std::printf("socket %s\n", path_.c_str());
        // The flush pushes the line out even when stdout is a pipe, so a reader waiting for
        // "socket PATH" sees it as soon as listen has succeeded.
        std::fflush(stdout);
    }
    return true;
}

// Only EINTR is retried; any other send error is ignored here. MSG_NOSIGNAL keeps a closed peer
// from raising SIGPIPE.
void Server::send(int fd, const Message &m)
{
    Bytes out = encode(m);
    while (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void Server::accept_member()
{
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // A 1 MiB send buffer gives room for the burst of Frame messages that end_round sends to each
    // member.
    int size = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    // The new connection is appended, so it has no poll entry until the next pass and earlier
    // indices do not shift.
    conns_.push_back(Conn{fd, {}});
}

// The checks run in order: a second hello, a hello after time has started, a wrong version, and
// then the medium's own refusal, which fills why. A refusal returns false, so run drops the
// connection after sending Refused.
bool Server::on_hello(Conn &c, const Message &m)
{
    std::string why;
    if (!c.name.empty()) {
        why = "hello sent twice";
    } else if (started_) {
        why = "time has started; members join before it starts";
    } else if (m.version != kVersion) {
        why = "protocol version " + std::to_string(m.version) + " is not " + std::to_string(kVersion);
    } else if (medium_.join(m.name, m.channel, m.addrs, &why)) {
        c.name = m.name;
        log("%s joined on channel %u", m.name.c_str(), m.channel);
        if (medium_.all_joined()) {
            start_time();
        }
        return true;
    }
    Message refused;
    refused.type = Type::Refused;
    refused.text = why;
    send(c.fd, refused);
    log("refused a member: %s", why.c_str());
    return false;
}

bool Server::on_datagram(Conn &c, const uint8_t *data, size_t len)
{
    DecodeResult r = decode(data, len);
    if (!r.message) {
        log("%s: dropped: %s", c.name.empty() ? "(new)" : c.name.c_str(), r.error.c_str());
        Message refused;
        refused.type = Type::Refused;
        refused.text = r.error;
        send(c.fd, refused);
        return false;
    }
    const Message &m = *r.message;
    if (m.type == Type::Hello) {
        return on_hello(c, m);
    }
    // Before time starts, and on connections without an accepted hello, every message except Bye
    // is ignored. Bye drops the connection.
    if (c.name.empty() || !started_) {
        return m.type == Type::Bye ? false : true;  // nothing else counts before time starts
    }
    switch (m.type) {
    case Type::Tx: {
        bool acked = medium_.transmit(c.name, m.time_us, m.channel, m.rate_code, m.frame);
        log("%s tx %zu bytes at %llu on %u%s", c.name.c_str(), m.frame.size(),
            static_cast<unsigned long long>(m.time_us), m.channel, acked ? " (acked)" : "");
        // The Outcome goes back at once, within the same round, and only when the sender asked for
        // it.
        if (m.flags & kTxWantOutcome) {
            Message o;
            o.type = Type::Outcome;
            o.acked = acked;
            send(c.fd, o);
        }
        return true;
    }
    case Type::Sync:
        medium_.sync(c.name, m.time_us, m.channel, m.addrs);
        return true;
    case Type::Bye:
        return false;
    default:
        log("%s: unexpected %s", c.name.c_str(), type_name(m.type));
        return false;
    }
}

void Server::drop(size_t index)
{
    // The Conn is copied because erase invalidates references into conns_.
    Conn c = conns_[index];
    conns_.erase(conns_.begin() + long(index));
    if (!c.name.empty()) {
        medium_.leave(c.name);
        log("%s left", c.name.c_str());
    }
    close(c.fd);
}

void Server::start_time()
{
    started_ = true;
    Message w;
    w.type = Type::Welcome;
    w.time_us = 0;
    // The map sends Welcome to named connections in name order; connections without a name get
    // nothing.
    std::map<std::string, int> by_name;
    for (const Conn &c : conns_) {
        if (!c.name.empty()) {
            by_name[c.name] = c.fd;
        }
    }
    for (const auto &[name, fd] : by_name) {
        send(fd, w);
    }
    log("every member joined: time starts");
}

void Server::end_round()
{
    // The previous grant was the last, so completing this round ends the run instead of advancing.
    if (final_granted_) {
        finish();
        return;
    }
    Step step = medium_.advance();
    for (const Heard &h : step.capture) {
        capture_.write(h);
    }
    std::map<std::string, int> by_name;
    for (const Conn &c : conns_) {
        if (!c.name.empty()) {
            by_name[c.name] = c.fd;
        }
    }
    for (const auto &[name, fd] : by_name) {
        // operator[] yields an empty list for a member that heard nothing, so every member still
        // gets its Grant after its own frames.
        for (const Heard &h : step.deliveries[name]) {
            Message f;
            f.type = Type::Frame;
            f.time_us = h.time_us;
            f.channel = h.channel;
            f.rate_code = h.rate_code;
            f.rssi_dbm = static_cast<int8_t>(h.rssi_dbm);
            f.name = h.sender;
            f.frame = h.frame;
            send(fd, f);
        }
        Message g;
        g.type = Type::Grant;
        g.time_us = step.horizon_us;
        send(fd, g);
    }
    log("grant %llu%s", static_cast<unsigned long long>(step.horizon_us), step.final ? " (last)" : "");
    final_granted_ = step.final;
    // With no named member left, nobody can complete another round, so the run ends now.
    if (by_name.empty()) {
        finish();
    }
}

void Server::finish()
{
    finished_ = true;
    // Capture records still held by the medium are written before the file is closed.
    for (const Heard &h : medium_.drain_capture()) {
        capture_.write(h);
    }
    capture_.close();
    Message end;
    end.type = Type::End;
    // End goes to every connection, including those whose hello was never accepted.
    for (const Conn &c : conns_) {
        send(c.fd, end);
    }
    if (options_.quiet) {
        return;
    }
    std::printf("end %llu frames %llu\n", static_cast<unsigned long long>(medium_.horizon_us()),
                static_cast<unsigned long long>(medium_.frames_sent()));
    for (const auto &[link, s] : medium_.stats()) {
        std::printf("link %s %s offered %llu heard %llu lost %llu\n", link.first.c_str(), link.second.c_str(),
                    static_cast<unsigned long long>(s.offered), static_cast<unsigned long long>(s.heard),
                    static_cast<unsigned long long>(s.lost));
    }
    std::fflush(stdout);
}

int Server::run()
{
    // The capture is opened before the socket exists, so failing here leaves nothing to remove.
    if (!options_.pcap_path.empty() && !capture_.open(options_.pcap_path)) {
        std::fprintf(stderr, "torvix-air: cannot create %s\n", options_.pcap_path.c_str());
        return 1;
    }
    if (!listen_socket()) {
        remove_socket();
        return 1;
    }
    std::vector<uint8_t> buf(kRecvBuffer);
    while (!finished_) {
        // The poll set is rebuilt each pass because conns_ changes. Entry k corresponds to
        // conns_[k - 1].
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        for (const Conn &c : conns_) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any poll error other than EINTR leaves the loop and goes to cleanup.
            break;
        }
        if (fds[0].revents & POLLIN) {
            accept_member();
        }
        // Serve each connection that has something, newest index first so a
        // dropped one does not shift those still to serve.
        for (size_t k = fds.size() - 1; k >= 1 && !finished_; --k) {
            if (!fds[k].revents) {
                continue;
            }
            size_t i = k - 1;
            // With MSG_TRUNC, recv returns the datagram's full length, so n larger than the buffer
            // means it was cut. n == 0 means the peer closed.
            ssize_t n = recv(conns_[i].fd, buf.data(), buf.size(), MSG_TRUNC);
            bool keep = n > 0 && size_t(n) <= buf.size() && on_datagram(conns_[i], buf.data(), size_t(n));
            if (!keep) {
                drop(i);
            }
            // The check follows every datagram, including a drop, because losing the last member
            // that had not reported can also complete a round.
            if (started_ && medium_.round_complete()) {
                end_round();
            }
        }
    }
    for (const Conn &c : conns_) {
        close(c.fd);
    }
    remove_socket();
    return 0;
}

void Server::remove_socket()
{
    // The socket file is unlinked only if a socket descriptor was created.
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(path_.c_str());
    }
    if (own_dir_) {
        // Only a folder made by mkdtemp is removed, and rmdir leaves it in place if it still holds
        // anything.
        rmdir(dir_.c_str());
    }
}

}  // namespace

int serve(const Options &options)
{
    // SIGPIPE is ignored process-wide. In quiet mode, SIGTERM and SIGINT keep whatever handling
    // they already had.
    std::signal(SIGPIPE, SIG_IGN);
    if (!options.quiet) {
        std::signal(SIGTERM, on_terminate);
        std::signal(SIGINT, on_terminate);
    }
    Server server(options);
    return server.run();
}

}  // namespace air
