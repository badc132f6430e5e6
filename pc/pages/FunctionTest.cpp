/*
 * Runs the function-test page's module operations and renders each one as bilingual console text.
 * Every FunctionTestConsole method calls one client_ operation and starts its report with a
 * heading line. The report ends with either the result or a failure phrase followed by
 * ErrorCodeText for the code. A code of kStoppedCode counts as a user stop only while stopped() is
 * set; otherwise it is reported like any other failure. The free functions format scan records,
 * signal strength and socket data, and rawCommand bypasses framing to send a typed line and read
 * its text reply.
 */
#include "FunctionTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "AtProtocol.h"
#include "StoppablePageClients.h"

namespace torvix::pages {

namespace {

template <class... Args>
std::string format(const char* pattern, Args... args) {
  // Results longer than 511 characters are cut: snprintf returns the untruncated length, so n=600
  // still keeps only the 511 bytes written.
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
  if (n < 0) return {};
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// The reply of the module to a typed command: its echo of the command removed.
std::string WithoutEcho(std::string reply, std::string_view command) {
  // Only an exact leading copy of the command, carriage return included, is removed; any other
  // reply is returned whole.
  if (!command.empty() && reply.compare(0, command.size(), command) == 0) reply.erase(0, command.size());
  return reply;
}

constexpr Bilingual kJoinStart{"连接/创建网络.\r\n", "Connect/create network.\r\n"};
constexpr Bilingual kJoinFailed{"连接/创建网络失败,", "Connect/create network failed,"};
constexpr Bilingual kJoinComplete{"连接/创建网络完成.\r\n", "Connect/create network complete.\r\n"};
constexpr Bilingual kJoinGettingIp{"连接/创建网络成功，正在获取IP地址...\r\n",
                                   "Connect/create network complete, getting ip address...\r\n"};
constexpr Bilingual kGetIpFailed{"获取IP地址失败,", "Get ip address failed,"};
constexpr Bilingual kJoinNoIp{"连接/创建网络成功（正在获取IP地址）.\r\n",
                              "Connect/create network complete (Getting ip address).\r\n"};
// A join or scan stopped by the user (closing the window): the same words as
// a stopped download or module of "Modify All".
constexpr Bilingual kJoinStopped{"连接/创建网络已停止.\r\n\r\n", "Connect/create network is stopped.\r\n\r\n"};
constexpr Bilingual kGetIpStopped{"获取IP地址已停止.\r\n", "Get ip address is stopped.\r\n"};
constexpr Bilingual kJoinHeading{"网络类型 加密  基本服务集标识  信道  网络名称\r\n",
                                 "NetMode Encry   BSSID     Channel  SSID  \r\n"};
constexpr Bilingual kLeaveStart{"断开网络.\r\n", "Disconnect network.\r\n"};
constexpr Bilingual kLeaveFailed{"断网失败,", "Disconnect network failed,"};
constexpr Bilingual kLeaveDone{"断网完成.\r\n\r\n", "Disconnect network complete.\r\n\r\n"};
constexpr Bilingual kScanStart{"执行扫描.\r\n", "Scanning.\r\n"};
constexpr Bilingual kScanFailed{"扫描失败,", "Scan failed,"};
constexpr Bilingual kScanNone{"未扫到网络.\r\n\r\n", "Can not serch the network.\r\n\r\n"};
constexpr Bilingual kScanStopped{"扫描已停止.\r\n\r\n", "Scan is stopped.\r\n\r\n"};
constexpr Bilingual kScanDone{"扫描完成.\r\n", "Scan complete.\r\n"};
constexpr Bilingual kScanHeading{"网络类型 加密 基本服务集标识  信道  信号(%)  网络名称\r\n\r\n",
                                 "NetMode Encry   BSSID    Channel Signal(%)  SSID   \r\n\r\n"};
constexpr Bilingual kStatusStart{"查询连接属性.\r\n", "Query the connect property.\r\n"};
constexpr Bilingual kStatusFailed{"查询失败,", "Query failed,"};
constexpr Bilingual kStatusResult{"查询结果为:", "Query result is:"};
constexpr Bilingual kConnected{"已连接\r\n", "Already connected\r\n"};
constexpr Bilingual kAddresses{"IP地址    :%s\r\n子网掩码  :%s\r\n网关      :%s\r\nDNS服务器 :%s\r\n\r\n",
                               "IP Addr   :%s\r\nSubnetMask:%s\r\nGateway   :%s\r\nDnsServer :%s\r\n\r\n"};
constexpr Bilingual kGettingIp{"正在获取IP地址...\r\n\r\n", "Getting ip address...\r\n\r\n"};
constexpr Bilingual kNotConnected{"未连接\r\n\r\n", "Not connected\r\n\r\n"};
constexpr Bilingual kResetStart{"复位模块.\r\n\r\n", "Reset module.\r\n\r\n"};
constexpr Bilingual kWpsStart{"启动/停止WPS功能.\r\n\r\n", "Start/Stop the WPS.\r\n\r\n"};
constexpr Bilingual kWpsFailed{"启动/停止WPS功能失败.", "Start/Stop the WPS failed."};
constexpr Bilingual kWpsDone{"启动WPS功能成功.\r\n\r\n", "Start the WPS successful.\r\n\r\n"};
constexpr Bilingual kCreateStart{"建立一个socket.\r\n", "Create a socket.\r\n"};
constexpr Bilingual kCreateDone{"建立成功.socket号为：%d\r\n\r\n", "Create succeed.The socket number is：%d\r\n\r\n"};
constexpr Bilingual kCreateFailed{"建立失败,", "Create failed,"};
constexpr Bilingual kQueryStart{"获取socket信息.\r\n", "Get the socket information.\r\n"};
constexpr Bilingual kQueryFailed{"获取失败,", "Get socket failed,"};
constexpr Bilingual kQueryDone{"获取成功.\r\nsocket号 状态   对端地址\t远端端口 本地端口 数据长度\r\n",
                               "Get socket succeed.\r\nSocketNo.Status Peer Addr\tRemote Port  Local Port\t  Data Length\r\n"};
constexpr Bilingual kListening{"监听", "Monitor"};
constexpr Bilingual kLinked{"连接", "Connect"};
constexpr Bilingual kUnlinked{"未连接", "Not connected"};
constexpr Bilingual kCloseStart{"关闭指定的socket.\r\n", "Close the socket.\r\n"};
constexpr Bilingual kCloseFailed{"关闭失败,", "Close failed,"};
constexpr Bilingual kCloseDone{"关闭完成.\r\n\r\n", "Close succeed.\r\n\r\n"};
constexpr Bilingual kSendStart{"通过指定的socket发送数据.\r\n", "Send data With a fix socket.\r\n"};
constexpr Bilingual kSendFailed{"发送失败,", "Send failed,"};
constexpr Bilingual kSendPartial{"只发送了%d/%d字节.\r\n\r\n", "only %d of %d bytes were sent.\r\n\r\n"};
constexpr Bilingual kSendDone{"发送完成.\r\n\r\n\r\n", "Send succeed.\r\n\r\n\r\n"};
constexpr Bilingual kRawSendFailed{"命令设置失败.\r\n\r\n", "Command set failed.\r\n\r\n"};
constexpr Bilingual kRawNoReply{"命令返回失败.\r\n\r\n", "Command return failed.\r\n\r\n"};
constexpr Bilingual kSocketDataHeading{"Socket号  数据长度     数据：\r\n   %d      %4d         ",
                                       "Socket No. Data len    Data：\r\n    %d      %4d        "};

// Codes with which the start of a scan or WPS says it was not sent at all.
constexpr int kNotSent = 1;
constexpr int kSendFailure = 204;

}  // namespace

int SignalPercent(int magnitude) {
  // Magnitudes up to 30 give 100 and from 80 give 1; in between the value falls linearly and is
  // truncated, so 55 gives 159 - 108.9 = 50.1, which becomes 50.
  if (magnitude <= 30) return 100;
  if (magnitude >= 80) return 1;
  return static_cast<int>(159.0 - 99.0 * magnitude / 50.0);
}

std::string NetworkLine(const link::NetworkRecord& record, bool withSignal, Language language) {
  std::string line = record.type == 1 ? Bilingual{"自组网   ", "Adhoc  "}.in(language)
                                      : Bilingual{"基础网   ", "Infra  "}.in(language);
  // Encryption codes other than 0 and 1 are shown as not encrypted.
  if (record.encryption == 0)
    line += Bilingual{"否   ", "  No  "}.in(language);
  else if (record.encryption == 1)
    line += Bilingual{"是   ", "  Yes "}.in(language);
  else
    line += Bilingual{"否   ", "NO   "}.in(language);
  const unsigned char* b = record.bssid;
  line += format("  %02X%02X%02X%02X%02X%02X   %2d   ", b[0], b[1], b[2], b[3], b[4], b[5], record.channel);
  if (withSignal) {
    // The magnitude is taken whatever the stored sign and is always printed with a leading minus.
    const int magnitude = std::abs(static_cast<int>(record.signal));
    line += format("-%2d(%2d", magnitude, SignalPercent(magnitude)) + "%) ";
  }
  // The SSID length stops at the array end, so a name that fills every byte with no terminator is
  // not read past the array.
  const std::size_t ssidLength = std::find(record.ssid, record.ssid + sizeof record.ssid, '\0') - record.ssid;
  line += " " + std::string(record.ssid, ssidLength) + "\r\t";
  return line;
}

std::string EscapeBytes(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (const unsigned char c : data) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c >= 0x20 && c < 0x7f)
      out += static_cast<char>(c);
    else
      out += format("\\x%02X", c);
  }
  return out;
}

