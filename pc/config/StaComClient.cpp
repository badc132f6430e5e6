#include "StaComClient.h"

#include <cstring>

#include "WirelessLink.h"
#include "staCom.h"

namespace torvix::config {
namespace {

using namespace torvix::link;

template <std::size_t N, std::size_t M>
void copyArray(char (&to)[N], const char (&from)[M]) {
  std::memset(to, 0, N);
  const std::size_t n = strnlen(from, M);
  std::memcpy(to, from, n < N ? n : N - 1);
}

// Runs one operation on a value converted from the record and, when it
// succeeds in a read, converts the answer back.
template <typename Value, typename Load, typename Store, typename Op>
int through(int mode, Load load, Store store, Op op) {
  Value v{};
  load(v);
  const int code = op(mode, &v);
  if (code == 0 && mode == 2) store(v);
  return code;
}

int intParam(staCom& com, int (staCom::*op)(int, int*), int mode, int& field) {
  int v = field;
  const int code = (com.*op)(mode, &v);
  if (code == 0 && mode == 2) field = v;
  return code;
}

template <std::size_t N>
int textParam(staCom& com, int (staCom::*op)(int, char*), int mode, char (&field)[N], std::size_t bufferSize) {
  char buffer[260] = {};
  std::memcpy(buffer, field, strnlen(field, N));
  buffer[bufferSize - 1] = '\0';
  const int code = (com.*op)(mode, buffer);
  if (code == 0 && mode == 2) copyText(field, N, buffer);
  return code;
}

}  // namespace

int StaComClient::param(Verb verb, bool ap, int mode, ModuleConfig& c, int force) {
  AdvanceConfig& a = c.m_advance;
  staCom& com = com_;
  switch (verb) {
    case Verb::SSID: return textParam(com, ap ? &staCom::staSetApSsid : &staCom::staSetSsid, mode, c.ssid, 33);
    case Verb::BSSID:
      return through<BssidValue>(
          mode, [&](BssidValue& v) { v.enabled = a.bssid.fixed; std::memcpy(v.mac, a.bssid.mac, 6); },
          [&](const BssidValue& v) { a.bssid.fixed = v.enabled; std::memcpy(a.bssid.mac, v.mac, 6); },
          [&](int m, BssidValue* v) { return com.staSetBssid(m, v); });
    case Verb::CHL:
      return through<ChannelValue>(
          mode, [&](ChannelValue& v) { v.enabled = a.channel.fixed; v.channel = a.channel.number; },
          [&](const ChannelValue& v) { a.channel.fixed = v.enabled; a.channel.number = v.channel; },
          [&](int m, ChannelValue* v) { return ap ? com.staSetApChl(m, v) : com.staSetChl(m, v); });
    case Verb::CHLL: return intParam(com, &staCom::staSetChll, mode, a.channelList);
    case Verb::ENCRY: return intParam(com, ap ? &staCom::staSetApEncry : &staCom::staSetEncry, mode, c.encry);
    case Verb::KEY:
      return through<KeyValue>(
          mode,
          [&](KeyValue& v) { v.format = c.KeyType.format; v.index = c.KeyType.KeyId; copyArray(v.key, c.KeyType.key); },
          [&](const KeyValue& v) { c.KeyType.format = v.format; c.KeyType.KeyId = v.index; copyArray(c.KeyType.key, v.key); },
          [&](int m, KeyValue* v) { return ap ? com.staSetApKey(m, v) : com.staSetKey(m, v); });
    case Verb::WPRT: return intParam(com, &staCom::staSetWprt, mode, a.netType);
    case Verb::WorkType: return intParam(com, &staCom::staSetWprt, mode, c.workType);
    case Verb::WBGR:
      return through<RateValue>(
          mode, [&](RateValue& v) { v.mode = a.rate.bgMode; v.rate = a.rate.maxRate; },
          [&](const RateValue& v) { a.rate.bgMode = v.mode; a.rate.maxRate = v.rate; },
          [&](int m, RateValue* v) { return com.staSetWbgr(m, v); });
    case Verb::NIP: {
      NetAddressSetting& n = c.netAddress;
      return through<NetAddressValue>(
          mode,
          [&](NetAddressValue& v) {
            v.mode = n.mode;
            copyArray(v.address, n.ip);
            copyArray(v.mask, n.mask);
            copyArray(v.gateway, n.gateway);
            copyArray(v.dns, n.dns);
          },
          [&](const NetAddressValue& v) {
            n.mode = v.mode;
            copyArray(n.ip, v.address);
            copyArray(n.mask, v.mask);
            copyArray(n.gateway, v.gateway);
            copyArray(n.dns, v.dns);
          },
          [&](int m, NetAddressValue* v) { return ap ? com.staSetApNip(m, v, force) : com.staSetNip(m, v, force); });
    }
    case Verb::UART:
      return through<UART_SQ>(
          mode,
          [&](UART_SQ& v) {
            v.baud = a.UartType.baud;
            v.ByteSize = a.UartType.ByteSize;
            v.stopBits = a.UartType.stopBits;
            v.parity = a.UartType.parity;
          },
          [&](const UART_SQ& v) {
            a.UartType.baud = v.baud;
            a.UartType.ByteSize = v.ByteSize;
            a.UartType.stopBits = v.stopBits;
            a.UartType.parity = v.parity;
          },
          [&](int m, UART_SQ* v) { return com.staSetUart(m, v); });
    case Verb::ATM: return intParam(com, &staCom::staSetAtm, mode, c.autoMode);
    case Verb::ATRM: {
      AutoLinkSetting& l = c.autoLink;
      return through<AutoLinkValue>(
          mode,
          [&](AutoLinkValue& v) {
            v.protocol = l.protocol;
            v.role = l.role;
            if (l.role != 0)
              v.timeout = autoLinkTimeout(l);
            else
              copyArray(v.host, l.host);
            v.port = l.port;
          },
          [&](const AutoLinkValue& v) {
            l.protocol = v.protocol;
            l.role = v.role;
            if (v.role != 0)
              setAutoLinkTimeout(l, v.timeout);
            else
              copyArray(l.host, v.host);
            l.port = v.port;
          },
          [&](int m, AutoLinkValue* v) { return com.staSetAtrm(m, v); });
    }
    case Verb::WATC: return intParam(com, &staCom::staSetWatc, mode, a.adhocAutoCreate);
    case Verb::ATPT: return intParam(com, &staCom::staSetAtpt, mode, a.framePeriod);
    case Verb::ATLT: return intParam(com, &staCom::staSetAtlt, mode, a.frameLength);
    case Verb::ESPC: return intParam(com, &staCom::staSetEspc, mode, a.escapeChar);
    case Verb::ESPT: return intParam(com, &staCom::staSetEspt, mode, a.escapeTime);
    case Verb::WEBS:
      return through<WebServerValue>(
          mode, [&](WebServerValue& v) { v.enabled = a.web.enable; v.port = a.web.port; },
          [&](const WebServerValue& v) { a.web.enable = v.enabled; a.web.port = v.port; },
          [&](int m, WebServerValue* v) { return com.staSetWebs(m, v); });
    case Verb::IOM: return intParam(com, &staCom::staSetIom, mode, a.gpio1Mode);
    case Verb::CMDM: return intParam(com, &staCom::staSetCmdm, mode, a.commandMode);
    case Verb::WARM: return intParam(com, &staCom::staSetWarm, mode, a.roaming);
    case Verb::WARC: return intParam(com, &staCom::staSetWarc, mode, a.retry);
    case Verb::PASS: return textParam(com, &staCom::staSetPass, mode, a.systemPassword, 7);
    case Verb::PPPUSER: return textParam(com, &staCom::staSetPppUser, mode, c.netAddress.pppUser, 33);
    case Verb::PPPPASS: return textParam(com, &staCom::staSetPppPass, mode, c.netAddress.pppPassword, 33);
    case Verb::IGMPIP:
      return through<MulticastValue>(
          mode,
          [&](MulticastValue& v) {
            v.enabled = a.multicast.enabled;
            copyArray(v.address, a.multicast.address);
            v.first = a.multicast.first;
            v.second = a.multicast.second;
          },
          [&](const MulticastValue& v) {
            a.multicast.enabled = v.enabled;
            copyArray(a.multicast.address, v.address);
            a.multicast.first = v.first;
            a.multicast.second = v.second;
          },
          [&](int m, MulticastValue* v) { return com.staSetIgmpIp(m, v); });
    case Verb::AODCFG:
      return through<AodvValue>(
          mode,
          [&](AodvValue& v) {
            v.gateway = a.aodv.gateway;
            v.gratuitous = a.aodv.gratuitous;
            v.destOnly = a.aodv.destOnly;
            v.rrepAck = a.aodv.rrepAck;
            v.signal = a.aodv.signal;
          },
          [&](const AodvValue& v) {
            a.aodv.gateway = v.gateway;
            a.aodv.gratuitous = v.gratuitous;
            a.aodv.destOnly = v.destOnly;
            a.aodv.rrepAck = v.rrepAck;
            a.aodv.signal = v.signal;
          },
          [&](int m, AodvValue* v) { return com.staSetAodCfg(m, v); });
    case Verb::BRDSSID: return intParam(com, &staCom::staSetBrdSsid, mode, a.ssidBroadcast);
    case Verb::DNS: return textParam(com, &staCom::staSetDns, mode, c.localDomainName, 33);
    case Verb::WPSM: return intParam(com, &staCom::staSetWpsm, mode, a.powerSave);
    case Verb::WREG: return intParam(com, &staCom::staSetWreg, mode, a.countryCode);
    case Verb::WWPS:
      return through<WpsValue>(
          mode, [&](WpsValue& v) { v.enabled = a.wps.mode; copyArray(v.pin, a.wps.pin); },
          [&](const WpsValue& v) { a.wps.mode = v.enabled; copyArray(a.wps.pin, v.pin); },
          [&](int m, WpsValue* v) { return com.staSetWwps(m, v); });
    case Verb::DDNS:
      return through<DdnsValue>(
          mode,
          [&](DdnsValue& v) {
            v.enabled = a.ddns.enable;
            copyArray(v.user, a.ddns.user);
            copyArray(v.password, a.ddns.password);
          },
          [&](const DdnsValue& v) {
            a.ddns.enable = v.enabled;
            copyArray(a.ddns.user, v.user);
            copyArray(a.ddns.password, v.password);
          },
          [&](int m, DdnsValue* v) { return com.staSetDdns(m, v); });
    case Verb::UPNP: return intParam(com, &staCom::staSetUpnp, mode, a.upnp);
    case Verb::DNAME: return textParam(com, &staCom::staSetDname, mode, a.deviceName, 33);
    case Verb::AOLM:
      return through<AlwaysOnlineValue>(
          mode,
          [&](AlwaysOnlineValue& v) {
            v.enabled = a.alwaysOnline.enable;
            copyArray(v.ssid, a.alwaysOnline.ssid);
            v.encrypt = a.alwaysOnline.encrypt;
            copyArray(v.key, a.alwaysOnline.key);
          },
          [&](const AlwaysOnlineValue& v) {
            a.alwaysOnline.enable = v.enabled;
            copyArray(a.alwaysOnline.ssid, v.ssid);
            a.alwaysOnline.encrypt = v.encrypt;
            copyArray(a.alwaysOnline.key, v.key);
          },
          [&](int m, AlwaysOnlineValue* v) { return com.staSetAolm(m, v); });
    case Verb::PORTM: return intParam(com, &staCom::staSetPortm, mode, a.portMode);
    case Verb::Count: break;
  }
  return 1;
}

int StaComClient::saveParams() { return com_.staSaveParams(); }
int StaComClient::factoryReset() { return com_.staFactoryReset(); }

namespace {
constexpr int kInvalidHandle = 203;
constexpr int kSendFailed = 204;
}  // namespace

int StaComClient::wlWorkEnable(int value) {
  if (com_.linkKind() != link::kLinkWireless) return 0;
  return window_ ? window_->open(value) : kInvalidHandle;
}

int StaComClient::wlWorkDisable() {
  if (com_.linkKind() != link::kLinkWireless) return 0;
  return window_ ? window_->close() : kInvalidHandle;
}

int StaComClient::restart() { return com_.staReset(); }

int StaComClient::queryVersion(std::string& version) {
  char text[link::kVersionCapacity] = {};
  const int code = com_.staQueryVersion(text);
  version = code == 0 ? text : "";
  return code;
}

int WirelessLinkWindow::open(int value) { return link_.staWlWorkEnable(value) ? 0 : kSendFailed; }
int WirelessLinkWindow::close() { return link_.staWlWorkDisable() ? 0 : kSendFailed; }

}  // namespace torvix::config
