// The parameter store of one simulated module: which parameter verbs its
// model knows, their factory values, the working copy the commands change
// and the copy kept in flash. The verbs of one number or one text are
// those of the parameter table's rows (their module part: models, bounds,
// factory value); the verbs of several fields are checked here.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace modsim {

// Error numbers a module answers with "+ERR=-<n>".
enum ModuleError : int {
  kErrInvalidCommand = 1,     // not a command of the language
  kErrNotSupported = 2,       // a command this module does not carry
  kErrBadOperator = 3,        // missing or malformed operator
  kErrBadArgument = 4,        // argument out of range or malformed
  kErrForbiddenOperator = 5,  // e.g. setting a read-only value
};

// Model type decided by the firmware part of a version text ("H1.00.00.0001,F6.20.ab@x"
// has the firmware part "F6.20.ab"). Types 1-10; unknown firmware gives 1.
int modelTypeForVersion(std::string_view version);

// The firmware part of a version text: between the first "," and the first
// "@" (the whole text, up to "@", when there is no ",").
std::string firmwarePart(std::string_view version);

// True when `verb` names a parameter verb (one with set, save and query forms).
bool isParameterVerb(std::string_view verb);

class ParamStore {
 public:
  // A store holding the parameters of the model that reports `version`.
  explicit ParamStore(std::string_view version);

  int modelType() const { return modelType_; }
  bool supports(std::string_view verb) const;

  // Checks `argument` (the text after "=" or "=!") and stores its normalised
  // payload in the working copy; `saveToFlash` also writes it to flash.
  // Returns 0 or a ModuleError.
  int set(std::string_view verb, std::string_view argument, bool saveToFlash);

  // The working payload of a supported verb ("" for an unknown one).
  std::string get(std::string_view verb) const;
  // Stores `payload` unchecked in the working copy and in flash.
  void put(std::string_view verb, std::string_view payload);

  void saveToFlash() { flash_ = working_; }
  void loadFromFlash() { working_ = flash_; }
  void restoreFactory() { working_ = flash_ = factory_; }
  std::string flashValue(std::string_view verb) const;

 private:
  using Values = std::map<std::string, std::string, std::less<>>;
  int modelType_;
  Values factory_;
  Values working_;
  Values flash_;
};

}  // namespace modsim
