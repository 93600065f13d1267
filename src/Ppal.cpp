#include "Ppal.h"

#include <cstdlib>
#include <ctime>

TPpalFrm* PpalFrm = nullptr;

TPpalFrm::TPpalFrm()
    : TForm("TPPALFRM", "TPpalFrm",
            {{"FormCreate", [this](platform::TComponent* Sender) { FormCreate(Sender); }},
             {"FormDestroy", [this](platform::TComponent* Sender) { FormDestroy(Sender); }}}),
      PaintBox(FindPaintBox("PaintBox")) {
}

void TPpalFrm::FormCreate(platform::TComponent*) {
    Workers = std::make_unique<std::array<THebraPelota*, kBallCount>>();
    std::srand(unsigned(std::time(nullptr)));
    for (int I = 0; I < kBallCount; ++I)
        (*Workers)[I] = platform::NewThread<THebraPelota>(PaintBox);
}

void TPpalFrm::FormDestroy(platform::TComponent*) {
    // Every stop is requested before the first wait, so the balls stop together.
    for (THebraPelota* Worker : *Workers)
        Worker->Terminate();
    for (THebraPelota* Worker : *Workers)
        Worker->WaitFor();
    Workers.reset();
}
