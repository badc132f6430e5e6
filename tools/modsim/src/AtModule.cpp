/*
 * Simulates an AT-command module fed one byte stream at a time. receive() sends each byte to the
 * first state that applies: a pending boot-loader block, pending raw socket bytes, transparent
 * mode, or command-line assembly. It returns the Exchanges those bytes complete. A finished line
 * goes through execute(), which tries overrides first, then the boot loader, then the parameter
 * store, then the action verbs. The store keeps a working copy and a flash copy, which lets
 * restart() drop unsaved changes by reloading flash. Every answer is "+OK", "+OK=payload" or
 * "+ERR=-code", each followed by a blank line.
 */
#include "modsim/AtModule.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "Numbers.h"

namespace modsim {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Only twelve hex digits with no separators pass; anything else makes the constructor fall back to
// its fixed address.
bool isValidMac(std::string_view mac) {
  return mac.size() == 12 && torvix::text::isHexText(mac);
}

// The access point side's address: the station address plus one.
std::string nextMac(const std::string& mac) {
  // The mask keeps the result within 48 bits: ACCF23000001 gives ACCF23000002, and FFFFFFFFFFFF
  // wraps to 000000000000.
  unsigned long long v = std::stoull(mac, nullptr, 16);
  v = (v + 1) & 0xFFFFFFFFFFFFull;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out(12, '0');
  // Digits are filled from the right, so the result is always 12 upper-case digits, zero-padded.
  for (int i = 11; i >= 0; --i, v >>= 4) out[i] = kHex[v & 0xF];
  return out;
}

// Verbs of the language that this simulated module does not carry.
bool isUnsimulatedVerb(std::string_view verb) {
  static constexpr std::string_view kVerbs[] = {"ENTS", "IOC", "&LPCHL", "&LPTSTR", "&LPTSTP"};
  return std::find(std::begin(kVerbs), std::end(kVerbs), verb) != std::end(kVerbs);
}

}  // namespace

std::string okAnswer() { return "+OK\r\n\r\n"; }
std::string okAnswer(std::string_view payload) { return "+OK=" + std::string(payload) + "\r\n\r\n"; }
// For example errorAnswer(5) gives "+ERR=-5" followed by CR LF CR LF.
std::string errorAnswer(int code) { return "+ERR=-" + std::to_string(code) + "\r\n\r\n"; }

// An invalid configured address becomes ACCF23000001 and an empty version becomes kDefaultVersion;
// store_ is built from that effective version, so the verbs it carries follow it.
AtModule::AtModule(ModuleSettings settings)
    : settings_(std::move(settings)),
      version_(settings_.version.empty() ? kDefaultVersion : settings_.version),
      mac_(isValidMac(settings_.mac) ? upper(settings_.mac) : "ACCF23000001"),
      store_(version_),
      echo_(settings_.echo) {
  if (settings_.transparent) {
    // A module that comes up transparent is one configured for automatic
    // mode; it stays so across restarts until ATM changes.
    store_.put("ATM", "0");
  }
  // Transparent mode is on exactly when the stored ATM payload is "0", whether set just above or
  // already in the store.
  transparent_ = store_.get("ATM") == "0";
}

std::vector<Exchange> AtModule::receive(std::string_view bytes) {
  std::vector<Exchange> out;
  for (char c : bytes) {
    // A pending block takes every byte, CR, LF and '+' included, until the announced count runs
    // out.
    if (blockPending_ > 0) {
      block_.push_back(c);
      if (--blockPending_ == 0) {
        // The block is what was received; it is not echoed.
        Exchange ex;
        ex.request = std::exchange(block_, {});
        ex.answer = boot_.receiveBlock(ex.request, ex.afterNextRequest, ex.answerDelayMs);
        out.push_back(std::move(ex));
      }
    } else if (rawPending_ > 0) {
      // Raw socket bytes skip line parsing and reach the action model one byte at a time.
      --rawPending_;
      actions_.receiveSocketData(std::string_view(&c, 1));
    } else if (transparent_)
      receiveTransparentByte(c, out);
    else
      receiveCommandByte(c, out);
  }
  return out;
}

