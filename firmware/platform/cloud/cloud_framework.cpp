// The cloud connection framework on the host: the slot array, opening and
// closing its sockets, read records, the adapter's operations at set-up and
// teardown.
//
// Everything runs in the cloud task: received chunks are handed to the
// adapter's read_data_handler there. A released slot is closed at once, but
// its record is freed only at the cloud task's next turn: an adapter that
// tears the connection down inside its read handler still holds the slot
// through the read record until the handler returns.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cloud_internal.h"
#include "cloud_pace.h"
#include "cloud_sim.h"
#include "hlx_cloud.h"
#include "hlx_mem.h"
#include "sim.h"

#include "hlx_sockets.h"

namespace cloud_sim {
namespace {

constexpr u32 kReopenMs = 5000;
constexpr size_t kChunk = 1460;

cloud_socket_slot *g_slots[HLX_CLOUD_SLOT_COUNT];
cloud_socket_slot *g_released[HLX_CLOUD_SLOT_COUNT * 2];
int g_released_count;
unsigned g_default_handled;
u8 g_default_kind;
uint16_t g_port_map_device = 0;
uint16_t g_port_map_host = 0;

bool is_tcp(const cloud_socket_slot *slot) { return slot->kind != HLX_CLOUD_KIND_UDP; }

void free_slot(cloud_socket_slot *slot) {
    mem_free_debug(slot->address);
    mem_free_debug(slot);
}

void flush_released() {
    for (int i = 0; i < g_released_count; ++i) free_slot(g_released[i]);
    g_released_count = 0;
}

void close_slot(cloud_socket_slot *slot) {
    if (slot->descriptor >= 0) lwip_close(slot->descriptor);
    slot->descriptor = -1;
    if (slot->kind == HLX_CLOUD_KIND_PEMBA_TCP) cloud_set_server_state(0);
}

int open_udp(cloud_socket_slot *slot) {
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_DGRAM, 0);
    if (s < 0) return -1;
    uint16_t device_port = lwip_ntohs(slot->address->sin_port);
    lwip_sockaddr_in local{};
    local.sin_len = sizeof local;
    local.sin_family = LWIP_AF_INET;
    local.sin_port = lwip_htons(device_port == g_port_map_device ? g_port_map_host : device_port);
    if (lwip_bind(s, reinterpret_cast<lwip_sockaddr *>(&local), sizeof local) != 0) {
        lwip_close(s);
        return -1;
    }
    return s;
}

int open_tcp(cloud_socket_slot *slot) {
    int s = lwip_socket(LWIP_AF_INET, LWIP_SOCK_STREAM, 0);
    if (s < 0) return -1;
    if (lwip_connect(s, reinterpret_cast<lwip_sockaddr *>(slot->address), sizeof *slot->address) != 0) {
        lwip_close(s);
        return -1;
    }
    return s;
}

void dispatch(cloud_socket_slot *slot, const u8 *bytes, size_t n, const lwip_sockaddr_in &from) {
    cloud_read_data *read = static_cast<cloud_read_data *>(mem_alloc_debug(sizeof(cloud_read_data)));
    u8 *copy = static_cast<u8 *>(mem_alloc_debug(n + 1));
    if (read == nullptr || copy == nullptr) {
        mem_free_debug(read);
        mem_free_debug(copy);
        return;
    }
    std::memcpy(copy, bytes, n);
    copy[n] = 0;
    *read = cloud_read_data{slot, copy, static_cast<u16>(n), from};
    read_data_handler(read);
}

void reopen(void *slots);

// Serves one slot; returns false when the slot's connection ended.
bool serve_slot(cloud_socket_slot *slot) {
    u8 buffer[kChunk];
    for (;;) {
        lwip_sockaddr_in from{};
        lwip_socklen_t from_len = sizeof from;
        int n = lwip_recvfrom(slot->descriptor, buffer, sizeof buffer, LWIP_MSG_DONTWAIT,
                              reinterpret_cast<lwip_sockaddr *>(&from), &from_len);
        if (n > 0) {
            dispatch(slot, buffer, static_cast<size_t>(n), from);
            return true;  // the handler may have changed the slot array
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n == 0 && !is_tcp(slot)) return true;
        printf("cloud: connection of slot kind %u ended\r\n", slot->kind);
        close_slot(slot);
        return false;
    }
}

void service() {
    flush_released();
    for (int i = 0; i < HLX_CLOUD_SLOT_COUNT; ++i) {
        cloud_socket_slot *slot = g_slots[i];
        if (slot == nullptr || slot->descriptor < 0 || !readable(slot->descriptor)) continue;
        if (!serve_slot(slot)) {
            hlx_task_untimeout(HLX_CLOUD_TASK_QUEUE, reopen, g_slots);
            hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, kReopenMs, reopen, g_slots);
        }
    }
}

