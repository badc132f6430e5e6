/*
 * Writes a module configuration record to the module as its factory parameters. FactoryWrite opens
 * the link window and the update bracket, then sets each chosen verb in table order. It always
 * closes the bracket and the link window before turning the result into an UpdateOutcome. A stop
 * request is checked after every command, and progress steps go to the observer along the way.
 * FactoryWriteMessage turns the outcome into the page's final text.
 */
#include "FactoryParams.h"

#include "staCom.h"

#include <cstring>

#include "UpdateTexts.h"

namespace torvix::pages {
namespace {

using config::Verb;

// Values of workType that decide which optional verbs are sent.
constexpr int kStation = 0;
constexpr int kAdhoc = 1;
constexpr int kAccessPoint = 2;

class FactoryWrite {
 public:
  FactoryWrite(FirmwareClient& com, config::ParamClient& params, const config::ModuleConfig& block,
               UpdateObserver& observer, std::atomic<bool>& stop)
      : com_(com), params_(params), block_(block), observer_(observer), stop_(stop) {}

  UpdateOutcome run() {
    int result = writeAll();
    int off = 0;
    // The bracket is closed after a failure or a stop too, even when the link window never opened;
    // each close counts one progress step.
    com_.staUpdateParams(0, &off);
    observer_.step();
    params_.wlWorkDisable();
    observer_.step();
    if (result == kStopped) return UpdateOutcome{UpdateEnd::Stopped, 0, 0, {}};
    if (result != 0) return UpdateOutcome{UpdateEnd::Failed, 0, result, {}};
    return UpdateOutcome{UpdateEnd::Finished, 0, 0, {}};
  }

 private:
  // A value of its own, so run can tell a stop from a refusal code.
  static constexpr int kStopped = -1;

  // After every command: a stop ends the run, otherwise one step is done.
  int afterCommand(int result) {
    // exchange clears the flag as it reads it, so one stop request ends one run; a stop outranks
    // the command's own result.
    if (stop_.exchange(false)) return kStopped;
    observer_.step();
    return result;
  }
  int set(Verb verb, int force = 0) { return afterCommand(params_.param(verb, false, config::kParamSet, block_, force)); }

  int writeAll() {
    // If the link window will not open, the code is 1 and no progress step is counted.
    if (params_.wlWorkEnable(0) != 0) return 1;
    if (int r = afterCommand(0)) return r;
    int on = 1;
    if (int r = afterCommand(com_.staUpdateParams(0, &on))) return r;

    const int mode = block_.workType;
    const auto& net = block_.netAddress;
    const bool addressGiven = std::strcmp(net.ip, "0.0.0.0") != 0 && std::strcmp(net.mask, "0.0.0.0") != 0;
    struct Step {
      Verb verb;
      bool when;
      int force;
    };
    // Steps run top to bottom and the first nonzero result ends the run; NIP passes the work type
    // as its force value.
    const Step steps[] = {
        {Verb::WorkType, true, 0},
        {Verb::SSID, true, 0},
        {Verb::ENCRY, true, 0},
        {Verb::KEY, true, 0},
        {Verb::NIP, addressGiven, mode},
        {Verb::BSSID, mode == kStation, 0},
        {Verb::CHL, true, 0},
        {Verb::CHLL, true, 0},
        {Verb::WATC, mode == kAdhoc, 0},
        {Verb::WBGR, true, 0},
        {Verb::WARM, mode == kStation, 0},
        {Verb::WARC, mode == kStation || mode == kAdhoc, 0},
        {Verb::ATM, true, 0},
        {Verb::ATRM, block_.autoMode == 0, 0},
        {Verb::WEBS, true, 0},
        {Verb::IOM, true, 0},
        {Verb::CMDM, true, 0},
        {Verb::UART, true, 0},
        {Verb::PASS, true, 0},
        {Verb::BRDSSID, mode == kAccessPoint, 0},
        {Verb::DNS, mode == kAccessPoint, 0},
        {Verb::WPSM, mode == kStation, 0},
    };
    for (const Step& s : steps) {
      if (!s.when) continue;
      if (int r = set(s.verb, s.force)) return r;
    }
    return 0;
  }

  FirmwareClient& com_;
  config::ParamClient& params_;
  config::ModuleConfig block_;  // the operations take a mutable record
  UpdateObserver& observer_;
  std::atomic<bool>& stop_;
};

}  // namespace

UpdateOutcome RunFactoryParameterWrite(FirmwareClient& com, config::ParamClient& params,
                                       const config::ModuleConfig& block, UpdateObserver& observer,
                                       std::atomic<bool>& stop) {
  return FactoryWrite(com, params, block, observer, stop).run();
}

std::string FactoryWriteMessage(const UpdateOutcome& outcome, Language language) {
  switch (outcome.end) {
    case UpdateEnd::Finished:
      return UpdateTextFor(UpdateText::FactoryFinished, language);
    case UpdateEnd::Stopped:
      return UpdateTextFor(UpdateText::FactoryStopped, language);
    case UpdateEnd::Failed:
      break;
  }
  // Failed, and any value outside the listed cases, gives the error text followed by the code's
  // own text.
  return UpdateTextFor(UpdateText::FactoryError, language) + ErrorCodeText(outcome.code, language);
}

}  // namespace torvix::pages