std::string SocketDataReport(int socket, std::size_t length, std::string_view data, Language language) {
  // The heading shows the caller's length, while the bytes shown are all of data, escaped.
  return format(kSocketDataHeading.in(language), socket, static_cast<int>(length)) + EscapeBytes(data) + " \r\n";
}

bool FunctionTestConsole::refused(int code) const { return code == kStoppedCode && stopped(); }

std::string FunctionTestConsole::err(int code) const { return ::ErrorCodeText(code, language_); }

std::string FunctionTestConsole::join() {
  std::string out = t(kJoinStart);
  link::NetworkRecord joined{};
  if (const int code = client_.staWJoin(&joined); code != 0) {
    if (refused(code)) return out + t(kJoinStopped);
    return out + t(kJoinFailed) + err(code) + "\r\n\r\n";
  }
  // Only a station has to wait for an address; joins in any other mode are reported complete at
  // once.
  if (mode_ != kStation) {
    out += t(kJoinComplete);
  } else {
    out += t(kJoinGettingIp);
    // A failed status query ends the report without the network line; after a stop or a timeout
    // the line is still printed.
    if (!awaitAddress(out)) return out;
  }
  return out + t(kJoinHeading) + NetworkLine(joined, false, language_) + "\r\n\r\n";
}

bool FunctionTestConsole::awaitAddress(std::string& out) {
  const char* end = t(kJoinNoIp);
  // Polls up to kJoinPolls times, pausing kJoinPollPauseMs before each status query; if the polls
  // run out, the text saying the address is still being fetched remains.
  for (int poll = 0; poll < kJoinPolls; ++poll) {
    // A stop ends the polls at once; the network was joined all the same.
    if (stopped()) {
      end = t(kGetIpStopped);
      break;
    }
    pause_(kJoinPollPauseMs);
    link::LinkStatusRecord status{};
    if (const int code = client_.staLinkStatus(&status); code != 0) {
      // A refused stop code loops back, so the stop check at the top of the loop writes the
      // stopped text.
      if (refused(code)) continue;
      out += std::string(t(kGetIpFailed)) + err(code) + "\r\n\r\n";
      return false;
    }
    if (status.status != 0 && status.address[0] != '0' && status.address[0] != '\0') {
      end = t(kJoinComplete);
      break;
    }
  }
  out += end;
  return true;
}

