/*
 * Builds the one-line messages that tell why a window could not be opened, shown or kept running.
 * Most go through Joined, which leaves out the colon when there is no reason to give; display
 * names pass through Printable first, so that a control character in one cannot break the line.
 */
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

std::string Printable(std::string_view Name) {
    std::string Shown;
    for (const char C : Name) {
        // Unsigned, since a plain char may be negative from 0x80 up and would then pass the test
        // for control characters. Those bytes are kept, so UTF-8 names stay whole; 0x1B becomes
        // \x1b.
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '\n')
            Shown += "\\n";
        else if (C == '\t')
            Shown += "\\t";
        else if (Byte < 0x20 || Byte == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            Shown += "\\x";
            Shown += kHex[Byte >> 4];
            Shown += kHex[Byte & 0xF];
        } else
            Shown += C;
    }
    return Shown;
}

std::string CannotOpen(std::string_view Display, std::string_view Why) {
    if (Display.empty())
        return Joined("cannot open display", Why);
    // The name takes the place after the colon, so the reason goes in brackets: "cannot open
    // display: :0 (refused)".
    std::string Line = Joined("cannot open display", Printable(Display));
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
    return "lost the connection to the display " + Printable(Display);
}

std::string NotEnoughMemory(int Width, int Height) {
    return "not enough memory for a window of " + std::to_string(Width) + " x " +
           std::to_string(Height);
}

std::string LoopFailed(std::string_view Why) {
    return Joined("the message loop failed", Why);
}

} // namespace platform
