#include "Application.h"

#include "Display.h"
#include "Exception.h"
#include "Image.h"
#include "Resources.h"
#include "Say.h"
#include "StopSignals.h"
#include "sdl/SdlDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

namespace platform {

TApplication Application;

namespace {

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null:
// otherwise the display connection would get one of those numbers, and anything written to
// standard error would go into the display's protocol stream.
void KeepStandardDescriptorsOpen() {
    for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd)
        if (fcntl(Fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != Fd)
            throw Exception(std::string("cannot open /dev/null: ") + std::strerror(errno));
}

// The main icon at the sizes window managers and task bars ask for most, each drawn for its
// size.
std::vector<TImage> WindowIcons() {
    const TIcon Icon = ParseIcon(FindResource("MAINICON"), "MAINICON");
    std::vector<TImage> Icons;
    for (int Size : {16, 32, 48, 64})
        Icons.push_back(DrawIcon(Icon, Size));
    return Icons;
}

} // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() {
    // Destroy events first, while every form, paint box and window is whole: that is where the
    // forms stop whatever still draws on them.
    for (auto& Form : m_forms)
        Form->BeforeDestruction();
    m_display.reset();
    m_forms.clear();
}

void TApplication::Initialize() {
    if (m_display)
        return;
    // A line to standard error that no one reads any more must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    KeepStandardDescriptorsOpen();
    // A display that has stopped answering can hold the main thread in a round trip; past
    // this the program says so and leaves.
    if (!m_signals)
        m_signals = std::make_unique<TStopSignals>(std::chrono::milliseconds(900),
                                                   std::string(program_invocation_short_name) +
                                                       ": the display does not answer\n");
    m_icons = WindowIcons();
    m_display = OpenDisplay();
}

void TApplication::AddForm(TFormPtr<TForm> Form) {
    TForm& Added = *Form;
    m_forms.push_back(std::move(Form));
    if (m_display)
        m_display->AddWindow(Added, m_icons);
    Added.AfterConstruction();
}

void TApplication::Run() {
    if (m_display)
        m_display->Run(*m_signals);
}

void TApplication::ShowException(const std::exception& E) {
    const char* Message = dynamic_cast<const std::bad_alloc*>(&E) ? "not enough memory" : E.what();
    Say(Message);
    if (m_display) {
        const TStopSignals::TModal WhileTheBoxIsUp;
        ShowMessageBox(program_invocation_short_name, Message);
    }
}

} // namespace platform
