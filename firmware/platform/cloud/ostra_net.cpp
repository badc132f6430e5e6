// Network layer of the Ostra connection on the host: one TCP connection per
// context over the platform's sockets, name resolution, the connection timer,
// and the tick (100 per second).
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cerrno>
#include <cstring>

#include "cloud_internal.h"
#include "cloud_pace.h"
#include "cloud_sim.h"
#include "hlx_dns.h"
#include "hlx_mem.h"
#include "hlx_rtos.h"
#include "ostra_network.h"
#include "ostra_port.h"
#include "sim.h"

#include "hlx_sockets.h"

namespace {

// Bytes taken by one receive; each receive allocates a fresh buffer of this size.
constexpr u32 kReadChunk = 1024;

// Also clears connect_pending, so platform_network_recv never checks a connect on a closed socket.
void close_connection(network_context *ctx) {
    if (ctx->socket >= 0) lwip_close(ctx->socket);
    ctx->socket = -1;
    ctx->connect_pending = 0;
}

// A non-blocking connect has ended once the socket is writable. SO_ERROR then tells success (err
// 0) or failure. Returns false while it is still in progress, leaving *ok untouched.
bool connect_finished(int s, bool *ok) {
    lwip_fd_set set;
    LWIP_FD_ZERO(&set);
    LWIP_FD_SET(s, &set);
    lwip_timeval zero{0, 0};
    if (lwip_select(s + 1, nullptr, &set, nullptr, &zero) <= 0) return false;
    int err = 0;
    lwip_socklen_t len = sizeof err;
    lwip_getsockopt(s, LWIP_SOL_SOCKET, LWIP_SO_ERROR, &err, &len);
    *ok = err == 0;
    return true;
}

}  // namespace

namespace cloud_sim {

// Name resolutions are delivered first so their callbacks run before the timer check.
void ostra_wait(network_context *ctx, network_timer *timer, unsigned max_ms) {
    hlx_dns_poll();
    // The signed difference copes with a wrapping tick counter. With systick 0xFFFFFFFE and tick
    // 5, the u32 difference 0xFFFFFFF9 is -7 as s32, so the timer is not yet due.
    if (timer->armed && static_cast<s32>(platform_get_systick() - timer->tick) >= 0) {
        timer->armed = 0;
        // Returns right after the timer fires, so the caller acts on it before any wait.
        timer->fn(timer->context);
        return;
    }
    // A pending connect raises the read event so the caller calls platform_network_recv, which
    // checks it. The one-tick delay lets virtual time advance between these checks.
    if (ctx->connect_pending || readable(ctx->socket)) {
        ctx->events |= NET_EVENT_READ;
        if (ctx->connect_pending) hlx_os_time_delay(1);
        return;
    }
    uint64_t deadline = hlx_sim::now_us() + uint64_t(max_ms) * 1000;
    if (timer->armed) {
        // Ticks left times 10,000 µs, at 100 ticks per second: 3 ticks left cap the wait at 30,000
        // µs.
        uint64_t due = hlx_sim::now_us() +
                       uint64_t(static_cast<u32>(timer->tick - platform_get_systick())) * 10'000;
        if (due < deadline) deadline = due;
    }
    int fds[1] = {ctx->socket};
    // With no socket the count is 0, so the wait only lets virtual time run to the deadline.
    if (wait_readable(fds, ctx->socket >= 0 ? 1 : 0, deadline)) ctx->events |= NET_EVENT_READ;
}

}  // namespace cloud_sim