void AtModule::receiveTransparentByte(char c, std::vector<Exchange>& out) {
  if (c == '+') {
    // Pluses are held back rather than stored as data; the third one leaves transparent mode.
    if (++pendingPluses_ == 3) {
      pendingPluses_ = 0;
      transparent_ = false;
      out.push_back(escapeExchange());
    }
    return;
  }
  // A run of fewer than three pluses broken by another byte counts as data: "++x" appends "++x".
  transparentData_.append(static_cast<size_t>(pendingPluses_), '+');
  pendingPluses_ = 0;
  transparentData_.push_back(c);
}

void AtModule::receiveCommandByte(char c, std::vector<Exchange>& out) {
  if (c == '\r' || c == '\n') {
    if (line_.empty() && !lineOverflowed_) return;  // blank line or the LF of a CRLF
    std::string raw = std::move(line_);
    raw.push_back(c);
    line_.clear();
    // The terminator stays on the request so that lineExchange strips exactly one byte; the
    // overflow flag is read before it is reset.
    out.push_back(lineExchange(std::move(raw), lineOverflowed_));
    lineOverflowed_ = false;
    return;
  }
  // Bytes past kMaxLine are dropped, but the line is still answered at its terminator, with a
  // bad-argument error.
  if (line_.size() >= kMaxLine) {
    lineOverflowed_ = true;
    return;
  }
  line_.push_back(c);
  // "+++" at the start of a line is the escape sequence even in command
  // mode; it needs no terminator and is answered at once.
  if (line_ == "+++") {
    line_.clear();
    out.push_back(escapeExchange());
  }
}

Exchange AtModule::escapeExchange() {
  Exchange ex;
  ex.request = "+++";
  ex.verb = "+++";
  // An override stored for "+++" replaces the default plain OK.
  auto it = overrides_.find(ex.verb);
  ex.answer = it != overrides_.end() ? it->second : okAnswer();
  return ex;
}

Exchange AtModule::lineExchange(std::string raw, bool overflowed) {
  Exchange ex;
  ex.request = std::move(raw);
  // The echo repeats the whole line, terminator included.
  if (echo_) ex.echo = ex.request;
  std::string_view body(ex.request);
  // The request always ends in the CR or LF that completed it.
  body.remove_suffix(1);
  if (overflowed) {
    ex.answer = errorAnswer(kErrBadArgument);
    return ex;
  }
  ex.answer = execute(body, ex.verb);
  return ex;
}

std::string AtModule::execute(std::string_view body, std::string& verb) {
  // Lines that do not start with AT+ (in any case) are refused, but the verb is still taken from
  // the text before any '=': "ATZ" yields verb "ATZ".
  if (body.size() < 3 || upper(body.substr(0, 3)) != "AT+") {
    verb = upper(body.substr(0, body.find('=')));
    return errorAnswer(kErrInvalidCommand);
  }
  body.remove_prefix(3);
  const size_t eq = body.find('=');
  verb = upper(body.substr(0, eq));
  const bool hasOperator = eq != std::string_view::npos;
  // "AT+X" and "AT+X=" both give an empty argument; hasOperator tells them apart.
  const std::string_view argument = hasOperator ? body.substr(eq + 1) : std::string_view();

  // Overrides win over every handler, and the boot loader is asked before the parameter store.
  if (auto it = overrides_.find(verb); it != overrides_.end()) return it->second;
  if (BootLoader::handles(verb)) return boot_.execute(verb, hasOperator, argument, blockPending_, runsApplication());
  if (isParameterVerb(verb)) return executeParameter(verb, hasOperator, argument);
  return executeAction(verb, hasOperator, argument);
}

std::string AtModule::executeParameter(const std::string& verb, bool hasOperator, std::string_view argument) {
  // The verb is in the catalogue but not among the ones this model's store holds.
  if (!store_.supports(verb)) return errorAnswer(kErrNotSupported);
  if (!hasOperator || argument.empty()) return errorAnswer(kErrBadOperator);
  // "=?" reads the working value, which may differ from flash.
  if (argument == "?") return okAnswer(store_.get(verb));
  // A leading '!' also writes flash: "AT+UART=!9600,0,0,0" sets and saves the value.
  const bool save = argument.front() == '!';
  if (save) argument.remove_prefix(1);
  if (argument.empty()) return errorAnswer(kErrBadArgument);
  if (int err = store_.set(verb, argument, save)) return errorAnswer(err);
  // saveCount_ counts only saves whose value was accepted.
  if (save) ++saveCount_;
  return okAnswer();
}

