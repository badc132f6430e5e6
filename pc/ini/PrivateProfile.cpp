/*
 * Keeps an INI file as a list of lines, each with its body and its exact line ending, and holds
 * any leading byte-order mark apart, so text() rebuilds an unedited file byte for byte. A lookup
 * takes the first section whose name matches without regard to case, spans it up to the next
 * section line, and then looks for a key line inside that span. set, remove and removeSection edit
 * the line list in place, and the lines they write end in "\r\n". The free
 * Get/WritePrivateProfileString functions load the file, act on it and save it again on each call.
 */
#include "PrivateProfile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace torvix::ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Only ASCII letters are folded, so other bytes must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The name of a section line "[name]", or nothing. Text after the closing
// bracket is ignored, as Windows does.
std::optional<std::string_view> sectionName(std::string_view body) {
  const std::string_view line = trim(body);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Example: "[ Net ]x" gives "Net".
  return trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// A key line "key=value" (blanks around both removed), or nothing.
std::optional<KeyLine> keyLine(std::string_view body) {
  const std::size_t equals = body.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = trim(body.substr(0, equals));
  // A key cannot start with '[', so a line like "[a=b]" stays a section line and not a key.
  if (key.empty() || key.front() == '[') return std::nullopt;
  return KeyLine{key, trim(body.substr(equals + 1))};
}

std::string_view unquote(std::string_view value) {
  // Only matching outer quotes are removed; example: "'ab'" gives ab, while a value that opens a
  // quote but does not close it is kept as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The length 3 makes the NUL part of the set instead of ending the string.
bool hasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool validSection(std::string_view section) {
  return !section.empty() && trim(section) == section && section.find(']') == std::string_view::npos &&
         !hasLineBreakOrNul(section);
}

bool validKey(std::string_view key) {
  return !key.empty() && trim(key) == key && key.front() != '[' && key.find('=') == std::string_view::npos &&
         !hasLineBreakOrNul(key);
}

// The text written for a value: the value itself, or the value in quotes
// when reading would otherwise trim it or take its own quotes off.
std::string storedValue(std::string_view value) {
  // Example: " a" is stored as "\" a\"" and 'x' (with its quotes) as "\"'x'\"", so get() returns
  // exactly what was set.
  if (trim(value) == value && unquote(value) == value) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

}  // namespace

PrivateProfile::Line::Line(std::string bodyText, std::string lineEnd)
    : body(std::move(bodyText)), end(std::move(lineEnd)), section(sectionName(body).has_value()) {}

PrivateProfile::PrivateProfile(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) {
    bom_ = kBom;
    text.remove_prefix(kBom.size());
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      // A last line with no ending keeps an empty end, so text() adds none.
      lines_.push_back(Line{std::string(text.substr(pos)), ""});
      break;
    }
    std::size_t endLength = 1;
    // "\r\n" is one ending of two bytes, and a lone "\r" or "\n" is one of one byte; example:
    // "a\r\nb\rc" gives a, b and c with the ends "\r\n", "\r" and "".
    if (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') endLength = 2;
    lines_.push_back(Line{std::string(text.substr(pos, stop - pos)), std::string(text.substr(stop, endLength))});
    pos = stop + endLength;
  }
}

bool PrivateProfile::load(const std::string& path) {
  *this = PrivateProfile();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  *this = PrivateProfile(bytes);
  return true;
}

bool PrivateProfile::save(const std::string& path) const {
  const std::string bytes = text();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  // The stream's state after flush() reports whether the write failed.
  return static_cast<bool>(out);
}

std::string PrivateProfile::text() const {
  std::string bytes = bom_;
  for (const Line& line : lines_) {
    bytes += line.body;
    bytes += line.end;
  }
  return bytes;
}

std::optional<PrivateProfile::SectionSpan> PrivateProfile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // sectionName always has a value here, because the section flag was set from it.
    if (!lines_[i].section || !sameName(*sectionName(lines_[i].body), section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !lines_[end].section) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> PrivateProfile::findKey(const SectionSpan& span, std::string_view key) const {
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    const auto line = keyLine(lines_[i].body);
    if (line && sameName(line->key, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> PrivateProfile::get(std::string_view section, std::string_view key) const {
  const auto span = findSection(section);
  if (!span) return std::nullopt;
  const auto index = findKey(*span, key);
  if (!index) return std::nullopt;
  // keyLine always has a value here, because findKey matched it.
  return std::string(unquote(keyLine(lines_[*index].body)->value));
}

namespace {

// A line that carries on the value of the key line before it.
bool continuesValue(std::string_view body) {
  const std::string_view line = trim(body);
  // Blank lines and lines starting with ';' or '#' never carry on a value.
  if (line.empty() || line.front() == ';' || line.front() == '#') return false;
  return !sectionName(body) && !keyLine(body);
}

}  // namespace

bool PrivateProfile::valueBrokenAcrossLines(std::string_view section, std::string_view key) const {
  bool broken = false;
  get(section, key, broken);
  return broken;
}

std::optional<std::string> PrivateProfile::get(std::string_view section, std::string_view key,
                                               bool& brokenAcrossLines) const {
  brokenAcrossLines = false;
  const auto span = findSection(section);
  if (!span) return std::nullopt;
  const auto index = findKey(*span, key);
  if (!index) return std::nullopt;
  brokenAcrossLines = lineBrokenAt(*index);
  return std::string(unquote(keyLine(lines_[*index].body)->value));
}

bool PrivateProfile::lineBrokenAt(std::size_t index) const {
  const Line& line = lines_[index];
  // A key line ending in a lone "\r" always counts as broken.
  if (line.end == "\r") return true;
  if (index + 1 >= lines_.size()) return false;
  const Line& next = lines_[index + 1];
  // Example: a key line ending "\r\n" followed by a plain text line ending "\n" counts as broken;
  // the same line at the end of the file, with no ending, does not.
  return !next.end.empty() && next.end != line.end && continuesValue(next.body);
}

bool PrivateProfile::hasSection(std::string_view section) const { return findSection(section).has_value(); }

std::vector<std::string> PrivateProfile::keys(std::string_view section) const {
  std::vector<std::string> names;
  const auto span = findSection(section);
  if (!span) return names;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    const auto line = keyLine(lines_[i].body);
    if (!line) continue;
    // Keys are listed once each, without regard to case, keeping the first spelling.
    const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, line->key); });
    if (!seen) names.emplace_back(line->key);
  }
  return names;
}

std::vector<std::string> PrivateProfile::sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (!line.section) continue;
    const auto name = sectionName(line.body);
    const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, *name); });
    if (!seen) names.emplace_back(*name);
  }
  return names;
}

