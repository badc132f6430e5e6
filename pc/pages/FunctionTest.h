// The function-test console without widgets: each operation runs one command
// (or the few of a join or scan) through the FunctionTestClient and returns
// the report the console's output box appends. The operations block; the page
// runs them off the window's thread. Waits go through an injected pause so
// tests run them without sleeping.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "FunctionTestClient.h"
#include "Language.h"
#include "staActions.h"

namespace torvix::pages {

// Network modes of the module record: station, ad hoc, access point.
enum NetworkMode : int { kStation = 0, kAdhoc = 1, kAccessPoint = 2 };

// Percentage of a signal of -n dBm: 100 up to 30, 1 from 80, linear between.
int SignalPercent(int magnitude);

// One network as the console lists it: type, encryption, BSSID, channel,
// with the signal column optionally, and the SSID.
std::string NetworkLine(const link::NetworkRecord& record, bool withSignal, Language language);

// Socket bytes as readable text: printable ASCII as it is, "\\" doubled, CR,
// LF and tab as \r \n \t, every other byte as \xHH. Exactly the bytes given,
// NULs included.
std::string EscapeBytes(std::string_view data);

// The report of socket data the module pushed.
std::string SocketDataReport(int socket, std::size_t length, std::string_view data, Language language);

class FunctionTestConsole {
 public:
  using Pause = std::function<void(int milliseconds)>;
  static constexpr int kJoinPolls = 10;
  static constexpr int kJoinPollPauseMs = 1000;
  static constexpr int kRawReads = 50;
  static constexpr int kRawReadPauseMs = 100;
  static constexpr std::size_t kRawReplyCapacity = 2048;

  FunctionTestConsole(FunctionTestClient& client, Pause pause) : client_(client), pause_(std::move(pause)) {}

  void setLanguage(Language language) { language_ = language; }
  void setNetworkMode(int mode) { mode_ = mode; }
  // Whether the console was told to stop (its client then refuses every
  // command): a join ends after the command on the line and says it was
  // stopped, a scan not yet started says so, a started one still collects
  // its answer; waits for a typed command's reply end at once.
  void setStopQuery(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

  std::string join();
  std::string leave();
  // A scan in two steps around the progress dialog: the start (its report in
  // `report`; false when the scan did not start) and the results.
  bool scanStart(std::string& report);
  // Collects the answer of the scan on the line, stopped or not.
  std::string scanResults();
  std::string status();
  std::string reset();
  std::string wps();
  std::string createSocket(link::SocketRecord parameters);
  std::string querySocket(int socket);
  std::string closeSocket(int socket);
  std::string sendSocket(int socket, std::string_view data);
  // The free input line: the echo of the line and the module's reply
  // without its own echo of the command.
  std::string rawCommand(std::string_view line);

 private:
  const char* t(const Bilingual& text) const { return text.in(language_); }
  std::string err(int code) const;
  std::string statusLines(const link::LinkStatusRecord& record) const;
  std::string readRawReply();
  // The join's polls for an address, their report appended to `out`; false
  // when a failed poll ends the join's report there.
  bool awaitAddress(std::string& out);
  bool stopped() const { return stopped_ && stopped_(); }
  // The client refused the command because the console was stopped.
  bool refused(int code) const;

  FunctionTestClient& client_;
  Pause pause_;
  std::function<bool()> stopped_;
  Language language_ = kChinese;
  int mode_ = kStation;
};

}  // namespace torvix::pages
