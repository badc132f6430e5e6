/*
 * Lists station interfaces and triggers scans through the kernel's nl80211 generic-netlink family
 * using libnl. openNl80211Backend connects a socket and resolves the family id that every request
 * then carries. listInterfaces dumps the interfaces, then dumps each one's scan results to find
 * the BSS it is associated with; requestScan sends a scan trigger whose SSID list holds the
 * record. Replies reach onInterface and onScanEntry through a callback that sendAndWait installs
 * for one request only.
 */
#include "Nl80211Backend.h"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace torvix::smartcfg {

namespace {

struct SocketDeleter {
  void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;

struct MessageDeleter {
  void operator()(nl_msg* message) const { nlmsg_free(message); }
};
using Message = std::unique_ptr<nl_msg, MessageDeleter>;

// The generic-netlink header sits in the netlink message's payload, and the attributes follow it.
genlmsghdr* headerOf(nl_msg* message) { return static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message))); }

// Collects station interfaces from an NL80211_CMD_GET_INTERFACE dump.
int onInterface(nl_msg* message, void* arg) {
  auto* interfaces = static_cast<std::vector<WifiInterface>*>(arg);
  nlattr* attrs[NL80211_ATTR_MAX + 1];
  genlmsghdr* header = headerOf(message);
  if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr) < 0) {
    return NL_SKIP;
  }
  if (!attrs[NL80211_ATTR_IFINDEX] || !attrs[NL80211_ATTR_IFNAME]) return NL_SKIP;
  // Interfaces with no type attribute are kept; any type other than station is skipped.
  if (attrs[NL80211_ATTR_IFTYPE] && nla_get_u32(attrs[NL80211_ATTR_IFTYPE]) != NL80211_IFTYPE_STATION) return NL_SKIP;
  WifiInterface interface;
  interface.name = nla_get_string(attrs[NL80211_ATTR_IFNAME]);
  // The handle holds the interface index as decimal text, which indexOf parses back.
  interface.handle = std::to_string(nla_get_u32(attrs[NL80211_ATTR_IFINDEX]));
  if (attrs[NL80211_ATTR_SSID]) {
    interface.ssid.assign(static_cast<const char*>(nla_data(attrs[NL80211_ATTR_SSID])),
                          static_cast<std::size_t>(nla_len(attrs[NL80211_ATTR_SSID])));
  }
  interfaces->push_back(std::move(interface));
  // NL_SKIP ends the handling of this message only; the dump goes on to the next interface.
  return NL_SKIP;
}

// Finds the associated BSS in an NL80211_CMD_GET_SCAN dump.
int onScanEntry(nl_msg* message, void* arg) {
  auto* interface = static_cast<WifiInterface*>(arg);
  nlattr* attrs[NL80211_ATTR_MAX + 1];
  genlmsghdr* header = headerOf(message);
  if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr) < 0 ||
      !attrs[NL80211_ATTR_BSS]) {
    return NL_SKIP;
  }
  nlattr* bss[NL80211_BSS_MAX + 1];
  if (nla_parse_nested(bss, NL80211_BSS_MAX, attrs[NL80211_ATTR_BSS], nullptr) < 0) return NL_SKIP;
  // Only entries with a status and a 6-byte BSSID can name the access point; associated and
  // IBSS-joined count as connected, and any other status is skipped.
  if (!bss[NL80211_BSS_STATUS] || !bss[NL80211_BSS_BSSID] || nla_len(bss[NL80211_BSS_BSSID]) != 6) return NL_SKIP;
  const std::uint32_t status = nla_get_u32(bss[NL80211_BSS_STATUS]);
  if (status != NL80211_BSS_STATUS_ASSOCIATED && status != NL80211_BSS_STATUS_IBSS_JOINED) return NL_SKIP;
  std::memcpy(interface->bssid.data(), nla_data(bss[NL80211_BSS_BSSID]), 6);
  interface->connected = true;
  return NL_SKIP;
}

class Nl80211Backend : public WifiBackend {
 public:
  Nl80211Backend(Socket socket, int family) : socket_(std::move(socket)), family_(family) {}

  std::string name() const override { return "nl80211"; }