std::string FunctionTestConsole::leave() {
  std::string out = t(kLeaveStart);
  // Access-point mode leaves with argument 2, every other mode with 0.
  if (const int code = client_.staWLeave(mode_ == kAccessPoint ? 2 : 0); code != 0)
    return out + t(kLeaveFailed) + err(code) + "\r\n\r\n";
  return out + t(kLeaveDone);
}

// When this returns false, the report is already complete.
bool FunctionTestConsole::scanStart(std::string& report) {
  report = t(kScanStart);
  const int code = client_.staWScan();
  if (code == 0) return true;
  if (refused(code)) {
    report += t(kScanStopped);
    return false;
  }
  // The start says only "not sent" with 1: that is a failed send, not a
  // module refusing the command.
  report += std::string(t(kScanFailed)) + err(code == kNotSent ? kSendFailure : code) + "\r\n\r\n";
  return false;
}

std::string FunctionTestConsole::scanResults() {
  link::NetworkRecord records[link::kMaxScanRecords]{};
  const int count = client_.staWScanResult(records);
  // A negative count carries the error code negated: -5 is reported as code 5.
  if (count < 0) return std::string(t(kScanFailed)) + err(-count) + "\r\n\r\n";
  if (count == 0) return t(kScanNone);
  std::string out = std::string(t(kScanDone)) + t(kScanHeading);
  // At most kMaxScanRecords lines are printed, even when the count is larger.
  for (int i = 0; i < std::min(count, link::kMaxScanRecords); ++i) out += NetworkLine(records[i], true, language_) + "\r\n";
  return out + "\r\n";
}

