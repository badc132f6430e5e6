// Messages between the air and its members (module processes, outside
// peers): one message per datagram of a Unix SOCK_SEQPACKET socket, the
// first byte its type, integers little-endian. tools/air/README.md describes
// them; tools/air/airpeer.py speaks the same messages from Python.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace air {

using Mac = std::array<uint8_t, 6>;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kVersion = 1;
constexpr size_t kMaxName = 32;
constexpr size_t kMaxAddrs = 4;
constexpr size_t kMaxFrame = 8192;   // longest 802.11 frame the air carries
constexpr size_t kMaxText = 256;
constexpr uint64_t kNever = UINT64_MAX;  // "nothing scheduled"

enum class Type : uint8_t {
    // member -> air
    Hello = 0x01,   // version, channel, addresses, name
    Tx = 0x02,      // a frame on the air at the member's time
    Sync = 0x03,    // done up to the grant; next activity, channel, addresses
    Bye = 0x04,     // leaves the air
    // air -> member
    Welcome = 0x81, // joined; the run's start time
    Outcome = 0x82, // whether the addressee of a unicast Tx heard it
    Frame = 0x83,   // a frame heard by the member
    Grant = 0x84,   // the member may run up to this time
    End = 0x85,     // the run is over
    Refused = 0x86, // the air refuses the member (text says why)
};

// Flags of a Tx.
constexpr uint8_t kTxWantOutcome = 0x01;

struct Message {
    Type type = Type::Bye;
    uint8_t version = kVersion;  // Hello
    uint64_t time_us = 0;        // Tx, Frame, Grant, Welcome; Sync: next activity (kNever: none)
    uint8_t channel = 0;         // Hello, Tx, Sync, Frame (0: not tuned)
    uint8_t rate_code = 0;       // Tx, Frame: legacy rates in 500 kb/s units, 0x80 | MCS for HT
    uint8_t flags = 0;           // Tx
    int8_t rssi_dbm = 0;         // Frame
    bool acked = false;          // Outcome
    std::string name;            // Hello: the member; Frame: the sender
    std::vector<Mac> addrs;      // Hello, Sync: addresses the member answers to
    Bytes frame;                 // Tx, Frame: 802.11 header and body, no FCS
    std::string text;            // Refused
};

struct DecodeResult {
    std::optional<Message> message;
    std::string error;  // why the bytes are not a message (message empty)
};

// Reads one datagram. Any length and content is accepted as input; bytes
// that are not a complete, well-formed message give an error.
DecodeResult decode(const uint8_t *data, size_t len);
// The datagram of a message (fields that do not belong to its type are
// ignored; over-long names, lists, frames and texts are cut to their limits).
Bytes encode(const Message &m);

const char *type_name(Type t);

}  // namespace air
