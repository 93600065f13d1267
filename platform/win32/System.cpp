#include "platform/os/System.h"

#include "Text.h"
#include "platform/framework/Thread.h"

#include <windows.h>

#include <mmsystem.h>

namespace platform {

std::string ProgramName() {
    // The file's name without its folder and its ".exe", as the program was started by.
    std::wstring Path(MAX_PATH, L'\0');
    DWORD Length = 0;
    while ((Length = GetModuleFileNameW(nullptr, Path.data(), DWORD(Path.size()))) == Path.size())
        Path.resize(Path.size() * 2);
    Path.resize(Length);
    const std::size_t Slash = Path.find_last_of(L"\\/");
    std::wstring Name = Slash == std::wstring::npos ? Path : Path.substr(Slash + 1);
    if (Name.size() > 4 && _wcsicmp(Name.c_str() + Name.size() - 4, L".exe") == 0)
        Name.resize(Name.size() - 4);
    return Name.empty() ? "pelotas" : Utf8(Name);
}

void PrepareProcess() {
    // Windows' timer ticks every 15.6 ms unless a program asks for finer: the balls' pause of
    // 10 ms would last a tick and a half. Asked for once, for the life of the process.
    timeBeginPeriod(1);
}

std::string LastSystemError() {
    return SystemMessage(GetLastError());
}

void Sleep(unsigned Milliseconds) {
    ::Sleep(Milliseconds);
}

} // namespace platform
