#include "Ppal.h"

#include "platform/framework/Exception.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

TPpalFrm* PpalFrm = nullptr;

TPpalFrm::TPpalFrm()
    : TForm("TPPALFRM", "TPpalFrm",
            {{"FormCreate", [this](platform::TComponent* Sender) { FormCreate(Sender); }},
             {"FormDestroy", [this](platform::TComponent* Sender) { FormDestroy(Sender); }}}),
      PaintBox(FindPaintBox("PaintBox")) {
}

void TPpalFrm::FormCreate(platform::TComponent*) {
    Workers = std::make_unique<std::array<platform::TThreadPtr<THebraPelota>, kBallCount>>();
    std::srand(unsigned(std::time(nullptr)));
    for (int I = 0; I < kBallCount; ++I) {
        try {
            (*Workers)[I] = platform::NewThread<THebraPelota>(PaintBox);
        } catch (const std::system_error& E) {
            // The balls already running are stopped by FormDestroy, which the form fires when
            // its create event fails.
            throw platform::Exception("cannot start a ball: " + E.code().message());
        }
    }
}

void TPpalFrm::FormDestroy(platform::TComponent*) {
    if (!Workers)
        return; // FormCreate failed before it could start any
    // Every stop is requested before the first wait, so the balls stop together. An entry is
    // empty only when FormCreate could not start that worker.
    for (platform::TThreadPtr<THebraPelota>& Worker : *Workers)
        if (Worker)
            Worker->Terminate();
    for (platform::TThreadPtr<THebraPelota>& Worker : *Workers)
        if (Worker)
            Worker.WaitFor();
    Workers.reset();
}
