// What the controls of a base page and of an advanced dialog hold, without
// any widget: lists as positions (-1 = no selection), boxes as texts, check
// boxes as flags. The GUI binds its widgets to these records; the CLI fills
// them from a record. Collecting a form applies the checks in their order
// and stops at the first failure with its message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Catalogue.h"
#include "Messages.h"
#include "ModuleConfig.h"

namespace torvix::config {

struct PageForm {
  std::string ssid;
  int security = -1;
  int keyFormat = -1;
  int keyIndex = 0;  // radio 1-4, 0 none
  std::string key;
  bool dhcp = true;      // pages with the DHCP box
  int addressMode = -1;  // PPPoE page: network type list
  std::string ip, mask, gateway, dns;
  std::string pppUser, pppPassword;
  bool autoMode = false;
  int protocol = -1;
  int role = -1;
  std::string host;
  std::string timeout;
  std::string port;
  int workType = 0;  // pages with a work type
  std::string localDomainName;
  bool operator==(const PageForm&) const = default;
};

struct AdvanceForm {
  std::uint16_t channelBits = 0;
  int baudPosition = 0;
  int parity = 0;
  int dataBits = 0;
  int stopBitsPosition = 0;
  int netType = 0;
  bool autoCreate = false;
  int bgMode = 0;
  int maxRate = 0;
  int bssidMode = 0;  // 0 Auto, 1 Fix
  std::string bssid;
  int channelMode = 0;  // 0 Auto, 1 Fix
  int channelPosition = 0;
  bool web = false;
  std::string webPort;
  std::string escapeChar, escapeTime, framePeriod, frameLength;
  int commandMode = 0;
  int gpio1Mode = 0;
  int roaming = 0;
  int retryMode = 0;  // 0 Never, 1 Forever, 2 Fix
  std::string retryCount;
  std::string password;
  // mesh dialog
  bool gateway = false, gratuitous = false, destOnly = false, rrepAck = false;
  std::string signal;
  // dialogs with a work type
  bool ssidBroadcast = false;
  int powerSave = 0;
  int portMode = 0;
  // the dialog of model 8
  int wpsMode = 0;
  std::string pin;
  std::string country;
  bool ddns = false;
  std::string ddnsUser, ddnsPassword;
  bool upnp = false;
  std::string deviceName;
  bool alwaysOnline = false;
  bool alwaysOnlineEncrypt = false;
  std::string alwaysOnlineSsid, alwaysOnlineKey;
};

// Decimal text as the dialogs read it: an optional sign and the leading
// digits; text that is not a number reads as 0.
long readNumber(const std::string& text);
// True when an address box shows nothing: empty or "0.0.0.0".
bool addressEmpty(const char* text);

// The controls of a page as showValues fills them from a record.
PageForm pageFormFrom(PageKind page, const ModuleConfig& values);
// Reads the controls into `out` (cleared first), with the page's checks.
// The advanced part of `out` is `advance`. Returns the first failing
// check's message, or nothing when the form is good.
std::optional<Msg> collectPage(PageKind page, const PageForm& form, const AdvanceConfig& advance, ModuleConfig& out);

// The controls of an advanced dialog as its initialisation fills them.
AdvanceForm advanceFormFrom(AdvanceKind dialog, const AdvanceConfig& values);
// OK of an advanced dialog: fills `out` from the controls in the dialog's
// order with its checks. Fields the dialog does not carry keep their values
// in `out`. `workType` and `portModeFirmware` as handed by the page.
std::optional<Msg> collectAdvance(AdvanceKind dialog, int workType, bool portModeFirmware, const AdvanceForm& form,
                                  AdvanceConfig& out);

// The same checks over records, as if the record had been shown in the
// controls and confirmed: the first failing check's message, or nothing.
// `confirmed` receives the record the controls give back (a rate the lists
// do not hold, for instance, comes back as the list shows it).
std::optional<Msg> checkPage(PageKind page, const ModuleConfig& values, ModuleConfig& confirmed);
std::optional<Msg> checkAdvance(AdvanceKind dialog, int workType, bool portModeFirmware, const AdvanceConfig& values,
                                AdvanceConfig& confirmed);

}  // namespace torvix::config
