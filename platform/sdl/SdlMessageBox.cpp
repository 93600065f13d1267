/*
 * Shows an error box that belongs to no window and blocks until it is closed.
 */
#include "Sdl.h"

#include <SDL.h>

namespace platform {

void ShowSdlMessageBox(const std::string& Title, const std::string& Message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), Message.c_str(), nullptr);
}

} // namespace platform
