/*
 * Makes bytes printable for logs: backslash, CR, LF and tab get C-style escapes, other printable
 * ASCII stays, and every other byte becomes \xHH, so 0x1B becomes \x1B.
 */
#include "modsim/Escape.h"

namespace modsim {

std::string escapeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out.push_back(static_cast<char>(c));
        } else {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        }
    }
  }
  return out;
}

}  // namespace modsim
