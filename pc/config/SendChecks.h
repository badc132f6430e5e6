// Checks of a value before it is sent: what the module would refuse or
// misread (a key that does not fit its key type, a malformed address, a
// quote, CR, LF or NUL in a text) is refused on our side, so a write pass
// either sends all its values or none.
#pragma once

#include <optional>
#include <string>

#include "Language.h"
#include "Messages.h"
#include "ModuleConfig.h"
#include "Verbs.h"

namespace torvix::config {

// Why a value cannot be sent: the message and the field it names (its %s).
struct SendRefusal {
  Msg msg;
  Bilingual field;
  std::string text(Language language) const;
};

// Whether the key fits the security mode and key type: exact length for WEP
// and hexadecimal WPA keys, 8 to 63 characters for a WPA pass phrase, and
// only 0-9, A-F in a hexadecimal key. Unknown modes or types are not judged.
bool keyFitsType(const KeySetting& key, int security);

// A dotted IPv4 address: four decimal parts of 0-255.
bool isIpv4Address(const std::string& text);

// The verb's value in `config` as a write would send it (`force`: the
// address verb sends its addresses), or the reason it must not go out.
std::optional<SendRefusal> checkBeforeSend(Verb verb, const ModuleConfig& config, int force);

}  // namespace torvix::config