extern "C" {

uint32_t platform_get_systick(void) { return xTaskGetTickCount(); }

int platform_network_init(network_context *context) {
    context->socket = -1;
    context->connect_pending = 0;
    return 0;
}

int platform_dns_query(const char *host, void (*done)(void *, const char *), void *context) {
    return hlx_dns_query(host, done, context);
}

// The socket is stored before connecting, so close_connection can release it when connect fails.
// Bad address text or a failed socket gives 1; any other failure gives errno, or 1 if errno is 0.
int platform_network_connect(network_context *context, const char *address_text, u16 port) {
    close_connection(context);
    ip_addr_t address;
    if (!ipaddr_aton(address_text, &address)) return 1;
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_STREAM, 0);
    if (s < 0) return 1;
    lwip_fcntl(s, LWIP_F_SETFL, LWIP_O_NONBLOCK);
    lwip_sockaddr_in to{};
    to.sin_len = sizeof to;
    to.sin_family = LWIP_AF_INET;
    to.sin_port = lwip_htons(port);
    to.sin_addr.s_addr = address.addr;
    context->socket = s;
    if (lwip_connect(s, reinterpret_cast<lwip_sockaddr *>(&to), sizeof to) == 0) return PLATFORM_CONNECT_DONE;
    if (errno == EINPROGRESS) {
        context->connect_pending = 1;
        return PLATFORM_CONNECT_PENDING;
    }
    int rc = errno ? errno : 1;
    close_connection(context);
    return rc;
}

int platform_network_recv(network_context *context, network_event *event) {
    // Cleared first, so a return with no event leaves the flags at 0.
    std::memset(event, 0, sizeof *event);
    if (context->socket < 0) return -1;
    if (context->connect_pending) {
        bool ok = false;
        if (!connect_finished(context->socket, &ok)) return -1;
        context->connect_pending = 0;
        if (ok) {
            event->flags = NETWORK_EVENT_CONNECTED;
        } else {
            // A failed connect returns 0 with no flags and the socket closed.
            close_connection(context);
        }
        return 0;
    }
    u8 *data = static_cast<u8 *>(mem_alloc_debug(kReadChunk));
    if (data == nullptr) return -1;
    int n = lwip_recv(context->socket, data, kReadChunk, LWIP_MSG_DONTWAIT);
    if (n > 0) {
        *event = network_event{NETWORK_EVENT_CONNECTED | NETWORK_EVENT_DATA, data, static_cast<u32>(n)};
        return 0;
    }
    mem_free_debug(data);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    // 0 bytes (the peer closed) or a hard error end the connection.
    close_connection(context);
    event->flags = NETWORK_EVENT_CLOSED;
    return 0;
}

void platform_network_rbuffree(network_context *, network_event *event) {
    mem_free_debug(event->data);
    event->data = nullptr;
    event->length = 0;
}

// The whole stream goes out, or nothing: a refusal leaves it queued whole,
// so it is never sent twice nor cut.
int platform_network_send(network_context *context, const byte_stream *stream) {
    if (context->socket < 0 || context->connect_pending || stream == nullptr) return 1;
    u32 sent = 0;
    while (sent < stream->length) {
        int n = lwip_send(context->socket, stream->data + sent, stream->length - sent, LWIP_MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<u32>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A refusal before any byte returns 1 with the stream unsent. Once part is out, the
            // loop waits a tick and retries so the rest follows.
            if (sent == 0) return 1;
            hlx_os_time_delay(1);
            continue;
        }
        if (sent == 0) return 1;
        break;  // the connection broke mid-message; its close event follows
    }
    // Starts the real-time grace period that wait_readable uses.
    cloud_sim::note_send();
    return 0;
}

// tick is the absolute systick value at which ostra_wait fires fn.
void network_timer_set(network_timer *timer, u32 tick, void *context, network_timer_fn fn) {
    timer->tick = tick;
    timer->context = context;
    timer->fn = fn;
    timer->armed = 1;
}

void network_timer_cancel(network_timer *timer) { timer->armed = 0; }

// Prints the label, then each byte as two lowercase hex digits, high nibble first.
void hex_base64_print(const char *label, const u8 *bytes, u32 count) {
    static const char digits[] = "0123456789abcdef";
    printf("%s", label);
    for (u32 i = 0; i < count; ++i) printf("%c%c", digits[bytes[i] >> 4], digits[bytes[i] & 15]);
    printf("\r\n");
}

}  // extern "C"