std::string FunctionTestConsole::statusLines(const link::LinkStatusRecord& s) const {
  if (s.status == 0) return t(kNotConnected);
  // A station whose address starts with '0' is connected but still getting its address; other
  // modes show their addresses regardless.
  if (s.address[0] == '0' && mode_ == kStation) return t(kGettingIp);
  return std::string(t(kConnected)) + format(t(kAddresses), s.address, s.mask, s.gateway, s.dns);
}

std::string FunctionTestConsole::status() {
  std::string out = t(kStatusStart);
  link::LinkStatusRecord record{};
  // Access-point mode uses its own link-status query; every other mode uses the station query.
  const int code = mode_ == kAccessPoint ? client_.staApLinkStatus(&record) : client_.staLinkStatus(&record);
  if (code != 0) return out + t(kStatusFailed) + err(code) + "\r\n\r\n";
  return out + t(kStatusResult) + statusLines(record);
}

std::string FunctionTestConsole::reset() {
  // The reset's result is ignored, and the heading is returned after two 500 ms pauses whatever
  // happened.
  client_.staReset();
  pause_(500);
  pause_(500);
  return t(kResetStart);
}

std::string FunctionTestConsole::wps() {
  std::string out = t(kWpsStart);
  if (const int code = client_.staWpsst(); code != 0)
    return out + t(kWpsFailed) + err(code == kNotSent ? kSendFailure : code) + "\r\n\r\n";
  return out + t(kWpsDone);
}

std::string FunctionTestConsole::createSocket(link::SocketRecord parameters) {
  std::string out = t(kCreateStart);
  if (const int code = client_.staSkct(&parameters); code != 0) return out + t(kCreateFailed) + err(code) + "\r\n\r\n";
  // The number printed is the protocol field of this copy of the record, as staSkct left it.
  return out + format(t(kCreateDone), parameters.protocol);
}

