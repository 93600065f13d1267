#pragma once

// The application object: it opens the display, makes the forms with their windows, runs the
// message loop, and at program exit destroys the forms in order, firing their destroy events
// before anything they use goes away.

#include "Forms.h"
#include "platform/draw/Image.h"

#include <exception>
#include <memory>
#include <vector>

namespace platform {

class TDisplay;
class TStopSignals;

class TApplication {
public:
    TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication();

    // Opens the display; throws Exception when there is none a person could see.
    void Initialize();

    // Makes a T from its layout, stores it in Reference, makes its window and fires its create
    // event. The first form made is the main form: closing it ends Run.
    template <class T> void CreateForm(T*& Reference) {
        TFormPtr<TForm> Form(new T());
        Reference = static_cast<T*>(Form.get());
        AddForm(std::move(Form));
    }

    // Shows the forms' windows, then runs the message loop until the main form is closed (or
    // the program is asked to quit).
    void Run();

    // Tells the user about a failure: on stderr, and in a message box where a display is open.
    void ShowException(const std::exception& E);

private:
    void AddForm(TFormPtr<TForm> Form);

    // Declared first, so that it goes last: a stop signal counts to the end of the orderly
    // stop.
    std::unique_ptr<TStopSignals> m_signals;
    std::vector<TImage> m_icons;
    std::vector<TFormPtr<TForm>> m_forms;
    std::unique_ptr<TDisplay> m_display;
};

extern TApplication Application;

} // namespace platform
