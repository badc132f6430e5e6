/*
 * Keeps the SDK's single TCP connection in the global g_sd, opens it by walking an ordered
 * candidate list, and cuts the received byte stream into length-prefixed packets. A connect pass
 * starts at ip_index and moves it past each candidate it tries, so a later pass resumes after the
 * candidate last used; step_back moves it back by one, once per connection. run appends received
 * bytes to rec_buffer, and cut_packets hands each whole packet to the receiver and skips packets
 * larger than the buffer. Receive and send failures go through disconnect, which also empties the
 * stream state. init must run before connect, because it creates the socket and chooses the pushed
 * list.
 */
#include "qdv_sockdelegate.h"

#include <string.h>

#include "qdv_buffer.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_notify.h"
#include "qdv_records.h"
#include "qdv_servers.h"
#include "qdv_sys.h"

namespace {

// One address, port and connect timeout in seconds to try.
struct Candidate {
    const char *address;
    uint16_t port;
    uint32_t timeout_s;
};

struct Delegate {
    qdv_tcp_socket *sock;
    uint8_t open;
    int list; /* pushed list of the network type */
    qdv_packet_receiver receiver;
    uint32_t ip_index;  /* g_ip_index: where the next pass starts */
    uint32_t buffered;  /* bytes in rec_buffer */
    uint32_t discard;   /* bytes of an oversized packet still to skip */
    uint32_t tries;
    uint8_t stepped; /* the index stepped back on this connection */
};

Delegate g_sd;
uint8_t rec_buffer[QDV_RECV_BUF_SIZE];

// A negative list index means there is no pushed list, so only the built-in candidates remain.
const qdv_server_list *pushed_list()
{
    return g_sd.list >= 0 ? &g_account_info.lists[g_sd.list] : nullptr;
}

uint32_t pushed_count()
{
    const qdv_server_list *l = pushed_list();
    if (!l)
        return 0;
    // The count is clamped to the list's capacity, so a stored count larger than the entries array
    // never indexes past its end.
    const uint16_t cap = qdv_server_list_capacity(g_sd.list);
    return l->count < cap ? l->count : cap;
}

uint32_t builtin_list() { return g_hardwareInfo.server_list_index; }

// The index space holds the pushed entries first, then each built-in address once for each
// built-in port. Example: with 3 pushed entries and QDV_BUILTIN_PORTS of 2, index 6 gives i = 3,
// built-in address 1 and port slot 1.
bool candidate_at(uint32_t i, Candidate *c)
{
    // In test-server mode the test host is the only candidate, at index 0.
    if (g_hardwareInfo.test_server) {
        *c = Candidate{qdv_test_host(), QDV_TEST_HOST_PORT, QDV_BUILTIN_TIMEOUT_S};
        return i == 0;
    }
    const uint32_t pushed = pushed_count();
    if (i < pushed) {
        const qdv_server_entry &e = pushed_list()->entries[i];
        *c = Candidate{e.addr, (uint16_t)e.port, e.timeout_s};
        return true;
    }
    i -= pushed;
    const uint32_t address = i / QDV_BUILTIN_PORTS;
    if (address >= qdv_builtin_count(builtin_list()))
        return false;
    *c = Candidate{qdv_builtin_address(builtin_list(), address), qdv_builtin_port(i % QDV_BUILTIN_PORTS),
                   QDV_BUILTIN_TIMEOUT_S};
    return true;
}

void reset_stream()
{
    g_sd.buffered = 0;
    g_sd.discard = 0;
}

// tries keeps counting across passes until init clears it. On failure the socket is closed and the
// thread sleeps before the caller moves on to the next candidate.
bool try_candidate(const Candidate &c)
{
    ++g_sd.tries;
    int ret = qdv_tcp_connect(g_sd.sock, c.address, c.port, c.timeout_s * 1000u);
    qdv_log(QDV_LOG_INFO, "try connect[%s:%d] %d time(s) [ret:%d]", c.address, c.port, (int)g_sd.tries, ret);
    if (ret == 0)
        return true;
    qdv_tcp_disconnect(g_sd.sock);
    qdv_sleep(QDV_CONNECT_RETRY_SLEEP_MS);
    return false;
}

/* Drops the first n buffered bytes. */
void consume(uint32_t n)
{
    // n must not exceed buffered. The remaining bytes move to the front, so the next length word
    // always starts at rec_buffer[0].
    memmove(rec_buffer, rec_buffer + n, g_sd.buffered - n);
    g_sd.buffered -= n;
}

/* Skips what remains of an oversized packet from the buffered bytes. */
void skip_discarded()
{
    // Drops as much of the pending discard as is buffered now; any rest is dropped from later
    // reads.
    const uint32_t n = g_sd.discard < g_sd.buffered ? g_sd.discard : g_sd.buffered;
    consume(n);
    g_sd.discard -= n;
}

/* Hands every whole packet in the buffer to the receiver. */
void cut_packets()
{
    // The loop ends as soon as the receiver or an error closes the socket.
    while (g_sd.open) {
        skip_discarded();
        if (g_sd.discard || g_sd.buffered < 4)
            return;
        // The length counts its own four bytes, so a packet of need bytes takes rec_buffer[0] to
        // rec_buffer[need - 1].
        const uint32_t need = qdv_get_be32(rec_buffer);
        qdv_log(QDV_LOG_INFO, "tcp socket read, PacketNeedLen[%d] RealBufferLen[%d] tcp_read[%d]", (int)need,
                (int)g_sd.buffered, (int)g_sd.buffered);
        if (need < QDV_TCP_MIN_SIZE || need > QDV_TCP_MAX_SIZE) {
            /* A length below its own word would never advance the stream. */
            qdv_log(QDV_LOG_ERROR, "tcp len[%d]>MAX_SIZE[%d],so disconnect", (int)need, QDV_TCP_MAX_SIZE);
            qdv_sockdelegate_disconnect();
            return;
        }
        // A packet longer than the buffer but within QDV_TCP_MAX_SIZE cannot be held. Example:
        // need 1500 sets discard to 1500, and skip_discarded then drops those bytes, length word
        // included, over as many reads as that takes.
        if (need > QDV_RECV_BUF_SIZE) {
            qdv_log(QDV_LOG_WARN, "tcp BufLen[%d] NeedLen[%d]>normalSize[%d], so discard", (int)g_sd.buffered,
                    (int)need, QDV_RECV_BUF_SIZE);
            g_sd.discard = need;
            continue;
        }
        // Only part of the packet is here; run reads more.
        if (g_sd.buffered < need)
            return;
        qdv_log(QDV_LOG_INFO, "tcp,on recv_packet len[%d]", (int)need);
        /* The receiver works on a copy: it may send, and a send failure
         * resets the stream under it. */
        static uint8_t packet[QDV_RECV_BUF_SIZE];
        memcpy(packet, rec_buffer, need);
        consume(need);
        if (g_sd.receiver)
            g_sd.receiver(packet, need);
    }
}

} // namespace

