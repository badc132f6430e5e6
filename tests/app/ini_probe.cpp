// Command-line door to the private-profile class and the settings, for the
// independent Python peer:
//   ini_probe get FILE SECTION KEY        prints the value; exit 1 when absent
//   ini_probe set FILE SECTION KEY VALUE  writes the key; exit 1 when refused
//   ini_probe settings FILE               prints the settings read, one per line
//   ini_probe save FILE PORT CHANNEL FORCED
//                                         reads the settings and saves them with
//                                         these combo indexes
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PrivateProfile.h"
#include "Settings.h"

using namespace torvix;

namespace {

int printSettings(const app::Settings& s) {
  std::printf("language=%d\nfwdown=%d\nautosearch=%d\ncomen=%d\nbaud=%d\nrange=%s\ndatabit=%d\nstopbit=%d\n"
              "parity=%d\nchannel=%d\nchannelenabled=%d\npass=%s\nmac=%s\n",
              s.language, s.firmwareDownload, s.autoSearch ? 1 : 0, s.portSelection, s.serial.baud,
              s.baudRateRange.c_str(), s.serial.databit, s.serial.stopbit, s.serial.parity, s.channel,
              s.channelEnabled ? 1 : 0, std::string(s.linkPassword.begin(), s.linkPassword.end()).c_str(),
              app::MacText(s.fixedMac).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::string path = argv[2];
  ini::PrivateProfile file;
  file.load(path);
  if (command == "get" && argc == 5) {
    const auto value = file.get(argv[3], argv[4]);
    if (!value) return 1;
    std::fwrite(value->data(), 1, value->size(), stdout);
    return 0;
  }
  if (command == "set" && argc == 6) {
    if (!file.set(argv[3], argv[4], argv[5])) return 1;
    return file.save(path) ? 0 : 3;
  }
  if (command == "settings" && argc == 3) return printSettings(app::LoadSettings(file));
  if (command == "save" && argc == 6) {
    const app::SettingsAtClose state{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]) != 0};
    return app::SaveSettings(app::LoadSettings(file), state, path) ? 0 : 3;
  }
  return 2;
}
