// The parameter profile file: one module's parameters as a private-profile
// (INI) file of sections and "Key=Value" lines, written for one model type
// and read back for a module of the same type.
//
// Writing puts the keys of the model type into the file (other lines of an
// existing file stay as they were). Reading clears the record, refuses a
// file written for another model type, then checks every key: a faulty key
// gets its message and the reading goes on with the next one, the field
// keeping what was read. The messages of a read are kept, in order, for the
// caller to show.
//
// Profile files come from users and other machines: every text is cut to
// its field (with the key's message), numbers saturate instead of
// overflowing, and nothing in a file can make the reader fail otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Catalogue.h"
#include "ModuleConfig.h"
#include "ProfileKeys.h"

namespace torvix::ini {
class PrivateProfile;
}

namespace torvix::config {

class ProfileFile {
 public:
  // Writes the keys of `type` for `record` to `path`. The language is not
  // used (writing shows nothing); it is taken so callers pass what they
  // pass to ReadProfile. False when the file could not be written, or
  // exists and could not be read (it is then left untouched).
  bool WriteProfile(ModuleConfig record, ModelType type, Language language, const std::string& path);

  // Reads `path` into `record` (cleared first) for a module of `type`.
  // True when the file was read to its end, also when single keys were
  // faulty; false when the file's type differs from `type` (a missing file
  // reads as type 0) or a station's static address lacks its mask. The
  // record holds what was read in both cases; faults() lists the messages.
  bool ReadProfile(ModuleConfig& record, ModelType type, Language language, const std::string& path);
  // ReadProfile on the bytes of a file held in memory (readPath() is then
  // empty), and the bytes WriteProfile would give a new file (false when a
  // value cannot be held).
  bool ReadProfileText(ModuleConfig& record, ModelType type, Language language, std::string_view text);
  bool WriteProfileText(const ModuleConfig& record, ModelType type, std::string& text);

  // The messages of the last read, in the order they arose.
  const std::vector<ProfileFault>& faults() const { return faults_; }
  const std::string& readPath() const { return readPath_; }
  const std::string& writePath() const { return writePath_; }
  // Keys of the last write whose values hold a ';': reading takes only the
  // text before it (';' separates list items in a profile).
  const std::vector<std::string>& keysCutOnReading() const { return cutOnReading_; }

 private:
  std::string readPath_;
  std::string writePath_;
  std::vector<ProfileFault> faults_;
  std::vector<std::string> cutOnReading_;

  bool readFrom(const ini::PrivateProfile& file, ModuleConfig& record, ModelType type, Language language);
};

// The advanced settings a profile of `type` does not hold (the multicast
// settings, and for some types the power saving, interface mode and the
// like): copied from `current` into `imported`, so importing a profile
// leaves them as the module has them instead of clearing them.
void keepSettingsNotInProfile(ModelType type, const AdvanceConfig& current, AdvanceConfig& imported);

// Texts of the import and export actions. Those with %s take the file name.
enum class ProfileText {
  ConfirmImport,   // question before reading
  ImportComplete,  // after a successful import
  ExportComplete,  // after writing
  ExportFailed,    // the file could not be written
  CutOnImport,     // written values that will not read back whole (%s: their keys)
  ImportRefused,   // the profile held faulty keys: nothing taken from it
};
const char* profileText(ProfileText text, Language language);

}  // namespace torvix::config
