// What the text form of a request accepts in its arguments beyond the
// checks of single values: double quotes that open and close whole fields.
// The parameter table checks values with it before anything is sent.
#pragma once

#include <string_view>

namespace torvix::link {

// True when the double quotes of a text argument list all open or close a
// field (a leading "!" of the save form aside), so the module sees the
// fields the operation formatted.
bool QuotesDelimitFields(std::string_view arguments);

}  // namespace torvix::link
