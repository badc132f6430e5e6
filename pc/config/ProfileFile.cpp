#include "ProfileFile.h"

#include <cstring>
#include <exception>
#include <filesystem>

#include "PrivateProfile.h"

namespace torvix::config {
namespace {

// Loads a profile; false when `path` is not a regular file or cannot be
// read (a directory, a device, a read error).
bool loadRegularFile(ini::PrivateProfile& file, const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  try {
    return file.load(path);
  } catch (const std::exception&) {
    file = ini::PrivateProfile();
    return false;
  }
}

}  // namespace

bool ProfileFile::WriteProfile(ModuleConfig record, ModelType type, Language /*language*/, const std::string& path) {
  writePath_ = path;
  ini::PrivateProfile file;
  std::error_code error;
  // An existing file keeps its other lines; one that cannot be read is not
  // overwritten with what would be a file of the written keys alone.
  if (std::filesystem::exists(path, error) && !loadRegularFile(file, path)) return false;
  cutOnReading_.clear();
  // A value the file cannot hold leaves the file as it was.
  return writeProfileKeys(file, record, type, cutOnReading_) && file.save(path);
}

bool ProfileFile::WriteProfileText(const ModuleConfig& record, ModelType type, std::string& text) {
  ini::PrivateProfile file;
  cutOnReading_.clear();
  if (!writeProfileKeys(file, record, type, cutOnReading_)) return false;
  text = file.text();
  return true;
}

bool ProfileFile::ReadProfile(ModuleConfig& record, ModelType type, Language language, const std::string& path) {
  readPath_ = path;
  ini::PrivateProfile file;
  loadRegularFile(file, path);  // a file that cannot be read reads as empty
  return readFrom(file, record, type, language);
}

bool ProfileFile::ReadProfileText(ModuleConfig& record, ModelType type, Language language, std::string_view text) {
  readPath_.clear();
  return readFrom(ini::PrivateProfile(text), record, type, language);
}

bool ProfileFile::readFrom(const ini::PrivateProfile& file, ModuleConfig& record, ModelType type, Language language) {
  faults_.clear();
  return readProfileKeys(file, record, type, language, faults_);
}

void keepSettingsNotInProfile(ModelType type, const AdvanceConfig& current, AdvanceConfig& imported) {
  imported.multicast = current.multicast;
  if (type != 4) imported.aodv = current.aodv;
  if (type < 6) imported.ssidBroadcast = current.ssidBroadcast;
  if (type < 9) imported.powerSave = current.powerSave;
  if (type >= 8) {
    imported.framePeriod = current.framePeriod;
    imported.escapeChar = current.escapeChar;
    imported.escapeTime = current.escapeTime;
  }
  if (type >= 9) imported.frameLength = current.frameLength;
  if (type < 8) {
    imported.wps = current.wps;
    imported.alwaysOnline = current.alwaysOnline;
    imported.ddns = current.ddns;
    imported.upnp = current.upnp;
    std::memcpy(imported.deviceName, current.deviceName, sizeof imported.deviceName);
    imported.countryCode = current.countryCode;
    imported.portMode = current.portMode;
  }
}

const char* profileText(ProfileText text, Language language) {
  static constexpr Bilingual kTexts[] = {
      {"确定从文件%s导入参数？", "Are you sure to import the parameters from the file %s？"},
      {"导入参数完成!", "Import parameters complete!"},
      {"导出参数完成,导出文件为%s!", "Export parameters is completed ,export file is %s!"},
      {"导出参数失败，无法写入文件%s！", "Export parameters failed, the file %s can't be written!"},
      {"以下参数含有';'，导入时只取';'之前的部分：%s",
       "These parameters contain ';', only the text before it will be imported: %s"},
      {"配置文件含有错误的参数，未导入任何参数！", "The profile holds faulty parameters, nothing was imported!"},
  };
  const auto index = static_cast<std::size_t>(text);
  return index < std::size(kTexts) ? kTexts[index].in(language) : "";
}

}  // namespace torvix::config
