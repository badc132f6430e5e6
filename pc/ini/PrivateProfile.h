// Private-profile files ("user.ini", parameter profiles): sections of
// "key=value" lines, read and written the way the Windows private-profile
// functions do, so files written by the tool on either system read the same.
//
// Reading:
//  - section names and keys compare case-insensitively (ASCII); the first
//    matching section and the first matching key in it win;
//  - a section line is "[name]" (blanks around it ignored); a key line is
//    "key=value" with blanks around key and value removed, then one pair of
//    matching enclosing quotes ("..." or '...') removed from the value;
//  - lines are ended by LF or CRLF (a lone CR also ends a line); a UTF-8
//    byte-order mark at the start is skipped; lines that are neither section
//    nor key (comments, blanks, junk) are kept but never match;
//  - the value is returned as it stands: a ';' inside it is part of it (a
//    caller that treats it as a comment cuts it itself).
//
// Writing:
//  - an existing key's line is replaced in place (the key keeps the spelling
//    found in the file); every other line stays byte-identical;
//  - a new key goes after the last non-blank line of its section; a new
//    section goes at the end of the file;
//  - every line written is ended by CRLF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvix::ini {

class PrivateProfile {
 public:
  PrivateProfile() = default;
  // Parses the bytes of a file. Never fails: whatever cannot be a section
  // or key line is kept as an opaque line.
  explicit PrivateProfile(std::string_view text);

  // Reads a file; false when it cannot be read (the profile is then empty).
  bool load(const std::string& path);
  // Writes the file whole; false when it cannot be written.
  bool save(const std::string& path) const;
  // The file's bytes as they would be saved.
  std::string text() const;

  // The value of `key` in `section`, or nothing when either is absent.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Whether the key's value is broken across lines by a line break that is
  // not one of the file's own line ends: its line ends in a lone CR (files
  // end their lines with LF or CRLF), or in another end than the next line,
  // which goes on with text that is neither a section, a key, a comment
  // (';' or '#') nor blank ("k=a\nb\r\n" in a CRLF file). A stray text
  // line after a key with the same line end as the key's is taken for junk,
  // as Windows does. get() returns the value up to the break; a caller that
  // cannot take a cut value asks this. False when the key is absent.
  bool valueBrokenAcrossLines(std::string_view section, std::string_view key) const;
  // get() and valueBrokenAcrossLines() in one look-up.
  std::optional<std::string> get(std::string_view section, std::string_view key, bool& brokenAcrossLines) const;
  bool hasSection(std::string_view section) const;
  // Keys of a section in file order (first spelling of each), empty when
  // the section is absent.
  std::vector<std::string> keys(std::string_view section) const;
  // Section names in file order (the first of duplicates).
  std::vector<std::string> sections() const;

  // Sets `key` in `section` (see Writing). A value that reading would trim
  // or unquote is written inside one pair of double quotes, so it reads back
  // unchanged. False, and nothing changed, when a name could not be read
  // back as written (empty or untrimmed, ']' in a section name, '=' in a
  // key) or a line break or NUL is in a name or the value.
  bool set(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key's line; false when it was absent.
  bool remove(std::string_view section, std::string_view key);
  // Removes the section line and every line up to the next section.
  bool removeSection(std::string_view section);

 private:
  struct Line {
    Line(std::string body, std::string end);
    std::string body;  // without its line end
    std::string end;   // "\r\n", "\n", "\r" or "" (last line without end)
    // The body is a "[name]" line; kept so that look-ups parse only the
    // section lines they compare. A body replaced in place stays a key line.
    bool section;
  };
  struct SectionSpan {
    std::size_t header;  // index of the "[name]" line
    std::size_t end;     // one past the section's last line
  };
  std::optional<SectionSpan> findSection(std::string_view section) const;
  std::optional<std::size_t> findKey(const SectionSpan& span, std::string_view key) const;
  void ensureLastLineEnded();
  // The key line at `index` is broken by a stray line break (see
  // valueBrokenAcrossLines).
  bool lineBrokenAt(std::size_t index) const;

  std::string bom_;
  std::vector<Line> lines_;
};

// Windows-style entry points on a file path. A missing file reads as empty.
//
// The value of `key`, or `fallback` when the file, section or key is absent.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    const std::string& path);
// The same into a caller's buffer of `size` bytes: at most size - 1 bytes
// and a terminating NUL; returns the number of bytes copied (size - 1 when
// the value was cut). 0 for a null buffer or size 0.
std::size_t GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    char* buffer, std::size_t size, const std::string& path);
// Sets a key (`value` given), removes it (`value` null), or removes the
// whole section (`key` null). The file is created when missing. False when
// the file cannot be written or the names or value are refused.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path);

}  // namespace torvix::ini
