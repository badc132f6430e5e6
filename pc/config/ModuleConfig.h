// The parameter record every page, dialog, workflow step and profile file
// exchanges: one flat record holding every parameter of every model. A model
// leaves the fields it does not carry at zero. Texts are zero-terminated
// single-byte strings; integers are 32-bit signed.
#pragma once

#include <cstdint>

namespace torvix::config {

struct BssidSetting {
  int fixed;  // 1: join only this access point, 0: automatic
  unsigned char mac[6];
};

struct ChannelSetting {
  int fixed;  // 1: channel `number` (1-14), 0: automatic
  int number;
};

struct RateSetting {
  int bgMode;   // index into the BG-mode list
  int maxRate;  // index into the rate list of that mode
};

struct UartSetting {
  int baud;      // bit/s
  int ByteSize;  // data-bits list index
  int stopBits;  // 0 one, 2 two
  int parity;    // 0 none, 1 odd, 2 even
};

struct WebSetting {
  int enable;
  int port;
};

struct MulticastSetting {  // in the order of the verb's arguments
  int enabled;
  int extra;
  char address[33];
  int first;
  int second;
};

struct AodvSetting {
  int gateway;
  int gratuitous;
  int destOnly;
  int rrepAck;
  int signal;  // 0 off, otherwise -100 ... -1
};

struct WpsSetting {
  int mode;  // 0 push button, 1 PIN
  char pin[32];
};

struct AlwaysOnlineSetting {
  int enable;
  char ssid[33];
  int encrypt;
  char key[9];
};

struct DdnsSetting {
  int enable;
  char user[32];
  char password[32];
};

struct AdvanceConfig {
  BssidSetting bssid;
  ChannelSetting channel;
  int channelList;  // bit n set: channel n+1 allowed
  int netType;      // 0 infrastructure, 1 ad hoc (models without a work type)
  int adhocAutoCreate;
  RateSetting rate;
  UartSetting UartType;
  int framePeriod;  // ms
  int frameLength;  // bytes
  int escapeChar;   // one byte
  int escapeTime;   // ms
  WebSetting web;
  int gpio1Mode;
  int commandMode;
  int roaming;
  int retry;  // 0 never, 255 for ever, 1-254 that many
  char systemPassword[7];
  MulticastSetting multicast;
  AodvSetting aodv;
  int ssidBroadcast;
  int powerSave;
  WpsSetting wps;
  AlwaysOnlineSetting alwaysOnline;
  DdnsSetting ddns;
  int upnp;
  char deviceName[33];
  int countryCode;
  int portMode;  // 0 L-UART, 1 H-UART, 2 H-SPI
};

struct KeySetting {
  int format;  // 0 HEX, 1 ASCII
  int KeyId;   // 1-4 for WEP, else 0
  char key[65];
};

struct NetAddressSetting {
  int mode;  // 0 DHCP, 1 static; on the PPPoE model 0 automatic, 1 static, 2 PPPoE
  char ip[33];
  char mask[33];
  char gateway[33];
  char dns[33];
  char pppUser[33];
  char pppPassword[33];
};

struct AutoLinkSetting {
  int protocol;  // 0 TCP, 1 UDP
  int role;      // 0 client, 1 server
  char host[256];  // client: server address; server: the time-out as an int
  int port;
};

struct ModuleConfig {
  char ssid[33];
  int encry;
  KeySetting KeyType;
  NetAddressSetting netAddress;
  int autoMode;  // 0 automatic (transparent) work mode on, 1 off
  AutoLinkSetting autoLink;
  AdvanceConfig m_advance;
  int workType;  // 0 station, 1 ad hoc, 2 access point
  char localDomainName[32];
};

// "Unknown" marker of the four list-valued fields a page shows as empty.
inline constexpr int kUnknown = 255;

// All zero.
void clearConfig(ModuleConfig& config);
void clearAdvance(AdvanceConfig& advance);
// All zero except security mode, key format, address mode and auto-link
// role, which are kUnknown: what a page shows as empty controls.
void setUnknown(ModuleConfig& config);

// The server time-out lives in the first bytes of the host text.
int autoLinkTimeout(const AutoLinkSetting& link);
void setAutoLinkTimeout(AutoLinkSetting& link, int timeout);

// Copies `text` into a fixed field of `capacity` bytes, cutting it to
// capacity - 1 and zero-filling the rest (so records compare byte-wise).
void copyText(char* field, std::size_t capacity, const char* text);
template <std::size_t N>
void copyText(char (&field)[N], const char* text) {
  copyText(field, N, text);
}

}  // namespace torvix::config
