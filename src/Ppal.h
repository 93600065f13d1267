#pragma once

// The main window: a white form filled by a paint box, on which four ball workers draw.

#include "HPelota.h"
#include "platform/framework/Forms.h"

#include <array>
#include <memory>

class TPpalFrm : public platform::TForm {
public:
    static constexpr int kBallCount = 4;

    TPpalFrm();

    void FormCreate(platform::TComponent* Sender);
    void FormDestroy(platform::TComponent* Sender);

    platform::TPaintBox& PaintBox;
    // The running workers, each held until FormDestroy's wait on it returns: that wait
    // releases the worker and empties its entry.
    std::unique_ptr<std::array<platform::TThreadPtr<THebraPelota>, kBallCount>> Workers;
};

// The main form, set when the application creates it.
extern TPpalFrm* PpalFrm;
