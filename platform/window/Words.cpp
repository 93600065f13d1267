#include "Words.h"

namespace platform {

namespace {

std::string Joined(std::string_view What, std::string_view Why) {
    std::string Line(What);
    if (!Why.empty())
        Line.append(": ").append(Why);
    return Line;
}

} // namespace

std::string CannotOpen(std::string_view Display, std::string_view Why) {
    if (Display.empty())
        return Joined("cannot open display", Why);
    std::string Line = Joined("cannot open display", Display);
    if (!Why.empty())
        Line.append(" (").append(Why).append(")");
    return Line;
}

std::string CannotShow(std::string_view Why) {
    return Joined("cannot show the window", Why);
}

std::string CannotCreate(std::string_view Why) {
    return Joined("cannot create the window", Why);
}

std::string Lost(std::string_view Display) {
    return "lost the connection to the display " + std::string(Display);
}

std::string LoopFailed(std::string_view Why) {
    return Joined("the message loop failed", Why);
}

} // namespace platform
