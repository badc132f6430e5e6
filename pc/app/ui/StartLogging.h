// The logging set-up of the start-up sequence: log4cplus is initialised with
// its internal debugging on and configured, by default from
// "log4cplus.properties" in the current directory; then "test..." is logged
// at DEBUG. Anything thrown on the way is logged as "Exception occured..." at
// FATAL and swallowed: the tool runs on without a configured log.
#pragma once

#include <functional>

namespace torvix::ui {

// Configures the default hierarchy from "log4cplus.properties" in the
// current directory; without that file the program logs nowhere, quietly.
void ConfigureLoggingFromWorkingDirectory();

void StartLogging(const std::function<void()>& configure = ConfigureLoggingFromWorkingDirectory);

}  // namespace torvix::ui
