#pragma once

// Between the program's UTF-8 and Win32's UTF-16, and Win32's words for its errors. Used by
// the Win32 edge only.

#include <string>
#include <string_view>

namespace platform {

std::wstring Wide(std::string_view Text);
std::string Utf8(std::wstring_view Text);

// What Win32 says about one of its error codes (GetLastError's), in one line.
std::string SystemMessage(unsigned long Error);

} // namespace platform
