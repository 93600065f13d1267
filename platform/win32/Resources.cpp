#include "platform/resources/Resources.h"

#include "platform/framework/Exception.h"

#include <windows.h>
// Win32's name for the Unicode call, which would rename the program's own.
#undef FindResource

#include <string>

namespace platform {

// The program's resources are Windows' own, built into the .exe from res/ (pelotas.rc); the
// layouts and the icon's description are data (RCDATA).
std::string_view FindResource(std::string_view Name) {
    const std::wstring Wide(Name.begin(), Name.end()); // the names are ASCII
    HMODULE Program = GetModuleHandleW(nullptr);
    HRSRC Found = FindResourceW(Program, Wide.c_str(), MAKEINTRESOURCEW(10)); // RT_RCDATA
    HGLOBAL Loaded = Found ? LoadResource(Program, Found) : nullptr;
    const void* Data = Loaded ? LockResource(Loaded) : nullptr;
    if (!Data)
        throw Exception("the program carries no resource " + std::string(Name));
    // Loaded with the program, and there until it ends: nothing to free.
    return {static_cast<const char*>(Data), SizeofResource(Program, Found)};
}

} // namespace platform
