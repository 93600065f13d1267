/*
 * Converts between UTF-8 and UTF-16 with two Win32 calls, one to measure and one to fill a string
 * of that size; error messages pass through the same conversion.
 */
#include "Text.h"

#include <windows.h>

namespace platform {

std::wstring Wide(std::string_view Text) {
    // Win32 fails on a length of zero.
    if (Text.empty())
        return {};
    // With the length given, no terminator is needed or counted: the two bytes of "é" give 1.
    const int Size = MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0);
    std::wstring Result(std::size_t(Size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), Result.data(), Size);
    return Result;
}

std::string Utf8(std::wstring_view Text) {
    if (Text.empty())
        return {};
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string Result(std::size_t(Size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), Result.data(), Size, nullptr,
                        nullptr);
    return Result;
}

std::string SystemMessage(unsigned long Error) {
    wchar_t* Buffer = nullptr;
    // Win32 allocates the text and stores its address in Buffer, hence the cast; LocalFree
    // releases it.
    const DWORD Length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
    // Length is 0 when no message was found, and the code's number is given instead.
    std::string Said = Length ? Utf8({Buffer, Length}) : "error " + std::to_string(Error);
    if (Buffer)
        LocalFree(Buffer);
    // Win32 ends its messages with a full stop and a line break; the program's line goes on.
    while (!Said.empty() &&
           (Said.back() == '\n' || Said.back() == '\r' || Said.back() == ' ' || Said.back() == '.'))
        Said.pop_back();
    return Said;
}

} // namespace platform
