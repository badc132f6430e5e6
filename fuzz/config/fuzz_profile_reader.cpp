// Profile files from users and other machines: the first byte picks the
// model type (0-10) and the language, the rest is the file. Reading must
// never touch memory outside the record, every text field must stay
// terminated inside its field, and writing what was read must work and read
// again.
#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ProfileFile.h"

using namespace torvix::config;

namespace {

std::string scratch(const char* name) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/fuzz-profile-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return dir + "/" + name;
}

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
  const std::string in = scratch("in.cfg");
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  ProfileFile profile;
  ModuleConfig record;
  profile.ReadProfile(record, type, language, in);
  assertTexts(record);
  for (const ProfileFault& fault : profile.faults()) assert(!fault.message.empty());

  const std::string out = scratch("out.cfg");
  std::remove(out.c_str());
  if (profile.WriteProfile(record, type, language, out)) {
    ModuleConfig again;
    profile.ReadProfile(again, type, language, out);
    assertTexts(again);
  }
  return 0;
}
