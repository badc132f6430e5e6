// The AT command side of one simulated module, independent of how bytes reach
// it: request bytes go in, the exchanges they complete come out (the request,
// its echo and the module's answer). Front ends (pseudo-terminal, USB bridge,
// wireless link) only move these bytes and may distort their timing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "modsim/Actions.h"
#include "modsim/BootLoader.h"
#include "modsim/ParamStore.h"

namespace modsim {

struct ModuleSettings {
  std::string version;        // "" = the default model's version
  std::string mac = "ACCF23000001";
  bool echo = true;           // echo at power-up
  bool transparent = false;   // configured for automatic (transparent) mode at power-up
};

// One request and what the module sends back for it.
struct Exchange {
  std::string request;  // raw bytes as received, with their terminator ("+++" has none)
  std::string verb;     // upper-case verb; "" for the presence test "AT+", "+++" for the escape
  std::string echo;     // bytes echoed back (empty when echo is off)
  std::string answer;   // the answer; empty when the module does not answer
  // The answer is late: it goes out only once the next request has arrived
  // (ahead of that request's echo and answer).
  bool afterNextRequest = false;
  int answerDelayMs = 0;  // the answer goes out this long after the request came
};

std::string okAnswer();
std::string okAnswer(std::string_view payload);
std::string errorAnswer(int code);

// Version text reported when none is configured (a model of type 1).
inline constexpr const char* kDefaultVersion = "H1.00.00.0001,F1.01.00";

class AtModule {
 public:
  explicit AtModule(ModuleSettings settings = {});

  // Takes bytes as they arrive (any split) and returns the completed exchanges.
  std::vector<Exchange> receive(std::string_view bytes);

  const std::string& version() const { return version_; }
  int modelType() const { return store_.modelType(); }
  bool echoOn() const { return echo_; }
  bool inTransparentMode() const { return transparent_; }
  int saveCount() const { return saveCount_; }
  int restartCount() const { return restartCount_; }
  // Bytes received in transparent mode (what would go to the network).
  const std::string& transparentData() const { return transparentData_; }

  std::string value(std::string_view verb) const;
  void setValue(std::string_view verb, std::string_view payload);
  std::string flashValue(std::string_view verb) const { return store_.flashValue(verb); }
  // Answers every request of `verb` with `raw` and does nothing else for it.
  void setAnswer(std::string_view verb, std::string_view raw);
  void clearAnswer(std::string_view verb);
  void clearAnswers() { overrides_.clear(); }
  // Networks in range, sockets and their data (join, scan and socket verbs).
  ActionModel& actions() { return actions_; }
  const ActionModel& actions() const { return actions_; }
  // The boot loader that takes firmware download blocks.
  BootLoader& bootLoader() { return boot_; }
  const BootLoader& bootLoader() const { return boot_; }
  // Socket data bytes still expected raw after an SKSND.
  size_t rawDataPending() const { return rawPending_; }

 private:
  // Requests longer than this are cut; the module answers them with an
  // argument error.
  static constexpr size_t kMaxLine = 1100;

  void receiveCommandByte(char c, std::vector<Exchange>& out);
  void receiveTransparentByte(char c, std::vector<Exchange>& out);
  Exchange escapeExchange();
  Exchange lineExchange(std::string raw, bool overflowed);
  std::string execute(std::string_view body, std::string& verb);
  std::string executeAction(const std::string& verb, bool hasOperator, std::string_view argument);
  std::string executeParameter(const std::string& verb, bool hasOperator, std::string_view argument);
  void restart();
  // The module runs its application firmware (its version's firmware part
  // begins with F), not a boot loader or firmware that takes blocks itself.
  bool runsApplication() const;

  ModuleSettings settings_;
  std::string version_;
  std::string mac_;
  ParamStore store_;
  bool echo_;
  bool transparent_ = false;
  int saveCount_ = 0;
  int restartCount_ = 0;
  std::string line_;
  bool lineOverflowed_ = false;
  int pendingPluses_ = 0;  // '+' bytes in transparent mode that may start "+++"
  std::string transparentData_;
  std::map<std::string, std::string, std::less<>> overrides_;
  ActionModel actions_;
  size_t rawPending_ = 0;  // socket data bytes still to come after an SKSND
  BootLoader boot_;
  size_t blockPending_ = 0;  // download block bytes still to come after an announcement
  std::string block_;        // download block bytes received so far
};

}  // namespace modsim
