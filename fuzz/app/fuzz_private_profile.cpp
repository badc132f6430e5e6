// A private-profile file from hostile bytes: parsing keeps every byte, the
// settings read from it stay within their rules, and a key written into it
// reads back while the other keys keep their values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PrivateProfile.h"
#include "Settings.h"

using torvix::ini::PrivateProfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PrivateProfile file(bytes);
  if (file.text() != bytes) std::abort();

  const torvix::app::Settings settings = torvix::app::LoadSettings(file);
  if (!torvix::app::IsOfferedBaudRate(settings.serial.baud)) std::abort();
  if (settings.channel < -1 || settings.channel > 14 || settings.channelEnabled != (settings.channel >= 0)) std::abort();
  if (settings.serial.parity < 0 || settings.serial.parity > 2) std::abort();

  // Write one key named by the first section's first key (or a fixed one)
  // and check that it, and every other key, reads as expected afterwards.
  const auto sections = file.sections();
  const std::string section = sections.empty() ? "S" : sections.front();
  const auto keys = file.keys(section);
  const std::string key = keys.empty() ? "k" : keys.front();
  // A value broken by a stray line break is still read up to the break.
  if (file.valueBrokenAcrossLines(section, key) && !file.get(section, key)) std::abort();
  const std::string value = size > 8 ? std::string(bytes.substr(size - 8)) : "v";
  PrivateProfile written = file;
  if (written.set(section, key, value)) {
    const PrivateProfile reread(written.text());
    if (reread.get(section, key) != value) std::abort();
    for (const std::string& other : keys) {
      if (other != key && reread.get(section, other) != file.get(section, other)) std::abort();
    }
  }
  return 0;
}
