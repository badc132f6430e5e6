// Private-profile semantics: what reads back from a file and what a write
// leaves of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PrivateProfile.h"

using torvix::ini::PrivateProfile;

namespace {

struct ReadCase {
  const char* name;
  const char* file;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: absent
};

// Section and key names match without regard to case, and blanks around them and around the value
// are trimmed. One matching pair of quotes is stripped, and ";" only keeps a line from matching a
// plain key. When a section name repeats in another case, only its first occurrence is searched,
// so "first section wins" finds nothing.
const ReadCase kReadCases[] = {
    {"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
    {"lf only", "[A]\nk=v\n", "A", "k", "v"},
    {"lone cr", "[A]\rk=v\r", "A", "k", "v"},
    {"no final line end", "[A]\r\nk=v", "A", "k", "v"},
    {"section case", "[ComSet]\r\nBaudRate=9600\r\n", "COMSET", "baudrate", "9600"},
    {"blanks around", "  [ A ]  \r\n  key  =  some value  \r\n", "A", "KEY", "some value"},
    {"tab blanks", "[A]\r\n\tk\t=\tv\t\r\n", "A", "k", "v"},
    {"double quotes", "[A]\r\nk=\"  x  \"\r\n", "A", "k", "  x  "},
    {"single quotes", "[A]\r\nk='x'\r\n", "A", "k", "x"},
    {"one pair only", "[A]\r\nk=\"\"x\"\"\r\n", "A", "k", "\"x\""},
    {"unmatched quotes kept", "[A]\r\nk=\"x'\r\n", "A", "k", "\"x'"},
    {"lone quote kept", "[A]\r\nk=\"\r\n", "A", "k", "\""},
    {"empty value", "[A]\r\nk=\r\n", "A", "k", ""},
    {"semicolon is value", "[A]\r\nk=ab;cd\r\n", "A", "k", "ab;cd"},
    {"equals in value", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
    {"first key wins", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
    {"first section wins", "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k", nullptr},
    {"key in other section", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", "B", "k", nullptr},
    {"key before any section", "k=1\r\n[A]\r\nj=2\r\n", "A", "k", nullptr},
    {"comment line", "[A]\r\n;k=1\r\n", "A", "k", nullptr},
    {"comment line key", "[A]\r\n;k=1\r\n", "A", ";k", "1"},
    {"line without equals", "[A]\r\nk\r\n", "A", "k", nullptr},
    {"text after bracket", "[A] trailing\r\nk=v\r\n", "A", "k", "v"},
    {"utf8 bom", "\xEF\xBB\xBF[A]\r\nk=v\r\n", "A", "k", "v"},
    {"missing section", "[A]\r\nk=v\r\n", "B", "k", nullptr},
    {"empty file", "", "A", "k", nullptr},
    {"key with blank", "[Manufacturer]\r\nFw Down=1\r\n", "manufacturer", "FW DOWN", "1"},
    {"utf8 value", "[A]\r\nk=中文\r\n", "A", "k", "中文"},
};

class ReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, ReadsAsWindowsDoes) {
  const ReadCase& c = GetParam();
  const PrivateProfile file(c.file);
  const auto value = file.get(c.section, c.key);
  if (c.expected == nullptr) {
    // The streamed *value only runs when the check fails, which means the value is present.
    EXPECT_FALSE(value.has_value()) << *value;
  } else {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);
  }
  // Parsing never changes a byte of the file.
  EXPECT_EQ(file.text(), c.file);
}

// Test names are turned into parameter names by replacing each character other than a letter or
// digit with '_', so "lf only" becomes "lf_only".
INSTANTIATE_TEST_SUITE_P(Ini, ReadTable, testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

// A replaced line is rewritten as key=value followed by "\r\n", keeping the file's key spelling
// and dropping the old blanks and trailing comment. A new key goes after the section's last
// non-blank line, and a new section gets a blank line before it. Values with edge blanks or
// surrounding quotes are quoted so they read back unchanged.
const WriteCase kWriteCases[] = {
    {"replace in place keeps other lines",
     "; settings\n[ComSet]\nBaudRate = 9600 ; old\nParity=0\n", "comset", "baudrate", "115200",
     "; settings\n[ComSet]\nBaudRate=115200\r\nParity=0\n"},
    {"replace keeps the file's key spelling", "[A]\r\nMyKey=1\r\n", "a", "MYKEY", "2", "[A]\r\nMyKey=2\r\n"},
    {"replace only the first of twins", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
    {"new key after the section's last line",
     "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n", "A", "n", "x", "[A]\r\nk=1\r\nn=x\r\n\r\n[B]\r\nj=2\r\n"},
    {"new key in the last section", "[A]\r\nk=1", "A", "n", "x", "[A]\r\nk=1\r\nn=x\r\n"},
    {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "n", "x", "[A]\r\nn=x\r\n[B]\r\n"},
    {"new section at the end", "[A]\r\nk=1\r\n", "B", "n", "x", "[A]\r\nk=1\r\n\r\n[B]\r\nn=x\r\n"},
    {"new section after unended line", "[A]\nk=1", "B", "n", "x", "[A]\nk=1\r\n\r\n[B]\r\nn=x\r\n"},
    {"new section in an empty file", "", "B", "n", "x", "[B]\r\nn=x\r\n"},
    {"blanks kept by quoting", "[A]\r\n", "A", "k", " x ", "[A]\r\nk=\" x \"\r\n"},
    {"quotes kept by quoting", "[A]\r\n", "A", "k", "\"x\"", "[A]\r\nk=\"\"x\"\"\r\n"},
    {"bom kept", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2", "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
};

class WriteTable : public testing::TestWithParam<WriteCase> {};

// The value must read back from the same object and from a fresh parse of its text. value_or turns
// an absent key into a mismatch.
TEST_P(WriteTable, WritesAsWindowsDoes) {
  const WriteCase& c = GetParam();
  PrivateProfile file(c.before);
  ASSERT_TRUE(file.set(c.section, c.key, c.value));
  EXPECT_EQ(file.text(), c.after);
  // What was written reads back, also after a fresh parse.
  EXPECT_EQ(PrivateProfile(file.text()).get(c.section, c.key).value_or("<absent>"), c.value);
}

INSTANTIATE_TEST_SUITE_P(Ini, WriteTable, testing::ValuesIn(kWriteCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Each rejected input leaves the text untouched: a line break or NUL in a value, an empty key or
// one with "=" or a leading blank, and an empty section or one with "]" or a line break.
TEST(Ini, RefusesWhatCannotReadBack) {
  PrivateProfile file("[A]\r\nk=1\r\n");
  const std::string before = file.text();
  EXPECT_FALSE(file.set("A", "k", "two\r\nlines"));
  EXPECT_FALSE(file.set("A", "k", std::string("nul\0x", 5)));
  EXPECT_FALSE(file.set("A", "a=b", "1"));
  EXPECT_FALSE(file.set("A", "", "1"));
  EXPECT_FALSE(file.set("A", " k", "1"));
  EXPECT_FALSE(file.set("A]", "k", "1"));
  EXPECT_FALSE(file.set("", "k", "1"));
  EXPECT_FALSE(file.set("A\n", "k", "1"));
  EXPECT_EQ(file.text(), before);
}

// A second remove of the same key returns false, as does removing a section that is gone.
TEST(Ini, RemovesKeysAndSections) {
  PrivateProfile file("[A]\r\nk=1\r\nj=2\r\n[B]\r\nx=3\r\n");
  EXPECT_TRUE(file.remove("a", "K"));
  EXPECT_FALSE(file.remove("a", "K"));
  EXPECT_EQ(file.text(), "[A]\r\nj=2\r\n[B]\r\nx=3\r\n");
  EXPECT_TRUE(file.removeSection("A"));
  EXPECT_EQ(file.text(), "[B]\r\nx=3\r\n");
  EXPECT_FALSE(file.removeSection("A"));
}

// Names are listed once each in their first spelling. Keys come only from the first [A], so K is
// dropped as a twin of k, and the z under [a] is left out.
TEST(Ini, ListsSectionsAndKeysOnce) {
  const PrivateProfile file("[A]\r\nk=1\r\nK=2\r\nj=3\r\n[B]\r\n[a]\r\nz=1\r\n");
  EXPECT_EQ(file.sections(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(file.keys("a"), (std::vector<std::string>{"k", "j"}));
  EXPECT_TRUE(file.keys("C").empty());
}

// Each test gets its own temp file named from the process id and test name. The file is removed
// before and after the test, so no run sees a leftover.
class IniFile : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("torvix_ini_" + std::to_string(::getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini"))
                .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string path_;
};

TEST_F(IniFile, WindowsStyleEntryPoints) {
  using torvix::ini::GetPrivateProfileString;
  using torvix::ini::WritePrivateProfileString;
  // A missing file yields the default.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "dflt", path_), "dflt");  // missing file
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "value", path_));
  ASSERT_TRUE(WritePrivateProfileString("A", "j", "2", path_));
  EXPECT_EQ(contents(), "[A]\r\nk=value\r\nj=2\r\n");
  EXPECT_EQ(GetPrivateProfileString("a", "K", "dflt", path_), "value");

  char small[4];
  // A 4-byte buffer holds 3 characters plus the terminator, and the call returns the 3 characters
  // copied.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", small, sizeof small, path_), 3u);
  EXPECT_STREQ(small, "val");
  char big[32];
  EXPECT_EQ(GetPrivateProfileString("A", "none", "fallback", big, sizeof big, path_), 8u);
  EXPECT_STREQ(big, "fallback");
  // A null buffer of size 0 copies nothing and returns 0.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", nullptr, 0, path_), 0u);

  // A null value removes the key, and a null key then removes the whole section, leaving an empty
  // file.
  ASSERT_TRUE(WritePrivateProfileString("A", "k", nullptr, path_));
  EXPECT_EQ(contents(), "[A]\r\nj=2\r\n");
  ASSERT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, path_));
  EXPECT_EQ(contents(), "");
  // A value with a line break is refused, as is a path in a directory that does not exist.
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "x\ny", path_));
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", "/nonexistent-dir/x.ini"));
}

}  // namespace

namespace {

struct BreakCase {
  const char* name;
  const char* file;
  bool broken;  // the value of A/k holds a line break that is not a line end
};

// A value counts as broken when it holds a lone CR, an LF inside a CRLF file, or a CRLF inside an
// LF file, and the text after it is ordinary. An LF followed by a comment, blank line, key,
// section or unended last line counts as a line end instead.
const BreakCase kBreakCases[] = {
    {"plain crlf", "[A]\r\nk=ab\r\nj=1\r\n", false},
    {"plain lf", "[A]\nk=ab\nj=1\n", false},
    {"lone cr inside", "[A]\r\nk=ab\rcd\r\n", true},
    {"lone cr at the end", "[A]\r\nk=ab\r\r\n", true},
    {"lf inside a crlf file", "[A]\r\nk=ab\ncd\r\n", true},
    {"crlf inside an lf file", "[A]\nk=ab\r\ncd\n", true},
    {"stray line, same ends (crlf)", "[A]\r\nk=ab\r\nstray text\r\n", false},
    {"stray line, same ends (lf)", "[A]\nk=ab\nstray text\n", false},
    {"comment after", "[A]\r\nk=ab\n; note\r\n", false},
    {"hash comment after", "[A]\r\nk=ab\n# note\r\n", false},
    {"blank after", "[A]\r\nk=ab\n\r\n", false},
    {"key after", "[A]\r\nk=ab\nj=1\r\n", false},
    {"section after", "[A]\r\nk=ab\n[B]\r\n", false},
    {"last line unended", "[A]\r\nk=ab\ncd", false},
    {"key absent", "[A]\r\nj=ab\rcd\r\n", false},
};

TEST(Ini, LineBreakInsideAValueIsTold) {
  for (const BreakCase& c : kBreakCases) {
    SCOPED_TRACE(c.name);
    const PrivateProfile file(c.file);
    // The lookup is written in the other case, which checks that matching ignores case here too.
    EXPECT_EQ(file.valueBrokenAcrossLines("a", "K"), c.broken);
  }
}

}  // namespace
