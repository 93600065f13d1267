#include "platform/os/Say.h"

#include "platform/os/System.h"

#include <windows.h>

#include <string>

namespace platform {

namespace {

// What a writer thread writes, its own: a writer given up on may outlive the call.
struct TLine {
    HANDLE Out;
    std::string Text;
};

DWORD WINAPI WriteLine(void* Parameter) {
    TLine* const Line = static_cast<TLine*>(Parameter);
    std::string_view Left = Line->Text;
    DWORD Written = 0;
    while (!Left.empty() &&
           WriteFile(Line->Out, Left.data(), DWORD(Left.size()), &Written, nullptr) && Written > 0)
        Left.remove_prefix(Written);
    delete Line;
    return 0;
}

} // namespace

void Say(std::string_view What) {
    const HANDLE Out = GetStdHandle(STD_ERROR_HANDLE);
    if (!Out || Out == INVALID_HANDLE_VALUE)
        return; // started without one, as a program with a window usually is
    auto* Line = new TLine{Out, ProgramName() + ": " + std::string(What) + "\n"};
    // A write to a pipe no one reads waits for ever: it is made on a thread of its own, given
    // a quarter of a second, and then cancelled.
    const HANDLE Writer = CreateThread(nullptr, 0, WriteLine, Line, 0, nullptr);
    if (!Writer) {
        delete Line;
        return;
    }
    if (WaitForSingleObject(Writer, 250) == WAIT_TIMEOUT)
        CancelSynchronousIo(Writer);
    WaitForSingleObject(Writer, 250);
    CloseHandle(Writer);
}

} // namespace platform
