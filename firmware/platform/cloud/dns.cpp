// Name resolution on the host: a map of names to dotted addresses, unknown
// names, and silent names that never answer. Background resolutions finish
// one virtual millisecond later, in the task that polls them.
#define HLX_LWIP_COMPAT_SOCKETS 0
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cloud_sim.h"
#include "hlx_dns.h"
#include "sim.h"

namespace cloud_sim {
namespace {

// Address names resolve to their stored text, Unknown names fail, and Silent names never answer a
// background query.
enum class Kind { Address, Unknown, Silent };
struct Entry {
    Kind kind;
    std::string address;
};
struct Pending {
    hlx_dns_done_fn done;
    void *context;
    std::string address;  // empty: unknown
    uint64_t due_us;
};
std::map<std::string, Entry> g_names;
std::vector<Pending> g_pending;

// Parses dotted text with ipaddr_aton and writes *address only when it parses.
bool dotted(const char *text, u32 *address) {
    ip_addr_t a;
    if (!ipaddr_aton(text, &a)) return false;
    *address = a.addr;
    return true;
}

}  // namespace

// Mapping a name again replaces its earlier kind.
void dns_map(const std::string &name, const std::string &address) { g_names[name] = {Kind::Address, address}; }
void dns_unknown(const std::string &name) { g_names[name] = {Kind::Unknown, {}}; }
void dns_silent(const std::string &name) { g_names[name] = {Kind::Silent, {}}; }
void dns_reset() {
    g_names.clear();
    g_pending.clear();
}

}  // namespace cloud_sim

using namespace cloud_sim;

extern "C" {

// Resolves at once: dotted text resolves to itself; otherwise only an Address entry whose text
// parses succeeds, and unknown, silent or missing names give -1.
int HTTPWrapperGetHostByName(const char *host, u32 *address) {
    if (host == nullptr || address == nullptr) return -1;
    if (dotted(host, address)) return 0;
    auto it = g_names.find(host);
    if (it == g_names.end() || it->second.kind != Kind::Address) return -1;
    return dotted(it->second.address.c_str(), address) ? 0 : -1;
}

// A Silent name returns 0 without queuing, so done is never called. Unknown or missing names queue
// empty text, which hlx_dns_poll reports as nullptr.
int hlx_dns_query(const char *host, hlx_dns_done_fn done, void *context) {
    if (host == nullptr || done == nullptr) return -1;
    u32 address;
    std::string text;
    if (dotted(host, &address)) {
        text = host;
    } else {
        auto it = g_names.find(host);
        if (it != g_names.end() && it->second.kind == Kind::Silent) return 0;
        if (it != g_names.end() && it->second.kind == Kind::Address) text = it->second.address;
    }
    // Due one virtual millisecond (1000 µs) later.
    g_pending.push_back({done, context, text, hlx_sim::now_us() + 1000});
    return 0;
}

// The entry is copied and erased before done runs, so a callback that queries again only appends.
// i is not advanced after an erase, because the next entry shifts into i.
void hlx_dns_poll(void) {
    uint64_t now = hlx_sim::now_us();
    for (size_t i = 0; i < g_pending.size();) {
        if (g_pending[i].due_us > now) {
            ++i;
            continue;
        }
        Pending p = g_pending[i];
        g_pending.erase(g_pending.begin() + static_cast<long>(i));
        p.done(p.context, p.address.empty() ? nullptr : p.address.c_str());
    }
}

const u8 *wpa_supplicant_get_mac(void) { return hlx_netif_get_ethif()->hwaddr; }

}  // extern "C"
