// Factory-parameter download: the parameters of a profile are written to the
// module as its factory defaults, bracketed by "&UPDP=1" and "&UPDP=0". Each
// parameter is set (not saved) in a fixed order; the network mode decides
// which optional ones go. The run stops at the first refused parameter, and
// can be stopped between parameters; the bracket is always closed.
#pragma once

#include <atomic>
#include <string>

#include "FwDownload.h"
#include "ModuleConfig.h"
#include "ParamClient.h"
#include "FirmwareClient.h"

namespace torvix::pages {

// Progress steps of a factory-parameter run (the page's progress range).
constexpr int kFactorySteps = 24;

// Writes `block`. `params` carries the parameter operations and the link
// window; `com` the bracket. Finished, Stopped, or Failed with the first
// refused parameter's code (1 when the link window cannot be opened).
UpdateOutcome RunFactoryParameterWrite(FirmwareClient& com, config::ParamClient& params,
                                       const config::ModuleConfig& block, UpdateObserver& observer,
                                       std::atomic<bool>& stop);

// The final message of a factory-parameter run.
std::string FactoryWriteMessage(const UpdateOutcome& outcome, Language language);

}  // namespace torvix::pages
