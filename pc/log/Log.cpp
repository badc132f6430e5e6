/*
 * Sets up the one shared log4cplus logger and turns raw buffers into printable text for log lines.
 * formatBytes walks at most maxShown bytes through appendEscaped and then notes how many bytes it
 * left out.
 */
#include "Log.h"

#include <log4cplus/configurator.h>
#include <log4cplus/hierarchy.h>

#include <cstdio>
#include <exception>
#include <fstream>

namespace torvix::log {

log4cplus::Logger& logger() {
  // A function-local static is initialized once, even when several threads call first, so every
  // caller shares one logger.
  static log4cplus::Logger instance = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CVarnokDlg"));
  return instance;
}

bool configureFromFile(const std::string& path) {
  // log4cplus reports a missing or broken file through its own internal log.
  const bool readable = std::ifstream(path).good();
  // Readability is checked before configuring, so a missing file returns false even though
  // doConfigure does not throw for it.
  try {
    log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_STRING_TO_TSTRING(path),
                                                 log4cplus::Logger::getDefaultHierarchy());
  } catch (const std::exception&) {
    return false;
  }
  return readable;
}

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    return;
  }
  // Five bytes hold the backslash, the x, two hex digits and the terminator; byte 0x1B becomes
  // \x1B.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

}  // namespace

std::string formatBytes(const void* data, std::size_t length, std::size_t maxShown) {
  std::string out;
  if (data == nullptr) return out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t shown = length < maxShown ? length : maxShown;
  out.reserve(shown + 16);
  for (std::size_t i = 0; i < shown; ++i) appendEscaped(out, bytes[i]);
  // Example: 600 bytes with maxShown 512 end in "...(+88 bytes)".
  if (shown < length) out += "...(+" + std::to_string(length - shown) + " bytes)";
  return out;
}

}  // namespace torvix::log