int collect(int *fds, int capacity) {
    int count = 0;
    for (cloud_socket_slot *slot : g_slots) {
        if (slot && slot->descriptor >= 0 && count < capacity) fds[count++] = slot->descriptor;
    }
    return count;
}

const SlotPoller kPoller{collect, service};

void start_heartbeat(cloud_socket_slot **slots) {
    hlx_task_untimeout(HLX_CLOUD_TASK_QUEUE, send_heartbeat_data, slots);
    hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, 0, send_heartbeat_data, slots);
}

// A lost or refused connection is opened again every 5 s; once it is open
// the adapter's heartbeat starts again.
void reopen(void *slots) {
    auto **array = static_cast<cloud_socket_slot **>(slots);
    if (get_sockets(array) != 0) {
        hlx_task_add_timeout(HLX_CLOUD_TASK_QUEUE, kReopenMs, reopen, slots);
        return;
    }
    start_heartbeat(array);
}

void set_up(void *arguments) {
    hlx_pembaclode_init(arguments);
    reopen(g_slots);
}

void set_up_again(void *) { set_up(nullptr); }

}  // namespace

void framework_reset() {
    std::memset(g_slots, 0, sizeof g_slots);
    g_released_count = 0;
    g_default_handled = 0;
    g_port_map_device = g_port_map_host = 0;
}

void map_local_port(uint16_t device_port, uint16_t host_port) {
    g_port_map_device = device_port;
    g_port_map_host = host_port;
}

uint16_t local_port(uint16_t device_port) { return device_port == g_port_map_device ? g_port_map_host : device_port; }

void start_framework(void *init_arg) {
    add_reset_hook(framework_reset);
    set_slot_poller(&kPoller);
    start_cloud_task();
    hlx_task_callback_with_block(HLX_CLOUD_TASK_QUEUE, set_up, init_arg, 0);
}

cloud_socket_slot **slots() {
    add_reset_hook(framework_reset);
    return g_slots;
}
unsigned default_handled() { return g_default_handled; }

}  // namespace cloud_sim

using namespace cloud_sim;

extern "C" {

int get_sockets(cloud_socket_slot **slots) {
    if (slots == nullptr) return -1;
    // The adapter first (re)creates the slots it knows of: a binding learnt
    // since the last set-up gives it a service slot.
    int rc = get_cloud_sockets(slots) == 0 ? 0 : -1;
    for (int i = 0; i < HLX_CLOUD_SLOT_COUNT; ++i) {
        cloud_socket_slot *slot = slots[i];
        if (slot == nullptr || slot->address == nullptr || slot->descriptor >= 0) continue;
        slot->descriptor = is_tcp(slot) ? open_tcp(slot) : open_udp(slot);
        if (slot->descriptor < 0) {
            rc = -1;
        } else if (slot->kind == HLX_CLOUD_KIND_PEMBA_TCP) {
            cloud_set_server_state(1);
        }
    }
    return rc;
}

int hlx_cloud_socket_sendto(cloud_socket_slot *slot, const void *bytes, u32 length, int flags,
                            const struct lwip_sockaddr_in *address, u32 address_length) {
    if (slot == nullptr || slot->descriptor < 0 || (bytes == nullptr && length > 0)) return -1;
    int n = lwip_sendto(slot->descriptor, bytes, length, flags, reinterpret_cast<const lwip_sockaddr *>(address),
                        address ? address_length : 0);
    if (n >= 0) note_send();
    return n;
}

int hlx_cloud_get_custom_sockets(cloud_socket_slot **, int) { return 0; }

void hlx_cloud_socket_data_handler(cloud_read_data *read) {
    // Chunks on slots of the framework's own kinds would be served here; the
    // host has none of its own, so it counts what it was handed.
    if (read == nullptr || read->slot == nullptr) return;
    g_default_handled++;
    g_default_kind = read->slot->kind;
}

void free_read_data(cloud_read_data *read) {
    if (read == nullptr) return;
    mem_free_debug(read->bytes);
    mem_free_debug(read);
}

void hlx_cloud_finish(int) {
    cloud_socket_slot *slot = g_slots[0];
    if (slot != nullptr) {
        close_slot(slot);
        g_slots[0] = nullptr;
        if (g_released_count < int(sizeof g_released / sizeof g_released[0])) {
            g_released[g_released_count++] = slot;
        }
    }
    hlx_pembacloud_finish();
}

void hlx_cloud_init(int) {
    // Set up from the cloud task's next turn, never from inside a handler.
    hlx_task_callback_with_block(HLX_CLOUD_TASK_QUEUE, set_up_again, nullptr, 0);
}

}  // extern "C"