void PrivateProfile::ensureLastLineEnded() {
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = "\r\n";
}

bool PrivateProfile::set(std::string_view section, std::string_view key, std::string_view value) {
  if (!validSection(section) || !validKey(key) || hasLineBreakOrNul(value)) return false;
  const std::string line = std::string(key) + "=" + storedValue(value);
  const auto span = findSection(section);
  if (!span) {
    ensureLastLineEnded();
    // A blank line goes before the new section unless the last line is already blank.
    if (!lines_.empty() && !trim(lines_.back().body).empty()) lines_.push_back(Line{"", "\r\n"});
    lines_.push_back(Line{"[" + std::string(section) + "]", "\r\n"});
    lines_.push_back(Line{line, "\r\n"});
    return true;
  }
  if (const auto index = findKey(*span, key)) {
    Line& existing = lines_[*index];
    // The key keeps its existing spelling and the value is replaced, and the line's ending becomes
    // "\r\n".
    existing.body = std::string(keyLine(existing.body)->key) + "=" + storedValue(value);
    existing.end = "\r\n";
    return true;
  }
  std::size_t insertAt = span->end;
  while (insertAt > span->header + 1 && trim(lines_[insertAt - 1].body).empty()) --insertAt;
  if (insertAt == lines_.size()) ensureLastLineEnded();
  // The line above the new one gets an ending, so the two bodies do not run together.
  if (insertAt > 0 && lines_[insertAt - 1].end.empty()) lines_[insertAt - 1].end = "\r\n";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                Line{line, "\r\n"});
  return true;
}

bool PrivateProfile::remove(std::string_view section, std::string_view key) {
  const auto span = findSection(section);
  if (!span) return false;
  const auto index = findKey(*span, key);
  if (!index) return false;
  // Only the first matching key line is removed; later duplicates remain.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
  return true;
}

bool PrivateProfile::removeSection(std::string_view section) {
  const auto span = findSection(section);
  if (!span) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(span->end));
  return true;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    const std::string& path) {
  PrivateProfile file;
  // A file that fails to load reads as empty, so the fallback is returned.
  file.load(path);
  if (auto value = file.get(section, key)) return *value;
  return std::string(fallback);
}

std::size_t GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    char* buffer, std::size_t size, const std::string& path) {
  if (!buffer || size == 0) return 0;
  const std::string value = GetPrivateProfileString(section, key, fallback, path);
  // Example: a buffer of size 4 and the value "hello" get "hel" and a NUL, and 3 is returned.
  const std::size_t copied = std::min(value.size(), size - 1);
  std::memcpy(buffer, value.data(), copied);
  buffer[copied] = '\0';
  return copied;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path) {
  if (!section) return false;
  PrivateProfile file;
  file.load(path);
  bool changed = true;
  // A null key removes the whole section, and a null value removes only the key.
  if (!key) {
    changed = file.removeSection(section);
  } else if (!value) {
    changed = file.remove(section, key);
  } else if (!file.set(section, key, value)) {
    return false;
  }
  // The file is written only when something changed; removing something that is not there returns
  // true and writes nothing.
  return !changed || file.save(path);
}

}  // namespace torvix::ini
