#include "Pages.h"

#include <cstring>

namespace torvix::config {

bool linkLost(int code) { return code == 201 || code == 203 || code == 204 || code == 241; }

BaseConfig::BaseConfig(PageKind kind) : kind_(kind) {
  clearConfig(device_);
  clearConfig(edited_);
  clearAdvance(advance_);
}

std::optional<Msg> BaseConfig::validateAndCollect(const PageForm& form) {
  ModuleConfig collected;
  auto failure = collectPage(kind_, form, advance_, collected);
  if (!failure) edited_ = collected;
  return failure;
}

PageForm BaseConfig::showValues() const { return pageFormFrom(kind_, device_); }

bool BaseConfig::differs(Verb verb, int force) const {
  if (verb == Verb::NIP && !force && edited_.netAddress.mode == 0 && device_.netAddress.mode == 0) {
    // With DHCP the module takes no addresses ("0" alone is sent), so the
    // address texts cannot make a difference.
    return false;
  }
  return fieldDiffers(verb, edited_, device_);
}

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

PassResult BaseConfig::parameterPass(ParamClient& client) {
  PassResult result;
  changed_ = false;
  const bool reading = mode_ == kModeRead;
  if (!reading) {
    if (auto m = precheck()) {
      result.code = 1;
      result.precheck = m;
      return result;
    }
  }
  if (client.wlWorkEnable(0) != 0) {
    result.code = 200;
    return result;
  }
  workTypeBeforePass_ = device_.workType;
  if (reading) {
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
    if (!reading && !d.always && !differs(verb, d.force)) continue;
    const ModuleConfig before = edited_;
    const int code = client.param(verb, d.accessPoint, reading ? kModeRead : kModeWrite, edited_, d.force);
    if (code != 0) {
      const VerbInfo& info = verbInfo(verb);
      if (result.code == 0) {
        result.code = code;
        result.failedParamId = d.accessPoint ? info.apParamId : info.paramId;
      }
      result.failures.push_back(verb);
      if (!reading) copyField(verb, before, edited_);
      if (continuesAfterFailure() && !linkLost(code)) continue;
      client.wlWorkDisable();
      return result;
    }
    copyField(verb, edited_, device_);
    changed_ = true;
  }
  client.wlWorkDisable();
  return result;
}

// ---------------------------------------------------------------- PPPoE

BaseConfig::Decision CBaseConPPPOE::decide(Verb verb) const {
  if ((verb == Verb::PPPUSER || verb == Verb::PPPPASS) && edited_.netAddress.mode != 2) return {Action::Skip};
  Decision d = BaseConfig::decide(verb);
  // The address command sends the mode itself only for static addresses or
  // when forced; PPPoE (mode 2) would otherwise go out as DHCP ("0").
  if (verb == Verb::NIP && edited_.netAddress.mode == 2) d.force = 1;
  return d;
}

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
      if (mode_ != kModeRead && (addressEmpty(edited_.netAddress.ip) || addressEmpty(edited_.netAddress.mask)))
        d.action = Action::Skip;
      break;
    default: break;
  }
  return d;
}

BaseConfig::Decision CBaseConTesk::decide(Verb verb) const {
  Decision d = BaseConfigAP::decide(verb);
  if (verb == Verb::NIP && mode_ != kModeRead && addressEmpty(edited_.netAddress.ip) &&
      addressEmpty(edited_.netAddress.mask))
    d.action = Action::Skip;
  return d;
}

namespace {

struct FailureLine {
  Verb verb;
  const char* zh;
  const char* en;
};

const FailureLine kFailureLines[] = {
    {Verb::WorkType, "工作模式\r\n", "work mode\r\n"},
    {Verb::SSID, "SSID\r\n", "SSID\r\n"},
    {Verb::ENCRY, "安全模式\r\n", "ency mode\r\n"},
    {Verb::KEY, "密钥类型\r\n", "key type\r\n"},
    {Verb::NIP, "网络设置\r\n", "network settings\r\n"},
    {Verb::ATLT, "(高级)自动组帧长度\r\n", "(Advance)Automatic group frame length\r\n"},
    {Verb::BSSID, "(高级)BSSID\r\n", "(Advance)BSSID\r\n"},
    {Verb::CHL, "(高级)信道\r\n", "(Advance)Channel\r\n"},
    {Verb::WATC, "(高级)网络不存在时自动创建\r\n", "(Advance)Created when Net doesn't exist\r\n"},
    {Verb::WBGR, "(高级)BG模式、速率\r\n", "(Advance)BG mode,Max Rate\r\n"},
    {Verb::WARM, "(高级)无线漫游\r\n", "(Advance)Roaming\r\n"},
    {Verb::ATM, "启用自动工作模式\r\n", "Auto Workmode\r\n"},
    {Verb::ATRM, "(高级)协议类型、CS模式\r\n", "(Advance)ProtocolType,CS mode\r\n"},
    {Verb::WEBS, "(高级)内部WEB服务器\r\n", "(Advance)Internal WEB server\r\n"},
    {Verb::UART, "(高级)串口设置\r\n", "(Advance)Serial Setting\r\n"},
    {Verb::PASS, "(高级)系统密码\r\n", "(Advance)System Password\r\n"},
    {Verb::BRDSSID, "(高级)启用SSID广播\r\n", "(Advance)Enable SSID broadcast\r\n"},
    {Verb::DNS, "本机域名\r\n", "Dns Name\r\n"},
    {Verb::WPSM, "(高级)节能模式\r\n", "(Advance)Save Mode\r\n"},
    {Verb::DDNS, "(高级)DDNS\r\n", "(Advance)DDNS\r\n"},
    {Verb::AOLM, "(高级)Always Online\r\n", "(Advance)Always Online\r\n"},
    {Verb::UPNP, "(高级)UPNP\r\n", "(Advance)UPNP\r\n"},
    {Verb::DNAME, "(高级)设备名称\r\n", "(Advance)Device Name\r\n"},
    {Verb::WREG, "(高级)国家地区\r\n", "(Advance)Country\r\n"},
    {Verb::PORTM, "(高级)接口模式\r\n", "(Advance)Port Mode\r\n"},
    {Verb::WWPS, "(高级)WWPS\r\n", "(Advance)WWPS\r\n"},
};

}  // namespace

std::string CBaseConTesk::failureList(const PassResult& result, Language language) {
  std::string text = messageText(Msg::FailureListHead, language);
  for (Verb verb : result.failures)
    for (const FailureLine& line : kFailureLines)
      if (line.verb == verb) text += language == kEnglish ? line.en : line.zh;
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
  return nullptr;
}

}  // namespace torvix::config
