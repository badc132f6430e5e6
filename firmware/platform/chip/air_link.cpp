// The module's side of the simulated air (see air_link.h and
// tools/air/README.md for the messages and the time model).
#include "air_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "air_protocol.h"
#include "hlx_chip.h"
#include "sim.h"

namespace hlx_air {
namespace {

// Link state for the process. broken is set on any send, receive or decode failure, ended when the
// air sends End, and error keeps the reason for run and join to report.
struct State {
    int fd = -1;
    std::string name;
    bool broken = false;
    bool ended = false;
    std::string error;
    LinkStats stats;
    std::function<void(const HeardFrame &)> observer;
};

State &state()
{
    // A single instance shared by every function here; join resets it to a fresh State.
    static State s;
    return s;
}

bool send_message(const air::Message &m)
{
    State &s = state();
    air::Bytes out = air::encode(m);
    ssize_t n;
    // Retries on EINTR. MSG_NOSIGNAL makes a closed peer return an error instead of raising
    // SIGPIPE, so the failure lands in s.error.
    do {
        n = ::send(s.fd, out.data(), out.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        s.broken = true;
        s.error = std::string("air: send: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The next message from the air; nothing when the connection broke, the air
// refused us or sent what is not a message.
std::optional<air::Message> receive_message()
{
    State &s = state();
    if (s.broken) {
        return std::nullopt;
    }
    // The buffer is larger than the biggest frame by 128 bytes. With MSG_TRUNC, recv reports the
    // full length of a longer datagram, so the size test below rejects it instead of decoding a
    // cut message.
    uint8_t buf[air::kMaxFrame + 128];
    ssize_t n;
    do {
        n = ::recv(s.fd, buf, sizeof(buf), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    // A return of 0 means the air closed the connection. Every failure here leaves the link broken
    // for good.
    if (n <= 0 || size_t(n) > sizeof(buf)) {
        s.broken = true;
        s.error = n == 0 ? "air: connection closed" : "air: receive failed or datagram too long";
        return std::nullopt;
    }
    air::DecodeResult r = air::decode(buf, size_t(n));
    if (!r.message) {
        s.broken = true;
        s.error = "air: " + r.error;
        return std::nullopt;
    }
    // A Refused message is treated like a broken link, and its text becomes the reason.
    if (r.message->type == air::Type::Refused) {
        s.broken = true;
        s.error = "air refused us: " + r.message->text;
        return std::nullopt;
    }
    return r.message;
}

// Reads a 6-byte address from two registers, the low one first. For example, lo 0x44332211 and hi
// 0x6655 give 11:22:33:44:55:66.
air::Mac reg_addr(uint32_t low_reg)
{
    uint32_t lo = hlx_chip_sim::reg(low_reg);
    uint32_t hi = hlx_chip_sim::reg(low_reg + 4);
    return {uint8_t(lo), uint8_t(lo >> 8), uint8_t(lo >> 16), uint8_t(lo >> 24), uint8_t(hi), uint8_t(hi >> 8)};
}

// The addresses this module answers to: its own, and BSSID 1 while enabled.
std::vector<air::Mac> own_addresses()
{
    std::vector<air::Mac> addrs;
    air::Mac own = reg_addr(HR_MAC_STA_ADDR_LOW);
    // An address equal to a default-constructed Mac is not announced.
    if (own != air::Mac{}) {
        addrs.push_back(own);
    }
    if (hlx_chip_sim::reg(HR_MAC_BSSID_EN) != 0) {
        air::Mac bssid = reg_addr(HR_MAC_BSSID_1_LOW);
        // A BSSID equal to the own address is listed only once.
        if (bssid != air::Mac{} && bssid != own) {
            addrs.push_back(bssid);
        }
    }
    return addrs;
}

uint8_t tuned_channel()
{
    int ch = hlx_chip_sim::tuned().channel;
    // Any channel outside 1-14 is reported to the air as 0.
    return ch >= 1 && ch <= 14 ? uint8_t(ch) : 0;
}

hlx_chip_sim::TxOutcome transmit(const hlx_chip_sim::TxFrame &f)
{
    State &s = state();
    // When the link is down, has ended, or the frame is empty, nothing is sent and the chip sees
    // an unanswered frame.
    if (s.broken || s.ended || f.frame.empty()) {
        return hlx_chip_sim::TxOutcome::AckTimeout;
    }
    // Unicast means the frame reaches addr1 (at least 10 bytes) and the group bit of addr1's first
    // byte (offset 4) is clear. For example, addr1 ff:ff:... is broadcast and asks for no outcome.
    bool unicast = f.frame.size() >= 10 && !(f.frame[4] & 1);
    air::Message tx;
    tx.type = air::Type::Tx;
    tx.time_us = f.time_us;
    tx.channel = f.channel >= 1 && f.channel <= 14 ? uint8_t(f.channel) : 0;
    tx.rate_code = f.rate_code;
    tx.flags = unicast ? air::kTxWantOutcome : 0;
    // Frames longer than kMaxFrame are cut to kMaxFrame before sending.
    tx.frame.assign(f.frame.begin(), f.frame.begin() + long(std::min(f.frame.size(), air::kMaxFrame)));
    ++s.stats.sent;
    // Group frames and failed sends both report Ack. Only a unicast frame that was sent blocks for
    // the air's answer.
    if (!send_message(tx) || !unicast) {
        return hlx_chip_sim::TxOutcome::Ack;
    }
    std::optional<air::Message> answer = receive_message();
    // Any answer except an acked Outcome counts as unacked, including End, which also marks the
    // run as ended.
    bool acked = answer && answer->type == air::Type::Outcome && answer->acked;
    if (answer && answer->type == air::Type::End) {
        s.ended = true;
    }
    ++(acked ? s.stats.acked : s.stats.unacked);
    return acked ? hlx_chip_sim::TxOutcome::Ack : hlx_chip_sim::TxOutcome::AckTimeout;
}

void arrive(const HeardFrame &proto)
{
    State &s = state();
    HeardFrame h = proto;
    ++s.stats.heard;
    // A frame counts as on channel only when its channel is non-zero and equals the channel the
    // radio is tuned to now, at arrival time.
    h.on_channel = h.channel != 0 && h.channel == tuned_channel();
    if (!h.on_channel) {
        ++s.stats.off_channel;
    } else {
        hlx_chip_sim::RxMeta meta;
        meta.rssi_dbm = h.rssi_dbm;
        meta.rate_code = h.rate_code;
        h.result = hlx_chip_sim::inject_rx(h.frame, meta);
        // Waiting counts as taken, because the frame will be filled in once descriptors are armed.
        bool taken = h.result == hlx_chip_sim::RxResult::Filled || h.result == hlx_chip_sim::RxResult::Waiting;
        ++(taken ? s.stats.filled : s.stats.rejected);
    }
    // The observer also sees off-channel frames; their result keeps its default.
    if (s.observer) {
        s.observer(h);
    }
}

void schedule(const air::Message &m)
{
    HeardFrame h;
    h.time_us = m.time_us;
    h.sender = m.name;
    h.channel = m.channel;
    h.rate_code = m.rate_code;
    h.rssi_dbm = m.rssi_dbm;
    h.frame = m.frame;
    // Arrival is deferred to the frame's air time on the virtual clock. The lambda captures h by
    // value.
    hlx_sim::at(m.time_us, [h] { arrive(h); });
}

bool sync_and_wait_grant(uint64_t *grant)
{
    State &s = state();
    air::Message sync;
    sync.type = air::Type::Sync;
    // The air learns when this module next has work, so it can grant time up to that point.
    sync.time_us = hlx_sim::next_activity_us();
    sync.channel = tuned_channel();
    sync.addrs = own_addresses();
    if (!send_message(sync)) {
        return false;
    }
    // Frames sent ahead of the grant are scheduled, not injected. An unexpected message type
    // breaks the link.
    for (;;) {
        std::optional<air::Message> m = receive_message();
        if (!m) {
            return false;
        }
        switch (m->type) {
        case air::Type::Frame:
            schedule(*m);
            break;
        case air::Type::Grant:
            *grant = m->time_us;
            return true;
        case air::Type::End:
            s.ended = true;
            return false;
        default:
            s.broken = true;
            s.error = std::string("air: unexpected ") + air::type_name(m->type) + " while waiting for a grant";
            return false;
        }
    }
}

}  // namespace

bool join(const std::string &socket_path, const std::string &name, std::string *error)
{
    State &s = state();
    if (s.fd >= 0) {
        *error = "already on the air";
        return false;
    }
    // A fresh link; the observer may have been set before joining.
    std::function<void(const HeardFrame &)> observer = std::move(s.observer);
    s = State{};
    s.observer = std::move(observer);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; the memcpy copies the NUL too.
    if (socket_path.size() >= sizeof(addr.sun_path)) {
        *error = "socket path too long";
        return false;
    }
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    s.fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s.fd < 0 || connect(s.fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        *error = "cannot connect to " + socket_path + ": " + std::strerror(errno);
        // s.name is still empty here, so leave sends no Bye; it only closes the socket and unhooks
        // transmit.
        leave();
        return false;
    }
    air::Message hello;
    hello.type = air::Type::Hello;
    hello.name = name;
    hello.channel = tuned_channel();
    hello.addrs = own_addresses();
    std::optional<air::Message> welcome;
    if (send_message(hello)) {
        welcome = receive_message();
    }
    if (!welcome || welcome->type != air::Type::Welcome) {
        *error = s.error.empty() ? "air did not welcome us" : s.error;
        leave();
        return false;
    }
    // The name is set only after Welcome, which is what later lets leave send Bye.
    s.name = name;
    hlx_chip_sim::set_tx_outcome(transmit);
    hlx_chip_sim::set_beacons(true);
    return true;
}

bool run(std::string *error)
{
    State &s = state();
    while (!s.broken && !s.ended) {
        uint64_t grant = 0;
        if (!sync_and_wait_grant(&grant)) {
            break;
        }
        // The clock is never asked to run backwards when a grant lies before the current time.
        hlx_sim::run_until(std::max(grant, hlx_sim::now_us()));
    }
    if (s.broken && error) {
        *error = s.error;
    }
    // True only for a run the air ended while the link was intact. The socket stays open until
    // leave.
    return s.ended && !s.broken;
}

void leave()
{
    State &s = state();
    if (s.fd >= 0) {
        // Bye is sent only for a member the air welcomed while the link still works.
        if (!s.broken && !s.ended && !s.name.empty()) {
            air::Message bye;
            bye.type = air::Type::Bye;
            send_message(bye);
        }
        close(s.fd);
        s.fd = -1;
    }
    // The transmit hook is cleared even when no socket was open.
    hlx_chip_sim::set_tx_outcome(nullptr);
}

bool joined()
{
    // An ended link still counts as joined until leave closes the socket.
    return state().fd >= 0 && !state().broken;
}

void on_heard(std::function<void(const HeardFrame &)> observer)
{
    state().observer = std::move(observer);
}

const LinkStats &stats()
{
    return state().stats;
}

}  // namespace hlx_air
