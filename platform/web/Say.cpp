#include "platform/os/Say.h"

#include "platform/os/System.h"

#include <emscripten/emscripten.h>
#include <string>

namespace platform {

void Say(std::string_view What) {
    // The page shows it in place of the balls and writes it to the console; the browser's
    // thread does that, whichever thread says it.
    std::string Line = ProgramName() + ": ";
    Line.append(What);
    MAIN_THREAD_EM_ASM({ Module.pelotasSay(UTF8ToString($0)); }, Line.c_str());
}

} // namespace platform