std::string AtModule::executeAction(const std::string& verb, bool hasOperator, std::string_view argument) {
  // Read-only values: "=?" or no operator reads them; anything else is refused.
  const bool query = !hasOperator || argument == "?";
  if (verb == "QVER" || verb == "QMAC" || verb == "APMAC" || verb == "LKSTT" || verb == "APLKSTT") {
    if (!query) return errorAnswer(kErrForbiddenOperator);
    if (verb == "QVER") return okAnswer(boot_.active() ? boot_.version(version_) : version_);
    if (verb == "QMAC") return okAnswer(mac_);
    if (verb == "APMAC") return okAnswer(nextMac(mac_));
    // Link status: not connected, then the addresses of that side.
    const std::string nip = store_.get(verb == "LKSTT" ? "NIP" : "APNIP");
    // A model without that address parameter gives an empty payload, so the answer is
    // not-supported.
    if (nip.empty()) return errorAnswer(kErrNotSupported);
    return okAnswer("0" + nip.substr(nip.find(',')));
  }

  const bool plain = !hasOperator;
  // A bare "AT+" gives an empty verb: OK alone, an error with any operator.
  if (verb.empty()) return plain ? okAnswer() : errorAnswer(kErrBadOperator);
  // These verbs refuse any operator, even "=?".
  if (verb == "E" || verb == "Z" || verb == "ENTM" || verb == "RSTF" || verb == "PMTF") {
    if (!plain) return errorAnswer(kErrBadOperator);
    if (verb == "E") {
      echo_ = false;
    } else if (verb == "Z") {
      restart();
    } else if (verb == "ENTM") {
      transparent_ = true;
      pendingPluses_ = 0;
    } else if (verb == "RSTF") {
      store_.restoreFactory();
    } else {
      // PMTF copies the working values to flash.
      store_.saveToFlash();
      ++saveCount_;
    }
    return okAnswer();
  }
  // The action model gets the current SSID and rawPending_, through which it may announce raw
  // bytes that receive() then routes to it.
  if (ActionModel::handles(verb)) return actions_.execute(verb, hasOperator, argument, store_.get("SSID"), rawPending_);
  // Verbs the language has but this module does not simulate answer not-supported instead of
  // invalid-command.
  if (isUnsimulatedVerb(verb)) return errorAnswer(kErrNotSupported);
  return errorAnswer(kErrInvalidCommand);
}

// A restart drops unsaved changes and comes up as at power-up: echo as
// configured, transparent when the stored automatic mode is on.
void AtModule::restart() {
  // The boot loader's state and rawPending_ are left as they are.
  ++restartCount_;
  store_.loadFromFlash();
  echo_ = settings_.echo;
  transparent_ = store_.get("ATM") == "0";
  pendingPluses_ = 0;
  line_.clear();
  lineOverflowed_ = false;
}

// Application firmware means the text after the comma starts with "F" but not "F6.20.ab"; while
// the boot loader is active, the boot loader runs instead.
bool AtModule::runsApplication() const {
  if (boot_.active()) return false;
  const std::size_t comma = version_.find(',');
  if (comma == std::string::npos) return false;
  const std::string_view firmware = std::string_view(version_).substr(comma + 1);
  return firmware.starts_with("F") && !firmware.starts_with("F6.20.ab");
}

// QVER and QMAC come from the module's own fields; every other verb comes from the working store,
// empty when absent.
std::string AtModule::value(std::string_view verb) const {
  const std::string v = upper(verb);
  if (v == "QVER") return version_;
  if (v == "QMAC") return mac_;
  return store_.get(v);
}

// Other verbs go to both working and flash through put, so they survive restart(); store_ is not
// rebuilt, so changing QVER leaves the verb set of the starting version.
void AtModule::setValue(std::string_view verb, std::string_view payload) {
  const std::string v = upper(verb);
  if (v == "QVER") {
    version_ = payload;
  } else if (v == "QMAC") {
    mac_ = payload;
  } else {
    store_.put(v, payload);
  }
}

// Keys are upper-cased so lookups in execute() match any case; the stored answer is sent byte for
// byte.
void AtModule::setAnswer(std::string_view verb, std::string_view raw) { overrides_[upper(verb)] = raw; }
void AtModule::clearAnswer(std::string_view verb) { overrides_.erase(upper(verb)); }

}  // namespace modsim
