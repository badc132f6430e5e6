// Values of the module parameters as the command client's parameter
// operations take and return them. Text values are zero-terminated; the array
// sizes are the longest value the client accepts plus the terminator.
#pragma once

#include <cstddef>

namespace torvix::link {

// Parameter operation modes.
enum ParamMode : int {
  kParamSet = 0,         // set the value in the module's working copy
  kParamSetAndSave = 1,  // set it and store it in the module's flash ("!" form)
  kParamQuery = 2,       // read the value back
};

// Command identifiers of the parameter verbs (the AT codec's verb table
// gives each its text and binary code).
enum ParamId : int {
  kIdSsid = 0x80, kIdBssid = 0x81, kIdChl = 0x82, kIdChll = 0x83, kIdEncry = 0x84, kIdKey = 0x85,
  kIdWprt = 0x86, kIdWbgr = 0x87, kIdNip = 0x88, kIdUart = 0x89, kIdAtm = 0x8A, kIdAtrm = 0x8B,
  kIdWatc = 0x8C, kIdAtpt = 0x8D, kIdAtlt = 0x8E, kIdEspc = 0x8F, kIdEspt = 0x90, kIdWebs = 0x91,
  kIdIom = 0x92, kIdCmdm = 0x93, kIdWarm = 0x94, kIdWarc = 0x95, kIdPass = 0x99, kIdPppUser = 0x9A,
  kIdPppPass = 0x9B, kIdIgmpIp = 0x9C, kIdAodCfg = 0x9D, kIdBrdSsid = 0x9E, kIdDns = 0x9F,
  kIdWpsm = 0xA0, kIdWreg = 0xA1, kIdWwps = 0xA2, kIdDdns = 0xA3, kIdUpnp = 0xA4, kIdDname = 0xA5,
  kIdAolm = 0xA6, kIdPortm = 0xA7,
  kIdUpdm = 0x40, kIdUpdp = 0x45, kIdApSsid = 0x46, kIdApChl = 0x47, kIdApEncry = 0x48,
  kIdApKey = 0x49, kIdApWbgr = 0x4A, kIdApNip = 0x4B,
};

// How a verb with one integer value travels: its text form and the bytes of
// its binary form (0: the verb has none).
enum class IntText { Decimal, Hex4Lower, Hex2Upper };
struct IntWire {
  int identifier;
  IntText text;
  int binaryBytes;  // 0, 1 or 2
};

// How a verb with one text value travels: the caller's buffer (terminator
// included), quotes in the text form, and the binary form.
enum class TextBinary { None, LengthPrefixed, Bare };
struct TextWire {
  int identifier;
  std::size_t capacity;
  bool quoted;
  TextBinary binary;
  unsigned timeoutMs;
};

// The verbs with one integer or one text value.
inline constexpr unsigned kDefaultTimeoutMs = 3000;

namespace wire {
inline constexpr unsigned kSsidTimeoutMs = 5000;
inline constexpr TextWire kSsid{kIdSsid, 33, true, TextBinary::LengthPrefixed, kSsidTimeoutMs};
inline constexpr TextWire kApSsid{kIdApSsid, 33, true, TextBinary::LengthPrefixed, kSsidTimeoutMs};
inline constexpr IntWire kChll{kIdChll, IntText::Hex4Lower, 0};
inline constexpr IntWire kEncry{kIdEncry, IntText::Decimal, 1};
inline constexpr IntWire kApEncry{kIdApEncry, IntText::Decimal, 1};
inline constexpr IntWire kWprt{kIdWprt, IntText::Decimal, 1};
inline constexpr IntWire kAtm{kIdAtm, IntText::Decimal, 1};
inline constexpr IntWire kWatc{kIdWatc, IntText::Decimal, 1};
inline constexpr IntWire kAtpt{kIdAtpt, IntText::Decimal, 0};
inline constexpr IntWire kAtlt{kIdAtlt, IntText::Decimal, 2};
inline constexpr IntWire kEspc{kIdEspc, IntText::Hex2Upper, 0};
inline constexpr IntWire kEspt{kIdEspt, IntText::Decimal, 0};
inline constexpr IntWire kIom{kIdIom, IntText::Decimal, 0};
inline constexpr IntWire kCmdm{kIdCmdm, IntText::Decimal, 0};
inline constexpr IntWire kWarm{kIdWarm, IntText::Decimal, 1};
inline constexpr IntWire kWarc{kIdWarc, IntText::Decimal, 0};
inline constexpr TextWire kPass{kIdPass, 7, true, TextBinary::Bare, kDefaultTimeoutMs};
inline constexpr IntWire kWpsm{kIdWpsm, IntText::Decimal, 1};
inline constexpr TextWire kPppUser{kIdPppUser, 33, true, TextBinary::None, kDefaultTimeoutMs};
inline constexpr TextWire kPppPass{kIdPppPass, 33, true, TextBinary::None, kDefaultTimeoutMs};
inline constexpr IntWire kBrdSsid{kIdBrdSsid, IntText::Decimal, 1};
inline constexpr TextWire kDns{kIdDns, 33, false, TextBinary::LengthPrefixed, kDefaultTimeoutMs};
inline constexpr IntWire kWreg{kIdWreg, IntText::Decimal, 2};
inline constexpr IntWire kUpnp{kIdUpnp, IntText::Decimal, 1};
inline constexpr TextWire kDname{kIdDname, 33, false, TextBinary::LengthPrefixed, kDefaultTimeoutMs};
inline constexpr IntWire kPortm{kIdPortm, IntText::Decimal, 1};
inline constexpr IntWire kUpdm{kIdUpdm, IntText::Decimal, 1};
inline constexpr IntWire kUpdp{kIdUpdp, IntText::Decimal, 1};
}  // namespace wire

struct BssidValue {
  int enabled;  // 1: join only this access point
  unsigned char mac[6];
};

struct ChannelValue {
  int enabled;  // 1: fixed channel
  int channel;
};

struct KeyValue {
  int format;  // 0 hexadecimal, 1 ASCII
  int index;   // WEP key index 1-4, else 0
  char key[68];
};

struct RateValue {  // WBGR: b/g mode and maximum rate
  int mode;
  int rate;
};

struct NetAddressValue {
  int mode;  // 0 DHCP, 1 static
  char address[33];
  char mask[33];
  char gateway[33];
  char dns[33];
};

// The module's UART settings: baud in bit/s and the data-bit, stop-bit and
// parity codes.
struct UART_SQ {
  int baud;
  int ByteSize;
  int stopBits;
  int parity;
};

struct AutoLinkValue {  // ATRM: the socket of the automatic work mode
  int protocol;
  int role;        // 0 client, otherwise server
  char host[256];  // client: peer host
  int timeout;     // server: connection time-out
  int port;
};

struct WebServerValue {
  int enabled;
  int port;
};

struct MulticastValue {  // IGMPIP, fields in the order of the verb's arguments
  int enabled;
  int mode;
  char address[36];
  int first;
  int second;
};

struct AodvValue {  // AODCFG
  int gateway;
  int gratuitous;
  int destOnly;
  int rrepAck;
  int signal;
};

struct WpsValue {  // WWPS
  int enabled;
  char pin[32];
};

struct DdnsValue {
  int enabled;
  char user[32];
  char password[32];
};

struct AlwaysOnlineValue {  // AOLM
  int enabled;
  char ssid[33];
  int encrypt;
  char key[9];
};

}  // namespace torvix::link