std::string FunctionTestConsole::querySocket(int socket) {
  std::string out = t(kQueryStart);
  link::SocketStatusRecord records[link::kMaxSocketStatusRecords]{};
  int count = 0;
  if (const int code = client_.staSkstt(socket, records, &count); code != 0)
    return out + t(kQueryFailed) + err(code) + "\r\n\r\n";
  out += t(kQueryDone);
  // The count is clamped to 0..kMaxSocketStatusRecords, so a bad count never indexes past records.
  for (int i = 0; i < std::clamp(count, 0, link::kMaxSocketStatusRecords); ++i) {
    const link::SocketStatusRecord& r = records[i];
    out += format("    %d    ", r.socket);
    // Status 1 is listening, 2 is linked and anything else is unlinked; the three values fill the
    // remote port, local port and data length columns.
    out += r.status == 1 ? t(kListening) : r.status == 2 ? t(kLinked) : t(kUnlinked);
    out += format("%15s\t%d\t %d\t   %d\r\n\r\n", r.address, r.values[0], r.values[1], r.values[2]);
  }
  return out;
}

std::string FunctionTestConsole::closeSocket(int socket) {
  std::string out = t(kCloseStart);
  if (const int code = client_.staSkcls(socket); code != 0) return out + t(kCloseFailed) + err(code) + "\r\n\r\n";
  return out + t(kCloseDone);
}

std::string FunctionTestConsole::sendSocket(int socket, std::string_view data) {
  std::string out = t(kSendStart);
  int sent = 0;
  const int length = static_cast<int>(data.size());
  const int code = client_.staSksnd(socket, length, data.data(), &sent);
  if (code == 0) return out + t(kSendDone);
  // The module took only part of the data: say how much went.
  if (sent > 0 && sent < length) return out + t(kSendFailed) + format(t(kSendPartial), sent, length);
  return out + t(kSendFailed) + err(code) + "\r\n\r\n";
}

std::string FunctionTestConsole::readRawReply() {
  std::string reply;
  char buffer[kRawReplyCapacity];
  // Reading stops after kRawReads tries, when the buffer is full, on a stop, or once the text
  // looks like a complete answer.
  for (int read = 0; read < kRawReads && reply.size() < kRawReplyCapacity && !stopped(); ++read) {
    int got = 0;
    const int room = static_cast<int>(kRawReplyCapacity - reply.size());
    // A zero return from staRawRead or an empty read costs one pause and one try.
    if (client_.staRawRead(buffer, room, &got) == 0 || got <= 0) {
      pause_(kRawReadPauseMs);
      continue;
    }
    // got is capped at room, so the reply never grows past kRawReplyCapacity.
    reply.append(buffer, static_cast<std::size_t>(std::min(got, room)));
    if (link::TextAnswerComplete(reply)) break;
  }
  return reply;
}

std::string FunctionTestConsole::rawCommand(std::string_view line) {
  // The module gets the line ended by a carriage return, while the console shows it ended by CRLF.
  const std::string command = std::string(line) + "\r";
  std::string out = std::string(line) + "\r\n";
  const int previousMode = client_.frameMode();
  // Framing is switched off so the typed text goes out raw; the old mode is restored on both paths
  // below.
  if (previousMode != 0) client_.staSetFrameMode(0);
  int written = 0;
  // A zero return from staRawWrite counts as a failed send.
  if (client_.staRawWrite(command.data(), static_cast<int>(command.size()), &written) == 0) {
    out += t(kRawSendFailed);
  } else {
    const std::string reply = readRawReply();
    out += reply.empty() ? std::string(t(kRawNoReply)) : WithoutEcho(reply, command);
    out += "\r\n";
  }
  if (previousMode != 0) client_.staSetFrameMode(previousMode);
  return out;
}

}  // namespace torvix::pages