extern "C" {

int qdv_sockdelegate_init(uint32_t net_type, qdv_packet_receiver receiver)
{
    // Only network types 1 and 2 have a pushed list.
    if (net_type != 1 && net_type != 2) {
        qdv_log(QDV_LOG_ERROR, "invalid dwNetType:[%d]", (int)net_type);
        return 0;
    }
    // The socket is created once and reused by later init calls.
    if (!g_sd.sock)
        g_sd.sock = qdv_tcp_socket_create();
    if (!g_sd.sock)
        return 0;
    g_sd.open = 0;
    g_sd.list = net_type == 1 ? QDV_LIST_NET_TYPE1 : QDV_LIST_NET_TYPE2;
    g_sd.receiver = receiver;
    g_sd.ip_index = 0;
    g_sd.tries = 0;
    reset_stream();
    return 1;
}

int qdv_sockdelegate_connect(void)
{
    if (g_sd.open) {
        qdv_log(QDV_LOG_WARN, "socket is not close, close it");
        qdv_sockdelegate_disconnect();
    }
    const uint32_t count = qdv_sockdelegate_candidate_count();
    // A saved index past the end, for example after the list shrank, restarts the pass at the
    // first candidate.
    if (g_sd.ip_index >= count)
        g_sd.ip_index = 0;
    Candidate c;
    // The index is advanced before the attempt, so a success leaves it one past the working
    // candidate; step_back can later return it there.
    while (g_sd.ip_index < count && candidate_at(g_sd.ip_index, &c)) {
        ++g_sd.ip_index;
        if (try_candidate(c)) {
            reset_stream();
            g_sd.open = 1;
            g_sd.stepped = 0;
            qdv_log(QDV_LOG_INFO, "socket connect suc");
            qdv_event_notify(QDV_EVENT_CONNECTED);
            return 0;
        }
    }
    qdv_log(QDV_LOG_ERROR, "socket connect fail");
    // After a pass that tried every candidate, ip_index equals count, so the next pass wraps to
    // index 0.
    qdv_internal_on_error(QDV_APP_ERROR_CONNECT);
    return -1;
}

int qdv_sockdelegate_run(void)
{
    if (!g_sd.open)
        return 0;
    // Appends after the bytes kept from earlier reads, waiting at most QDV_RECV_WAIT_MS.
    int n = qdv_tcp_recv(g_sd.sock, rec_buffer + g_sd.buffered, QDV_RECV_BUF_SIZE - g_sd.buffered, QDV_RECV_WAIT_MS);
    if (n < 0) {
        qdv_log(QDV_LOG_ERROR, "sys_tcp_recv fail ret[%d]", n);
        qdv_sockdelegate_disconnect();
        return 1;
    }
    // Nothing arrived within the wait.
    if (n == 0)
        return 0;
    g_sd.buffered += (uint32_t)n;
    cut_packets();
    return 1;
}

int qdv_sockdelegate_send(const uint8_t *data, uint32_t len)
{
    if (!g_sd.open)
        return -1;
    int ret = qdv_tcp_send(g_sd.sock, data, len, QDV_SEND_TIMEOUT_MS);
    // A partial send counts as a failure and closes the connection.
    if (ret != (int)len) {
        qdv_log(QDV_LOG_ERROR, "tcp_send fail ret[%d]", ret);
        qdv_sockdelegate_disconnect();
        return -1;
    }
    return ret;
}

void qdv_sockdelegate_disconnect(void)
{
    // The closed event is sent only for a connection that was open, so repeated disconnects send
    // it once.
    const bool was_open = g_sd.open;
    if (g_sd.sock)
        qdv_tcp_disconnect(g_sd.sock);
    g_sd.open = 0;
    /* Bytes of the old connection must not prefix the next one's stream. */
    reset_stream();
    if (!was_open)
        return;
    qdv_event_notify(QDV_EVENT_SOCKET_CLOSED);
    qdv_log(QDV_LOG_INFO, "socket disconnected & notify");
}

int qdv_sockdelegate_is_open(void) { return g_sd.open; }

// Zeroing drops the socket handle too, so the next init creates a new socket; the receiver becomes
// null and list becomes 0.
void qdv_sockdelegate_forget_platform(void) { memset(&g_sd, 0, sizeof g_sd); }

void qdv_sockdelegate_step_back(void)
{
    /* Once per connection: a second login on the same connection must not
     * move the start of the next pass further back. */
    if (g_sd.stepped)
        return;
    g_sd.stepped = 1;
    // At index 0 there is nothing to step back to.
    if (g_sd.ip_index > 0)
        --g_sd.ip_index;
}

uint32_t qdv_sockdelegate_candidate_count(void)
{
    if (g_hardwareInfo.test_server)
        return 1;
    // Must match candidate_at's index space: the pushed entries, plus each built-in address once
    // for each port.
    return pushed_count() + qdv_builtin_count(builtin_list()) * QDV_BUILTIN_PORTS;
}

uint32_t qdv_sockdelegate_saved_index(void) { return g_sd.ip_index; }

void qdv_sockdelegate_handle_notify(int event)
{
    // An offline event closes the socket only when offline_handling is 2.
    if (event == QDV_EVENT_DISCONNECT || (event == QDV_EVENT_OFFLINE && g_hardwareInfo.offline_handling == 2))
        qdv_sockdelegate_disconnect();
}

}
