// C-style escaping of raw request bytes, one request per transcript line.
#pragma once

#include <string>
#include <string_view>

namespace modsim {

// Printable ASCII stays as it is (including the double quote); backslash,
// CR, LF and tab become \\ \r \n \t; every other byte becomes \xHH.
std::string escapeBytes(std::string_view bytes);

}  // namespace modsim