  bool listInterfaces(std::vector<WifiInterface>& interfaces, std::string& error) override {
    interfaces.clear();
    if (!dump(NL80211_CMD_GET_INTERFACE, 0, onInterface, &interfaces, error)) return false;
    for (WifiInterface& interface : interfaces) {
      std::string ignored;  // an interface without a scan list is simply not connected
      dump(NL80211_CMD_GET_SCAN, indexOf(interface), onScanEntry, &interface, ignored);
    }
    return true;
  }

  bool requestScan(const WifiInterface& interface, const ProbeRecord& record, std::string& error) override {
    Message message(buildTriggerScan(family_, indexOf(interface), record));
    if (!message) {
      error = "cannot build the scan request";
      return false;
    }
    return sendAndWait(message.get(), nullptr, nullptr, error);
  }

 private:
  static int indexOf(const WifiInterface& interface) {
    int index = 0;
    // A handle that does not parse leaves 0, which dump treats as no interface filter.
    std::from_chars(interface.handle.data(), interface.handle.data() + interface.handle.size(), index);
    return index;
  }

  bool dump(std::uint8_t command, int interfaceIndex, nl_recvmsg_msg_cb_t handler, void* arg, std::string& error) {
    Message message(nlmsg_alloc());
    // NLM_F_DUMP asks for every matching object; the interface index is added only when positive.
    if (!message || !genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, NLM_F_DUMP, command, 0) ||
        (interfaceIndex > 0 && nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, interfaceIndex) < 0)) {
      error = "cannot build the nl80211 request";
      return false;
    }
    return sendAndWait(message.get(), handler, arg, error);
  }

  bool sendAndWait(nl_msg* message, nl_recvmsg_msg_cb_t handler, void* arg, std::string& error) {
    // The handler's arg points at a local of the caller, so the default is restored afterwards and
    // no later reply reaches a stale pointer.
    if (handler) nl_socket_modify_cb(socket_.get(), NL_CB_VALID, NL_CB_CUSTOM, handler, arg);
    int r = nl_send_auto(socket_.get(), message);
    // Waits for the kernel's answer; a dump's replies pass through the installed handler on the
    // way, and an error reply comes back as a negative result.
    if (r >= 0) r = nl_wait_for_ack(socket_.get());
    if (handler) nl_socket_modify_cb(socket_.get(), NL_CB_VALID, NL_CB_DEFAULT, nullptr, nullptr);
    if (r < 0) {
      error = std::string("nl80211: ") + nl_geterror(r);
      return false;
    }
    return true;
  }

  Socket socket_;
  int family_;
};

}  // namespace

nl_msg* buildTriggerScan(int familyId, int interfaceIndex, const ProbeRecord& record) {
  // The unique_ptr frees the message on every early return; release hands it to the caller only
  // once it is complete.
  Message message(nlmsg_alloc());
  if (!message || !genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, familyId, 0, 0, NL80211_CMD_TRIGGER_SCAN, 0) ||
      nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, static_cast<std::uint32_t>(interfaceIndex)) < 0) {
    return nullptr;
  }
  nlattr* ssids = nla_nest_start(message.get(), NL80211_ATTR_SCAN_SSIDS);
  // The SSID list is a nest of numbered entries; its one entry, numbered 1, carries the record's
  // first length bytes.
  if (!ssids || nla_put(message.get(), 1, static_cast<int>(record.length), record.ssid.data()) < 0) return nullptr;
  nla_nest_end(message.get(), ssids);
  return message.release();
}

std::unique_ptr<WifiBackend> openNl80211Backend(std::string& error) {
  Socket socket(nl_socket_alloc());
  if (!socket) {
    error = "nl80211: cannot allocate a netlink socket";
    return nullptr;
  }
  int r = genl_connect(socket.get());
  // Resolving runs only after connecting succeeded, and the error text names whichever step failed
  // first.
  const int family = r < 0 ? r : genl_ctrl_resolve(socket.get(), "nl80211");
  if (r < 0 || family < 0) {
    error = std::string("nl80211 not available: ") + nl_geterror(r < 0 ? r : family);
    return nullptr;
  }
  return std::make_unique<Nl80211Backend>(std::move(socket), family);
}

}  // namespace torvix::smartcfg
