#include "StartLogging.h"

#include <log4cplus/appender.h>
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <filesystem>

#include "Log.h"

namespace torvix::ui {

namespace {

constexpr const char* kLogConfiguration = "log4cplus.properties";

}  // namespace

void ConfigureLoggingFromWorkingDirectory() {
  std::error_code error;
  if (std::filesystem::is_regular_file(kLogConfiguration, error)) {
    log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_TEXT(kLogConfiguration),
                                                 log4cplus::Logger::getDefaultHierarchy());
    return;
  }
  // No configuration: the tool logs nowhere, quietly. Without an appender
  // log4cplus would complain on every start, and its internal debugging
  // would still talk about the appender that swallows everything.
  log4cplus::Logger root = log4cplus::Logger::getRoot();
  if (root.getAllAppenders().empty()) root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
  log4cplus::helpers::LogLog::getLogLog()->setInternalDebugging(false);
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
