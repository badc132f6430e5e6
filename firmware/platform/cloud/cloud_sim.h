// Test-facing control of the host's cloud connection framework, name
// resolution and the Ostra connection's network layer. Firmware code never
// includes this header.
#pragma once

#include <cstdint>
#include <string>

struct network_context;
struct network_timer;
struct cloud_socket_slot;

namespace cloud_sim {

// Clears the framework, the task queue, the name map and the pacing; call
// after hlx_sim::reset().
void reset();

// Name resolution: a name maps to a dotted address, is unknown (resolution
// fails), or is silent (never answers). Dotted text resolves to itself.
void dns_map(const std::string &name, const std::string &address);
void dns_unknown(const std::string &name);
void dns_silent(const std::string &name);

// Real-time grace: after bytes were sent on a live connection, the virtual
// clock waits up to this many real milliseconds for the peer before it jumps
// to the next time-out, so a slow peer process is never mistaken for a silent
// one. 0 turns it off.
void set_grace_ms(unsigned real_ms);

// UDP endpoints bound by the framework: the device port (e.g. 80) is bound on
// this loopback port instead; local_port tells where a device port is bound.
void map_local_port(uint16_t device_port, uint16_t host_port);
uint16_t local_port(uint16_t device_port);

// Starts the cloud task (priority on the hlx_os scale) that runs task queue 1
// and the framework's sockets; start_framework then initialises the linked
// adapter with init_arg and sets the connection up in that task.
void start_cloud_task(unsigned prio = 20);
void start_framework(void *init_arg);
// Slots of the framework's array (for tests), chunks the default handler saw.
::cloud_socket_slot **slots();
unsigned default_handled();
unsigned server_state_changes();

// One wait of an Ostra connector task: delivers name resolutions and a due
// connection timer, sets the context's read event when data waits, and
// otherwise lets up to max_ms of virtual time pass.
void ostra_wait(network_context *context, network_timer *timer, unsigned max_ms);

}  // namespace cloud_sim
