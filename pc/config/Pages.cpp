/*
 * Implements the parameter pages. Each page keeps the values last read from the module in device_
 * and the values collected from the form in edited_. parameterPass walks the page's verbs, reading
 * all of them in query mode or writing only the ones that differ in set mode. Each page kind
 * overrides decide() to skip, force or route verbs by security mode, address mode and work type.
 * The pass enables the wireless work mode before its loop and, once that succeeds, disables it
 * again on every exit.
 */
#include "Pages.h"

#include <cstring>

#include "ParamTable.h"

namespace torvix::config {

// A pre-check message wins over a send refusal; an empty text means neither refused the pass.
std::string refusalText(const PassResult& result, Language language) {
  if (result.precheck) return messageText(*result.precheck, language);
  if (result.refusal) return result.refusal->text(language);
  return {};
}

// Joins the names of the written verbs as "first, second" into the one %s of the saved or
// not-saved template. A row without a bilingual name falls back to its plain text.
std::string writtenText(const PassResult& result, bool saved, Language language) {
  if (result.written.empty()) return {};
  std::string names;
  for (Verb verb : result.written) {
    const ParamRow& row = paramRow(verb);
    names += (names.empty() ? "" : ", ") + std::string(row.name.zh ? row.name.in(language) : row.text);
  }
  std::string message = messageText(saved ? Msg::WrittenAndSaved : Msg::WrittenNotSaved, language);
  // Both templates hold exactly one %s, so find always hits here.
  message.replace(message.find("%s"), 2, names);
  return message;
}

// After these codes a pass stops even on pages that otherwise go on past failures.
bool linkLost(int code) { return code == 201 || code == 202 || code == 203 || code == 204 || code == 241; }

BaseConfig::BaseConfig(PageKind kind) : kind_(kind) {
  clearConfig(device_);
  clearConfig(edited_);
  clearAdvance(advance_);
}

// edited_ is replaced only when the whole form passes, so a refused form keeps the previous edit.
std::optional<Msg> BaseConfig::validateAndCollect(const PageForm& form) {
  ModuleConfig collected;
  auto failure = collectPage(kind_, form, advance_, collected);
  if (!failure) edited_ = collected;
  return failure;
}

PageForm BaseConfig::showValues() const { return pageFormFrom(kind_, device_); }

bool BaseConfig::differs(Verb verb, int force) const {
  // While everyBasic_ is set, every basic verb counts as different; a read or an error-free pass
  // clears it.
  if (everyBasic_ && isBasicVerb(verb)) return true;
  if (verb == Verb::NIP && !force && edited_.netAddress.mode == 0 && device_.netAddress.mode == 0) {
    // With DHCP the module takes no addresses ("0" alone is sent), so the
    // address texts cannot make a difference.
    return false;
  }
  return fieldDiffers(verb, edited_, device_);
}

// Base rules: KEY is skipped for open security, WATC when netType is 0, and ATRM when autoMode is
// nonzero. A skipped verb has its device field cleared during the pass.
BaseConfig::Decision BaseConfig::decide(Verb verb) const {
  Decision d;
  switch (verb) {
    case Verb::KEY:
      if (edited_.encry == kOpen) d.action = Action::SkipAndClearDevice;
      break;
    case Verb::WATC:
      if (edited_.m_advance.netType == 0) d.action = Action::SkipAndClearDevice;
      break;
    case Verb::ATRM:
      if (edited_.autoMode != 0) d.action = Action::SkipAndClearDevice;
      break;
    default: break;
  }
  return d;
}

// Applies the same skip and difference tests as the write loop, so only verbs that would be sent
// are checked, and it returns the first refusal before anything goes out.
std::optional<SendRefusal> BaseConfig::refuseBeforeSending() const {
  for (Verb verb : passVerbs()) {
    const Decision d = decide(verb);
    if (d.action != Action::Send) continue;
    if (!d.always && !differs(verb, d.force)) continue;
    if (auto refusal = checkBeforeSend(verb, edited_, d.force)) return refusal;
  }
  return std::nullopt;
}

PassResult BaseConfig::parameterPass(ParamClient& client) {
  PassResult result;
  changed_ = false;
  // Only writes are pre-checked and refused early, both with code 1 and nothing sent.
  const bool reading = mode_ == kParamQuery;
  if (!reading) {
    if (auto m = precheck()) {
      result.code = 1;
      result.precheck = m;
      return result;
    }
    if (auto refusal = refuseBeforeSending()) {
      result.code = 1;
      result.refusal = refusal;
      return result;
    }
  }
  // Result code 200 marks the failed enable; device_ and edited_ are still untouched.
  if (client.wlWorkEnable(0) != 0) {
    result.code = 200;
    return result;
  }
  // Kept because copyField may change device_.workType during the loop, while decide() needs the
  // work type as it was when the pass began.
  workTypeBeforePass_ = device_.workType;
  if (reading) {
    everyBasic_ = false;
    // What this read does not reach must not show the previous module's values.
    setUnknown(device_);
    setUnknown(edited_);
  }
  for (Verb verb : passVerbs()) {
    const Decision d = decide(verb);
    if (d.action == Action::SkipAndClearDevice) {
      clearField(verb, device_);
      continue;
    }
    if (d.action == Action::Skip) continue;
    // On a write, a verb that is unchanged is skipped unless its decision says always.
    if (!reading && !d.always && !differs(verb, d.force)) continue;
    // Lets a failed set restore this verb's field, so edited_ keeps nothing the failed call left
    // in it.
    const ModuleConfig before = edited_;
    const int code = client.param(verb, d.accessPoint, reading ? kParamQuery : kParamSet, edited_, d.force);
    if (code != 0) {
      const VerbInfo& info = verbInfo(verb);
      // Only the first failure sets the code and the failed parameter; later failures are only
      // listed.
      if (result.code == 0) {
        result.code = code;
        // A verb sent to the access-point side reports the access-point parameter id.
        result.failedParamId = d.accessPoint ? info.apParamId : info.paramId;
      }
      result.failures.push_back(verb);
      if (!reading) copyField(verb, before, edited_);
      // Pages that continue after failure move on to the next verb unless the link is lost;
      // otherwise the pass disables work mode and stops.
      if (continuesAfterFailure() && !linkLost(code)) continue;
      client.wlWorkDisable();
      result.stoppedEarly = true;
      return result;
    }
    // A successful verb copies its field into device_, and changed_ records that something went
    // through, on reads too.
    copyField(verb, edited_, device_);
    result.written.push_back(verb);
    changed_ = true;
  }
  // everyBasic_ survives a failed pass, so the next write resends every basic verb.
  if (result.code == 0) everyBasic_ = false;
  client.wlWorkDisable();
  return result;
}

// ---------------------------------------------------------------- PPPoE

BaseConfig::Decision CBaseConPPPOE::decide(Verb verb) const {
  // The PPP user and password go out only in PPPoE mode (2).
  if ((verb == Verb::PPPUSER || verb == Verb::PPPPASS) && edited_.netAddress.mode != 2) return {Action::Skip};
  Decision d = BaseConfig::decide(verb);
  // The address command sends the mode itself only for static addresses or
  // when forced; PPPoE (mode 2) would otherwise go out as DHCP ("0").
  if (verb == Verb::NIP && edited_.netAddress.mode == 2) d.force = 1;
  return d;
}

// Only static mode (1) needs the four addresses, and the first empty one picks the message.
std::optional<Msg> CBaseConPPPOE::precheck() const {
  const NetAddressSetting& a = edited_.netAddress;
  if (a.mode != 1) return std::nullopt;
  if (addressEmpty(a.ip)) return Msg::IpEmpty;
  if (addressEmpty(a.mask)) return Msg::MaskEmpty;
  if (addressEmpty(a.gateway)) return Msg::GatewayEmpty;
  if (addressEmpty(a.dns)) return Msg::DnsEmpty;
  return std::nullopt;
}

// ---------------------------------------------------------------- work types

namespace {
constexpr int kStation = 0;
constexpr int kAdhoc = 1;
constexpr int kAccessPoint = 2;
}  // namespace

BaseConfig::Decision BaseConfigAP::decide(Verb verb) const {
  const int work = edited_.workType;
  Decision d;
  switch (verb) {
    // NIP receives the work type as its force value, so a station (0) leaves it unforced.
    case Verb::NIP: d.force = work; break;
    case Verb::BSSID:
    case Verb::WARM:
      if (work != kStation) d.action = Action::Skip;
      break;
    case Verb::WATC:
      if (work != kAdhoc) d.action = Action::SkipAndClearDevice;
      break;
    case Verb::WARC:
      if (work == kAccessPoint) d.action = Action::SkipAndClearDevice;
      break;
    case Verb::BRDSSID:
    case Verb::DNS:
      if (work != kAccessPoint) d.action = Action::Skip;
      break;
    case Verb::WPSM:
      if (work != kStation) d.action = Action::Skip;
      break;
    case Verb::KEY:
    case Verb::ATRM: return BaseConfig::decide(verb);
    default: break;
  }
  return d;
}

BaseConfig::Decision CBaseConfigMorv::decide(Verb verb) const {
  const int work = edited_.workType;
  const bool ap = work == kAccessPoint;
  // Starts from the work-type rules, then sends SSID, channel, security, key and addresses to the
  // access-point side when the work type is 2.
  Decision d = BaseConfigAP::decide(verb);
  switch (verb) {
    case Verb::SSID:
    case Verb::CHL: d.accessPoint = ap; break;
    case Verb::ENCRY:
      d.accessPoint = ap;
      if (work == kStation)
        d.action = Action::Skip;
      else
        d.always = workTypeBeforePass_ == kStation;
      break;
    case Verb::KEY:
      d.accessPoint = ap;
      d.action = work != kStation && edited_.encry == kOpen ? Action::SkipAndClearDevice : Action::Send;
      break;
    case Verb::NIP:
      d.accessPoint = ap;
      // On a write, the address verb is dropped when either the IP or the mask is empty.
      if (mode_ != kParamQuery && (addressEmpty(edited_.netAddress.ip) || addressEmpty(edited_.netAddress.mask)))
        d.action = Action::Skip;
      break;
    default: break;
  }
  return d;
}

BaseConfig::Decision CBaseConTesk::decide(Verb verb) const {
  Decision d = BaseConfigAP::decide(verb);
  // Unlike the Morv page, NIP is dropped here only when both the IP and the mask are empty.
  if (verb == Verb::NIP && mode_ != kParamQuery && addressEmpty(edited_.netAddress.ip) &&
      addressEmpty(edited_.netAddress.mask))
    d.action = Action::Skip;
  return d;
}

// Appends each failed verb's failure line, if it has one, under the heading, and ends the text
// with CRLF.
std::string CBaseConTesk::failureList(const PassResult& result, Language language) {
  std::string text = messageText(Msg::FailureListHead, language);
  for (Verb verb : result.failures) {
    const Bilingual& line = paramRow(verb).failureLine;
    if (line.zh) text += line.in(language);
  }
  text += "\r\n";
  return text;
}

std::unique_ptr<BaseConfig> makePage(PageKind kind) {
  switch (kind) {
    case PageKind::BaseConfig: return std::make_unique<BaseConfig>();
    case PageKind::CBaseConPPPOE: return std::make_unique<CBaseConPPPOE>();
    case PageKind::BaseConfigAODV: return std::make_unique<BaseConfigAODV>();
    case PageKind::CBaseConWIFI: return std::make_unique<CBaseConWIFI>();
    case PageKind::BaseConfigAP: return std::make_unique<BaseConfigAP>();
    case PageKind::CBaseConfigMorv: return std::make_unique<CBaseConfigMorv>();
    case PageKind::CBaseConTesk: return std::make_unique<CBaseConTesk>();
    case PageKind::None: break;
  }
  // PageKind::None yields null.
  return nullptr;
}

}  // namespace torvix::config
