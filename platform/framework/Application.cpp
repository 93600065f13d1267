#include "Application.h"

#include "Exception.h"
#include "platform/draw/Image.h"
#include "platform/os/Say.h"
#include "platform/os/StopSignals.h"
#include "platform/os/System.h"
#include "platform/resources/Resources.h"
#include "platform/window/Display.h"
#include "platform/window/Edge.h"

#include <new>
#include <string>

namespace platform {

TApplication Application;

namespace {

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
    if (m_signals)
        m_signals->WatchDisplay(kNoHandle);
    m_forms.clear();
}

void TApplication::Initialize() {
    if (m_display)
        return;
    PrepareProcess();
    // A display that has stopped answering can hold the main thread in a round trip; past
    // this the program says so and leaves.
    if (!m_signals)
        m_signals = std::make_unique<TStopSignals>(
            std::chrono::milliseconds(900), ProgramName() + ": the display does not answer\n");
    m_icons = WindowIcons();
    try {
        m_display = std::make_unique<TDisplay>(
            OpenEdge([this](TWaitHandle Connection) { m_signals->WatchDisplay(Connection); }));
    } catch (...) {
        m_signals->WatchDisplay(kNoHandle);
        throw;
    }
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
        ShowMessageBox(ProgramName(), Message, m_icons);
    }
}

} // namespace platform
