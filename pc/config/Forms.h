// What the controls of a base page and of an advanced dialog hold, without
// any widget: lists as positions (-1 = no selection), boxes as texts, check
// boxes as flags. The GUI binds its widgets to these records; the CLI fills
// them from a record. Collecting a form applies the checks in their order
// and stops at the first failure with its message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Labels.h"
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
  // The generated controls of the page (basic-page rows with a widget):
  // each control's text by verb (controlText()).
  std::map<Verb, std::string> plain;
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
  // The generated controls of the dialog (advanced rows with a widget):
  // each control's text by verb (controlText()).
  std::map<Verb, std::string> plain;
};

// Generated controls. A parameter row with a widget (and no control laid
// out by hand) gets a control of the widget's kind on the pages or dialogs
// the widget names: the rows a page or dialog shows, in the order of Verb.
std::vector<const ParamRow*> generatedControls(PageKind page);
std::vector<const ParamRow*> generatedControls(AdvanceKind dialog);
// What the control shows of the row's value: an int's value text (a list
// position, 0 or 1 for a check box), a text as it stands.
std::string controlText(const ParamRow& row, const ModuleConfig& record);
// The control's text back into the row's field. A list position the list
// does not hold reads as its first entry; a number outside the row's bounds
// is kept as it reads, so the check before sending names it; a text is cut
// to its field.
void takeControlText(const ParamRow& row, const std::string& text, ModuleConfig& record);

// The sliders beside the transparent-mode timing boxes of the advanced
// dialogs. A slider position stands for position x scale in its box; a box
// whose value lies in [boxLow, boxHigh] moves its slider to value / scale
// when it loses the focus, any other value leaves the slider where it is.
struct TimingSlider {
  std::string AdvanceForm::*box;
  int low, high;  // slider range
  int scale;
  long boxLow, boxHigh;
  Msg rangeMessage;  // OK's message for the box: the focus goes back to it
};
// Escape time (1-100, x100), framing period (1-200, x50) and framing length
// (32-1024, x1), in the order the dialog shows them.
const TimingSlider* timingSliders();
constexpr int kTimingSliderCount = 3;
// The slider position a box value moves its slider to, or -1 for a value
// that leaves the slider.
int sliderPositionFor(const TimingSlider& slider, const std::string& boxText);
// The box text a slider position shows.
std::string boxTextFor(const TimingSlider& slider, int position);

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
