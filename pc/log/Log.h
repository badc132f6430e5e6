// Logging of the desktop tool: one log4cplus logger, "CVarnokDlg", shared by
// every source file. Each line carries the level, the message, the source
// file, the line and the full signature of the function that logged it.
//
// Levels in use: DEBUG for the start-up line, FATAL for exceptions caught at
// start-up, INFO for everything else (transport, command client, search).
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace torvix::log {

// The program's logger, obtained once.
log4cplus::Logger& logger();

// Configures the default hierarchy from a log4cplus properties file (by
// default "log4cplus.properties" in the current directory). Returns false when
// the file is missing or log4cplus threw while reading it; a missing file
// leaves log4cplus unconfigured, which it handles itself.
bool configureFromFile(const std::string& path = "log4cplus.properties");

// Formats `length` bytes of a received or sent buffer for a log line: at most
// `maxShown` bytes are shown, printable ASCII as is, CR, LF, TAB and backslash
// as \r \n \t \\, every other byte as \xHH; a longer buffer ends in
// "...(+N bytes)". Never reads past `length`; a null `data` gives "".
std::string formatBytes(const void* data, std::size_t length, std::size_t maxShown = 512);
inline std::string formatBytes(std::string_view bytes, std::size_t maxShown = 512) {
  return formatBytes(bytes.data(), bytes.size(), maxShown);
}

}  // namespace torvix::log

// TLOG(level, stream-expression): the log4cplus macro path. The message is
// only built when the logger is enabled for `level`.
#define TLOG(level, expr)                                                             \
  do {                                                                                \
    log4cplus::Logger& tlog_logger_ = ::torvix::log::logger();                        \
    if (tlog_logger_.isEnabledFor(level)) {                                           \
      log4cplus::tostringstream& tlog_oss_ = log4cplus::detail::get_macro_body_oss(); \
      tlog_oss_ << expr;                                                              \
      log4cplus::detail::macro_forced_log(tlog_logger_, level, tlog_oss_.str(),       \
                                          __FILE__, __LINE__, __PRETTY_FUNCTION__);   \
    }                                                                                 \
  } while (0)

#define TLOG_DEBUG(expr) TLOG(log4cplus::DEBUG_LOG_LEVEL, expr)
#define TLOG_INFO(expr) TLOG(log4cplus::INFO_LOG_LEVEL, expr)
#define TLOG_FATAL(expr) TLOG(log4cplus::FATAL_LOG_LEVEL, expr)
