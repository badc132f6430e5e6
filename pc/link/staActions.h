// Records and answer decoders of the action and status commands: joined and
// scanned networks, sockets, link status, version and model, MAC. The
// decoders are pure (no I/O) and bounded by the lengths they are given, so the
// same code serves the command client, its tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvix::link {

// One joined or scanned network. channel 0 means that no network is described.
struct NetworkRecord {
  unsigned char bssid[6];
  unsigned char reserved;  // 0
  unsigned char type;
  unsigned char channel;
  unsigned char encryption;
  char ssid[33];           // zero-terminated
  signed char signal;      // signal strength as the module reports it (dBm or percent)
};

constexpr int kMaxScanRecords = 50;
constexpr int kMaxSocketStatusRecords = 50;

// A socket to connect. protocol 1 is the datagram protocol; mode non-zero is
// a server (then `timeout` is its connection time-out and `host` is unused).
// After a successful connect `protocol` holds the socket number the module
// assigned.
struct SocketRecord {
  int protocol;
  int mode;
  char host[200];
  int timeout;
  int port;
  int localPort;
};

struct SocketStatusRecord {
  int socket;
  int status;
  char address[33];
  int values[3];  // the three trailing numbers, in the order of the answer
};

struct LinkStatusRecord {
  int status;
  char address[33];
  char mask[33];
  char gateway[33];
  char dns[33];
};

constexpr std::size_t kBinarySocketArguments = 216;

// --- Decoders -----------------------------------------------------------------
// Text form of one network: BSSID (12 hex digits; a longer field loses its
// first character, a quoted one its quotes), type, channel, encryption, SSID
// (quotes removed), signal strength, separated by ",". False when the line
// does not hold such a record; `record` is then zeroed.
bool DecodeNetworkText(std::string_view line, NetworkRecord& record);

// Binary form: 6 BSSID bytes, type, channel, encryption, SSID length, SSID,
// signal. `used` is the number of bytes the record took. False when the
// bytes end early.
bool DecodeNetworkBinary(std::string_view bytes, NetworkRecord& record, std::size_t& used);

// A scan answer's payload into at most `capacity` records (capped at 50).
// Text: one record per "\r\n"-ended line up to the empty line; binary: a
// count byte and that many binary records. Returns the number of networks;
// 0 when the first record describes none or cannot be decoded.
int DecodeScanPayload(std::string_view payload, bool binary, NetworkRecord* records, int capacity);

// The version text of a version answer's payload: text — the first field;
// binary — ten bytes formatted as "H1.00.00.0001,F1.03.00". Returns 0, or 1
// when the answer is too short or unusable.
int DecodeVersionPayload(std::string_view payload, bool binary, char* version, std::size_t capacity);

// The firmware part of a version text: between the first "," and the first
// "@" (or the end). Empty when there is no ",".
std::string FirmwarePart(std::string_view version);

// Model type of a firmware part (1-10; 255 is "not known yet", kept by callers).
int ModelTypeForFirmware(std::string_view firmware);

// Family code of a version text: 3 for firmware "F6.20.ab..."; else the first
// of "F" (1), "B" (2), "G" (3) from the second character on; 0 when none.
int FamilyCodeForVersion(std::string_view version);

constexpr int kModelUnknown = 255;

// Six MAC bytes from a MAC answer's payload (text: 12 hex digits in the first
// field; binary: the first six bytes). False for anything else and for the
// all-zero address, which no module has.
bool DecodeMacPayload(std::string_view payload, bool binary, unsigned char mac[6]);

// A dotted IPv4 address ("a.b.c.d", each 0-255, decimal digits only) to four
// bytes. False for anything else.
bool ParseIpv4(std::string_view text, unsigned char bytes[4]);

// Status lines of a socket status answer into at most `capacity` records
// (capped at 50). Returns the count.
int DecodeSocketStatusPayload(std::string_view payload, bool binary, SocketStatusRecord* records, int capacity);

// A link status answer: text — status then four addresses; binary — status
// byte then four 4-byte addresses. False when it cannot be decoded.
bool DecodeLinkStatusPayload(std::string_view payload, bool binary, LinkStatusRecord& record);

// Text of a network as the console shows it, e.g. "ACCF23000001,0,6,3,home,-56":
// the fields as decoded.
std::string FormatNetwork(const NetworkRecord& record);

}  // namespace torvix::link
