/*
 * Turns the text of an XPM picture into a TImage of 32-bit pixels, alpha in the top byte, rows
 * from the top down. The quoted strings are collected first, then read by position: the header,
 * the colour entries, the pixel rows. Anything that does not fit goes to Fail, which throws, so a
 * caller gets a complete image or an exception naming the source.
 */
#include "Image.h"

#include "Exception.h"

#include <charconv>
#include <map>
#include <sstream>
#include <string>

namespace platform {

namespace {

[[noreturn]] void Fail(std::string_view Source, const std::string& Why) {
    throw Exception("picture " + std::string(Source) + ": " + Why);
}

// The quoted strings of the file, in order; XPM keeps everything in them.
std::vector<std::string_view> QuotedStrings(std::string_view Text) {
    // These are views into Text, as are the palette's keys later, so nothing here may outlive it.
    // A quote that is never closed ends the scan and its string is dropped.
    std::vector<std::string_view> Strings;
    for (std::size_t Open = Text.find('"'); Open != std::string_view::npos;) {
        const std::size_t Close = Text.find('"', Open + 1);
        if (Close == std::string_view::npos)
            break;
        Strings.push_back(Text.substr(Open + 1, Close - Open - 1));
        Open = Text.find('"', Close + 1);
    }
    return Strings;
}

// "None" becomes 0, wholly transparent; "#3080E0" becomes 0xFF3080E0, opaque.
std::uint32_t ParseXpmColor(std::string_view Source, std::string_view Text) {
    if (Text == "None")
        return 0;
    unsigned Rgb = 0;
    if (Text.size() == 7 && Text[0] == '#') {
        const auto [End, Error] = std::from_chars(Text.data() + 1, Text.data() + 7, Rgb, 16);
        // from_chars stops at the first character that is not a hex digit without reporting an
        // error, so "#12G456" is refused only by the End check.
        if (Error == std::errc() && End == Text.data() + 7)
            return 0xFF000000u | Rgb;
    }
    Fail(Source, "unknown colour \"" + std::string(Text) + "\"");
}

} // namespace

TImage ParseXpm(std::string_view Text, std::string_view Source) {
    const std::vector<std::string_view> Strings = QuotedStrings(Text);
    if (Strings.empty())
        Fail(Source, "no XPM header");
    int Width = 0, Height = 0, Colors = 0, CharsPerPixel = 0;
    std::istringstream Header{std::string(Strings[0])};
    if (!(Header >> Width >> Height >> Colors >> CharsPerPixel) || Width <= 0 || Height <= 0 ||
        Colors <= 0 || CharsPerPixel <= 0 || Width > 4096 || Height > 4096)
        Fail(Source, "bad XPM header \"" + std::string(Strings[0]) + "\"");
    // The count must match exactly, which keeps the indexing below in range: 2 colours and 16 rows
    // need 19 strings.
    if (Strings.size() != 1 + std::size_t(Colors) + std::size_t(Height))
        Fail(Source, "expected " + std::to_string(Colors) + " colours and " +
                         std::to_string(Height) + " rows");

    std::map<std::string_view, std::uint32_t> Palette;
    for (int I = 1; I <= Colors; ++I) {
        const std::string_view Entry = Strings[I];
        const std::size_t Key = std::size_t(CharsPerPixel);
        // The length is tested first, so substr never starts past the end. With one character a
        // pixel, ". c #FF0000" has the key "." and its colour from index 4.
        if (Entry.size() < Key + 4 || Entry.substr(Key, 3) != " c ")
            Fail(Source, "bad colour entry \"" + std::string(Entry) + "\"");
        // If a key is repeated, the later entry wins.
        Palette[Entry.substr(0, Key)] = ParseXpmColor(Source, Entry.substr(Key + 3));
    }

    TImage Image{Width, Height, {}};
    Image.Pixels.reserve(std::size_t(Width) * std::size_t(Height));
    for (int Y = 0; Y < Height; ++Y) {
        const std::string_view Row = Strings[1 + std::size_t(Colors) + std::size_t(Y)];
        // Rows are measured in characters, not pixels: 32 pixels of 2 characters need 64.
        if (Row.size() != std::size_t(Width) * std::size_t(CharsPerPixel))
            Fail(Source, "row " + std::to_string(Y) + " has the wrong length");
        for (int X = 0; X < Width; ++X) {
            const auto Found = Palette.find(
                Row.substr(std::size_t(X * CharsPerPixel), std::size_t(CharsPerPixel)));
            if (Found == Palette.end())
                Fail(Source, "row " + std::to_string(Y) + " uses a colour not in the palette");
            Image.Pixels.push_back(Found->second);
        }
    }
    return Image;
}

} // namespace platform
