// Values of the module parameters as the command client's parameter
// operations take and return them. Text values are zero-terminated; the array
// sizes are the longest value the client accepts plus the terminator.
#pragma once

namespace torvix::link {

// Parameter operation modes.
enum ParamMode : int {
  kParamSet = 0,         // set the value in the module's working copy
  kParamSetAndSave = 1,  // set it and store it in the module's flash ("!" form)
  kParamQuery = 2,       // read the value back
};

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
