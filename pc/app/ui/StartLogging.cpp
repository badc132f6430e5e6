#include "StartLogging.h"

#include <log4cplus/configurator.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include "Log.h"

namespace torvix::ui {

void ConfigureLoggingFromWorkingDirectory() {
  log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_TEXT("log4cplus.properties"),
                                               log4cplus::Logger::getDefaultHierarchy());
}

void StartLogging(const std::function<void()>& configure) {
  try {
    log4cplus::initialize();
    log4cplus::helpers::LogLog::getLogLog()->setInternalDebugging(true);
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    (void)root;
    configure();
    TLOG_DEBUG("test...");
  } catch (...) {
    TLOG_FATAL("Exception occured...");
  }
}

}  // namespace torvix::ui
