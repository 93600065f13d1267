// mkicon SOURCE.icon SIZE OUTPUT.png
// mkicon SOURCE.icon svg OUTPUT.svg
// Draws the icon described in SOURCE at SIZE x SIZE pixels, with the program's own canvas, as a
// PNG; or writes it as a scalable SVG. The installed icons are made this way at build time, so
// that the icon has one source and every size is drawn for its size.

#include "platform/Exception.h"
#include "platform/Image.h"
#include "tools/IconSvg.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

void PutBigEndian(TBytes& Out, std::uint32_t Value) {
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out.push_back(std::uint8_t(Value >> Shift));
}

void PutChunk(TBytes& Out, const char* Type, const TBytes& Data) {
    PutBigEndian(Out, std::uint32_t(Data.size()));
    const std::size_t Start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    PutBigEndian(Out, std::uint32_t(crc32(0, Out.data() + Start, uInt(Out.size() - Start))));
}

TBytes Png(const platform::TImage& Image) {
    TBytes Raw;
    for (int Y = 0; Y < Image.Height; ++Y) {
        Raw.push_back(0); // no filter
        for (int X = 0; X < Image.Width; ++X) {
            const std::uint32_t Pixel = Image.Pixels[std::size_t(Y * Image.Width + X)];
            for (int Shift : {16, 8, 0, 24}) // 0xAARRGGBB as R, G, B, A
                Raw.push_back(std::uint8_t(Pixel >> Shift));
        }
    }
    uLongf Size = compressBound(uLong(Raw.size()));
    TBytes Packed(Size);
    if (compress2(Packed.data(), &Size, Raw.data(), uLong(Raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw platform::Exception("cannot compress the picture");
    Packed.resize(Size);

    TBytes Header;
    PutBigEndian(Header, std::uint32_t(Image.Width));
    PutBigEndian(Header, std::uint32_t(Image.Height));
    Header.insert(Header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    TBytes Out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(Out, "IHDR", Header);
    PutChunk(Out, "IDAT", Packed);
    PutChunk(Out, "IEND", {});
    return Out;
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 4) {
        std::fputs(
            "usage: mkicon SOURCE.icon SIZE OUTPUT.png | mkicon SOURCE.icon svg OUTPUT.svg\n",
            stderr);
        return 2;
    }
    try {
        std::ifstream Source(Argv[1], std::ios::binary);
        const std::string Text{std::istreambuf_iterator<char>(Source), {}};
        if (!Source)
            throw platform::Exception(std::string("cannot read ") + Argv[1]);
        const platform::TIcon Icon = platform::ParseIcon(Text, Argv[1]);
        const std::string Kind = Argv[2];
        std::string Out;
        if (Kind == "svg") {
            Out = IconSvg(Icon);
        } else {
            const TBytes Bytes = Png(platform::DrawIcon(Icon, std::stoi(Kind)));
            Out.assign(Bytes.begin(), Bytes.end());
        }
        std::ofstream Output(Argv[3], std::ios::binary);
        Output.write(Out.data(), std::streamsize(Out.size()));
        if (!Output)
            throw platform::Exception(std::string("cannot write ") + Argv[3]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "mkicon: %s\n", E.what());
        return 1;
    }
    return 0;
}
