/*
 * Refuses one verb's value before a write pass sends it. checkBeforeSend runs its checks in this
 * order: the key's fit to the security mode for KEY, the address texts for NIP, the row's int
 * range for int rows, and finally the verb's own checkValue. It returns the first refusal. A
 * refusal carries a message code and a bilingual field name, which SendRefusal::text places into
 * the message in the language asked for.
 */
#include "SendChecks.h"

#include <cstring>
#include <string_view>

#include "Catalogue.h"
#include "ParamTable.h"

namespace torvix::config {
namespace {

// Stops at the first NUL, or after `capacity` bytes when the array holds none.
std::string_view fieldText(const char* field, std::size_t capacity) {
  return std::string_view(field, strnlen(field, capacity));
}

constexpr Bilingual kKeyField{"网络密钥", "Network Key"};
constexpr Bilingual kAddressFields[] = {
    {"IP地址", "IP Address"}, {"子网掩码", "Subnet Mask"}, {"网关地址", "Gateway Address"}, {"DNS服务器", "DNS Server"}};

std::optional<SendRefusal> checkAddresses(const NetAddressSetting& a, int force) {
  // DHCP sends no addresses unless forced; PPPoE always sends them.
  if (a.mode == 0 && !force) return std::nullopt;
  const char* texts[] = {a.ip, a.mask, a.gateway, a.dns};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string text(fieldText(texts[i], sizeof a.ip));
    // An empty box is the page's own check (static mode) or not sent.
    if (!text.empty() && !isIpv4Address(text)) return SendRefusal{Msg::AddressInvalid, kAddressFields[i]};
  }
  return std::nullopt;
}

// A row without a Chinese name uses its text for both languages.
Bilingual nameOf(const ParamRow& row) { return row.name.zh ? row.name : Bilingual{row.text, row.text}; }

}  // namespace

std::string SendRefusal::text(Language language) const {
  std::string message = messageText(msg, language);
  // Only the first "%s" is replaced; a message without one comes back as it stands.
  if (const std::size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, field.in(language));
  return message;
}

bool keyFitsType(const KeySetting& key, int security) {
  if (security == kOpen || security < 0 || security > kWpa2Mixed) return true;
  if (key.format != kHex && key.format != kAscii) return true;
  const std::string_view text = fieldText(key.key, sizeof key.key);
  if (key.format == kHex && !isHexKey(text)) return false;
  // The limit comes from keyLengthLimit for this mode and format. An ASCII key above WEP-128 is a
  // pass phrase of 8 up to the limit; every other key must be exactly the limit long.
  const auto limit = static_cast<std::size_t>(keyLengthLimit(security, key.format));
  const bool passPhrase = security > kWep128 && key.format == kAscii;
  if (passPhrase) return text.size() >= 8 && text.size() <= limit;
  return text.size() == limit;
}

bool isIpv4Address(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

std::optional<SendRefusal> checkBeforeSend(Verb verb, const ModuleConfig& config, int force) {
  const ParamRow& row = paramRow(verb);
  if (verb == Verb::KEY && !keyFitsType(config.KeyType, config.encry)) return SendRefusal{Msg::KeyFormatInvalid, kKeyField};
  if (verb == Verb::NIP)
    if (auto refusal = checkAddresses(config.netAddress, force)) return refusal;
  if (row.kind == ValueKind::Int) {
    int value = 0;
    // The int is copied byte-wise out of the record at the row's offset.
    std::memcpy(&value, reinterpret_cast<const char*>(&config) + row.offset, sizeof value);
    if (value < row.intRule.low || value > row.intRule.high) return SendRefusal{Msg::ValueOutOfRange, nameOf(row)};
  }
  if (checkValue(verb, config) != 0) return SendRefusal{Msg::ValueNotSendable, nameOf(row)};
  return std::nullopt;
}

}  // namespace torvix::config
