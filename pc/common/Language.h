// The interface language and the one record every text table is made of:
// a text in Chinese and in English (UTF-8, byte for byte as shown).
#pragma once

namespace torvix {

enum Language : int { kChinese = 0, kEnglish = 1 };

// The language of a stored or command-line flag: 1 English, anything else
// Chinese (the settings file and the options keep the number).
constexpr Language languageFromFlag(int flag) { return flag == 1 ? kEnglish : kChinese; }
constexpr int languageFlag(Language language) { return language == kEnglish ? 1 : 0; }

struct Bilingual {
  const char* zh;
  const char* en;
  constexpr const char* in(Language language) const { return language == kEnglish ? en : zh; }
};

}  // namespace torvix
