// The parameter operation table shared by the client tests of every link:
// each operation with its set argument, a query answer and the value decoded
// from it.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "staCom.h"

namespace param_cases {

using namespace torvix::link;

// Formats the first six bytes as twelve uppercase hex digits with no separators. The 13-byte
// buffer holds exactly those digits plus the terminator. For example {0xAC, 0xCF, 0x23, 0, 0, 2}
// becomes "ACCF23000002", which is how the BSSID row shows a queried address. The caller must pass
// at least six readable bytes.
std::string hexMac(const unsigned char* m) {
  char b[13];
  std::snprintf(b, sizeof b, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// One parameter operation: runs it in a mode on a fixed sample value and, for
// a query, shows the decoded value as "field,field,...".
using Runner = std::function<int(staCom&, int mode, std::string& shown)>;

// Copies the sample into a fresh local on every call, so a query that overwrites the value never
// changes the sample seen by later runs. In query mode the operation fills the local and `show`
// turns it into the shown text; in every mode the operation's return code is passed through
// unchanged.
template <class V>
Runner record(int (staCom::*op)(int, V*), V sample, std::function<std::string(const V&)> show) {
  return [=](staCom& c, int mode, std::string& shown) {
    V v = sample;
    const int r = (c.*op)(mode, &v);
    if (mode == kParamQuery) shown = show(v);
    return r;
  };
}

// Shows the decoded int in decimal. The CHLL row therefore expects the hex answer "07ff" to be
// shown as 2047, and the ESPC row expects "1b" to be shown as 27.
Runner integer(int (staCom::*op)(int, int*), int sample) {
  return record<int>(op, sample, [](const int& v) { return std::to_string(v); });
}

// N is the buffer capacity including the terminator, because the operation gets only the array
// pointer. A sample longer than N-1 characters is cut. PASS uses 7, so "123456" fits exactly.
template <std::size_t N>
Runner text(int (staCom::*op)(int, char*), const char* sample) {
  return [=](staCom& c, int mode, std::string& shown) {
    // Zero-filling the array together with copying at most N-1 characters keeps the last byte a
    // terminator for any sample.
    char v[N] = {};
    std::strncpy(v, sample, N - 1);
    const int r = (c.*op)(mode, v);
    if (mode == kParamQuery) shown = v;
    return r;
  };
}

// Joins the stored fields with commas and no quotes. The NIP row expects the quoted addresses in
// its answer to be shown bare.
std::string showNip(const NetAddressValue& v) {
  return std::to_string(v.mode) + "," + v.address + "," + v.mask + "," + v.gateway + "," + v.dns;
}
std::string showKey(const KeyValue& v) { return std::to_string(v.format) + "," + std::to_string(v.index) + "," + v.key; }
std::string showChannel(const ChannelValue& v) { return std::to_string(v.enabled) + "," + std::to_string(v.channel); }
std::string showRate(const RateValue& v) { return std::to_string(v.mode) + "," + std::to_string(v.rate); }
// The third field depends on role: a nonzero role shows the timeout and role 0 shows the host. For
// example, the answer "1,1,120,9000" has role 1, so it is shown as "1,1,120,9000" with 120 as the
// timeout.
std::string showAtrm(const AutoLinkValue& v) {
  return std::to_string(v.protocol) + "," + std::to_string(v.role) + "," +
         (v.role ? std::to_string(v.timeout) : std::string(v.host)) + "," + std::to_string(v.port);
}

struct ParamCase {
  // The parameter's name as the table keys it, including a leading '&' where one is given.
  const char* verb;
  Runner run;
  const char* setArguments;   // the text argument of mode 0
  const char* queryAnswer;    // payload the module answers to the query
  const char* shown;          // the decoded value
};

// Same as record but for operations with a third int argument, which is always passed as 0 here.
Runner address(int (staCom::*op)(int, NetAddressValue*, int), NetAddressValue sample) {
  return [=](staCom& c, int mode, std::string& shown) {
    NetAddressValue v = sample;
    const int r = (c.*op)(mode, &v, 0);
    if (mode == kParamQuery) shown = showNip(v);
    return r;
  };
}

// Mode 1 with all four addresses set. The NIP row expects each address quoted in the set text.
const NetAddressValue kStatic{1, "192.168.1.5", "255.255.255.0", "192.168.1.1", "8.8.8.8"};

// Builds a new vector on every call. Several rows pin down decoding rules. A quoted answer may
// hold commas ("ab,c" shown as ab,c). An unquoted answer is taken as is (APSSID). A disabled value
// is set as just "0" and a short answer like "0" is shown with the remaining fields zeroed or
// empty (APCHL, WEBS, WWPS, IGMPIP). Hex integers are set in hex (0x1fff as "1fff", 0x2B as "2B").
std::vector<ParamCase> paramCases() {
  return {
      {"SSID", text<33>(&staCom::staSetSsid, "home net"), "\"home net\"", "\"ab,c\"", "ab,c"},
      {"APSSID", text<33>(&staCom::staSetApSsid, "ap1"), "\"ap1\"", "ap-2", "ap-2"},
      {"BSSID", record<BssidValue>(&staCom::staSetBssid, {1, {0xAC, 0xCF, 0x23, 0, 0, 1}},
                                   [](const BssidValue& v) { return std::to_string(v.enabled) + "," + hexMac(v.mac); }),
       "1,accf23000001", "1,ACCF23000002", "1,ACCF23000002"},
      {"CHL", record<ChannelValue>(&staCom::staSetChl, {1, 6}, showChannel), "1,6", "1,11", "1,11"},
      {"APCHL", record<ChannelValue>(&staCom::staSetApChl, {0, 9}, showChannel), "0", "0", "0,0"},
      {"CHLL", integer(&staCom::staSetChll, 0x1fff), "1fff", "07ff", "2047"},
      {"ENCRY", integer(&staCom::staSetEncry, 3), "3", "6", "6"},
      {"APENCRY", integer(&staCom::staSetApEncry, 0), "0", "2", "2"},
      {"KEY", record<KeyValue>(&staCom::staSetKey, {1, 0, "pa,ss"}, showKey), "1,0,\"pa,ss\"", "0,1,\"abc,d\"", "0,1,abc,d"},
      {"APKEY", record<KeyValue>(&staCom::staSetApKey, {0, 2, "12345"}, showKey), "0,2,\"12345\"", "1,0,\"k\"", "1,0,k"},
      {"WPRT", integer(&staCom::staSetWprt, 2), "2", "1", "1"},
      {"WBGR", record<RateValue>(&staCom::staSetWbgr, {1, 7}, showRate), "1,7", "0,11", "0,11"},
      {"APWBGR", record<RateValue>(&staCom::staSetApWbgr, {0, 3}, showRate), "0,3", "1,2", "1,2"},
      {"NIP", address(&staCom::staSetNip, kStatic),
       "1,\"192.168.1.5\",\"255.255.255.0\",\"192.168.1.1\",\"8.8.8.8\"",
       "0,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"", "0,10.0.0.2,255.0.0.0,10.0.0.1,10.0.0.1"},
      {"APNIP", address(&staCom::staSetApNip, {0, "1.2.3.4", "", "", ""}), "0",
       "1,192.168.4.1,255.255.255.0,192.168.4.1,0.0.0.0", "1,192.168.4.1,255.255.255.0,192.168.4.1,0.0.0.0"},
      {"UART", record<UART_SQ>(&staCom::staSetUart, {115200, 0, 0, 0},
                               [](const UART_SQ& v) {
                                 // The four fields are shown in struct order, baud first.
                                 return std::to_string(v.baud) + "," + std::to_string(v.ByteSize) + "," +
                                        std::to_string(v.stopBits) + "," + std::to_string(v.parity);
                               }),
       "115200,0,0,0", "9600,1,2,2", "9600,1,2,2"},
      {"ATM", integer(&staCom::staSetAtm, 1), "1", "0", "0"},
      {"ATRM", record<AutoLinkValue>(&staCom::staSetAtrm, {0, 0, "example.org", 0, 8899}, showAtrm),
       "0,0,\"example.org\",8899", "1,1,120,9000", "1,1,120,9000"},
      {"WATC", integer(&staCom::staSetWatc, 1), "1", "0", "0"},
      {"ATPT", integer(&staCom::staSetAtpt, 100), "100", "50", "50"},
      {"ATLT", integer(&staCom::staSetAtlt, 512), "512", "1000", "1000"},
      {"ESPC", integer(&staCom::staSetEspc, 0x2B), "2B", "1b", "27"},
      {"ESPT", integer(&staCom::staSetEspt, 250), "250", "300", "300"},
      {"WEBS", record<WebServerValue>(&staCom::staSetWebs, {1, 80},
                                      [](const WebServerValue& v) { return std::to_string(v.enabled) + "," + std::to_string(v.port); }),
       "1,80", "0", "0,0"},
      {"IOM", integer(&staCom::staSetIom, 2), "2", "1", "1"},
      {"CMDM", integer(&staCom::staSetCmdm, 1), "1", "0", "0"},
      {"WARM", integer(&staCom::staSetWarm, 1), "1", "0", "0"},
      {"WARC", integer(&staCom::staSetWarc, 255), "255", "3", "3"},
      {"PASS", text<7>(&staCom::staSetPass, "123456"), "\"123456\"", "\"654321\"", "654321"},
      {"WPSM", integer(&staCom::staSetWpsm, 1), "1", "0", "0"},
      {"PPPUSER", text<33>(&staCom::staSetPppUser, "user"), "\"user\"", "\"bob\"", "bob"},
      {"PPPPASS", text<33>(&staCom::staSetPppPass, "pw"), "\"pw\"", "\"secret\"", "secret"},
      {"IGMPIP", record<MulticastValue>(&staCom::staSetIgmpIp, {1, 0, "224.0.0.1", 5, 6},
                                        [](const MulticastValue& v) {
                                          // An empty address still keeps its comma slot, so the
                                          // answer "0,0" is shown as "0,0,,0,0".
                                          return std::to_string(v.enabled) + "," + std::to_string(v.mode) + "," + v.address +
                                                 "," + std::to_string(v.first) + "," + std::to_string(v.second);
                                        }),
       "1,0,224.0.0.1,5,6", "0,0", "0,0,,0,0"},
      {"AODCFG", record<AodvValue>(&staCom::staSetAodCfg, {1, 0, 1, 0, -70},
                                   [](const AodvValue& v) {
                                     // Shows all five fields in order. The signal is signed, as in
                                     // the -70 sample and the -85 answer.
                                     return std::to_string(v.gateway) + "," + std::to_string(v.gratuitous) + "," +
                                            std::to_string(v.destOnly) + "," + std::to_string(v.rrepAck) + "," +
                                            std::to_string(v.signal);
                                   }),
       "1,0,1,0,-70", "0,1,0,1,-85", "0,1,0,1,-85"},
      {"BRDSSID", integer(&staCom::staSetBrdSsid, 1), "1", "0", "0"},
      {"DNS", text<33>(&staCom::staSetDns, "mod.local"), "mod.local", "dev.lan", "dev.lan"},
      {"WREG", integer(&staCom::staSetWreg, 3), "3", "5", "5"},
      {"WWPS", record<WpsValue>(&staCom::staSetWwps, {1, "12345670"},
                                [](const WpsValue& v) { return std::to_string(v.enabled) + "," + v.pin; }),
       "1,12345670", "0", "0,"},
      {"DDNS", record<DdnsValue>(&staCom::staSetDdns, {1, "u", "p"},
                                 [](const DdnsValue& v) { return std::to_string(v.enabled) + "," + v.user + "," + v.password; }),
       "1,u,p", "1,me,pw", "1,me,pw"},
      {"UPNP", integer(&staCom::staSetUpnp, 1), "1", "0", "0"},
      {"DNAME", text<33>(&staCom::staSetDname, "dev"), "dev", "box", "box"},
      {"AOLM", record<AlwaysOnlineValue>(&staCom::staSetAolm, {1, "net", 3, "key12345"},
                                         [](const AlwaysOnlineValue& v) {
                                           // The ssid and key are shown without quotes, the same
                                           // as in the set text.
                                           return std::to_string(v.enabled) + "," + v.ssid + "," + std::to_string(v.encrypt) +
                                                  "," + v.key;
                                         }),
       "1,net,3,key12345", "1,x,2,k", "1,x,2,k"},
      {"PORTM", integer(&staCom::staSetPortm, 2), "2", "1", "1"},
      {"&UPDM", integer(&staCom::staUpdateMode, 1), "1", "0", "0"},
      {"&UPDP", integer(&staCom::staUpdateParams, 1), "1", "0", "0"},
  };
}

}  // namespace param_cases
