// Profile files from users and other machines: the first byte picks the
// model type (0-10) and the language, the rest is the file. Reading must
// never touch memory outside the record, every text field must stay
// terminated inside its field, and writing what was read must work and read
// again. The file is read from memory: no file per input. Values far over
// their fields matter, so the corpus has a seed with kilobyte values and the
// target runs without libFuzzer's slow growth of the input length
// (fuzz/corpus/fuzz_profile_reader.options).
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ProfileFile.h"

using namespace torvix::config;

namespace {

template <std::size_t N>
void assertTerminated(const char (&field)[N]) {
  assert(std::memchr(field, '\0', N) != nullptr);
  (void)field;
}

void assertTexts(const ModuleConfig& r) {
  assertTerminated(r.ssid);
  assertTerminated(r.KeyType.key);
  assertTerminated(r.netAddress.ip);
  assertTerminated(r.netAddress.mask);
  assertTerminated(r.netAddress.gateway);
  assertTerminated(r.netAddress.dns);
  assertTerminated(r.netAddress.pppUser);
  assertTerminated(r.netAddress.pppPassword);
  assertTerminated(r.localDomainName);
  const AdvanceConfig& a = r.m_advance;
  assertTerminated(a.systemPassword);
  assertTerminated(a.wps.pin);
  assertTerminated(a.alwaysOnline.ssid);
  assertTerminated(a.alwaysOnline.key);
  assertTerminated(a.ddns.user);
  assertTerminated(a.ddns.password);
  assertTerminated(a.deviceName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ModelType type = data[0] % 11;
  const Language language = (data[0] & 0x80) ? kEnglish : kChinese;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  ProfileFile profile;
  ModuleConfig record;
  profile.ReadProfileText(record, type, language, file);
  assertTexts(record);
  for (const ProfileFault& fault : profile.faults()) assert(!fault.message.empty());

  std::string written;
  if (profile.WriteProfileText(record, type, written)) {
    ModuleConfig again;
    profile.ReadProfileText(again, type, language, written);
    assertTexts(again);
  }
  return 0;
}
