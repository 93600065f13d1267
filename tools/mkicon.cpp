// mkicon SOURCE.icon SIZE OUTPUT.png
// mkicon SOURCE.icon svg OUTPUT.svg
// mkicon SOURCE.icon ico OUTPUT.ico
// Draws the icon described in SOURCE at SIZE x SIZE pixels, with the program's own canvas, as a
// PNG; or writes it as a scalable SVG; or as a Windows icon file of 16, 32 and 48 pixels, each
// drawn for its size. The installed icons, and the Windows program's, are made this way at
// build time, so that the icon has one source and every size is drawn for its size.

#include "platform/draw/Image.h"
#include "platform/framework/Exception.h"
#include "tools/IconSvg.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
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

void PutLittleEndian(TBytes& Out, std::uint32_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I)
        Out.push_back(std::uint8_t(Value >> (8 * I)));
}

// A Windows icon file: its directory, then each picture as a 32-bit bitmap (blue, green, red,
// alpha, bottom row first) with the mask older Windows read, one bit a pixel, set where the
// picture is transparent.
TBytes Ico(const platform::TIcon& Icon, std::initializer_list<int> Sizes) {
    std::vector<TBytes> Pictures;
    for (int Size : Sizes) {
        const platform::TImage Image = platform::DrawIcon(Icon, Size);
        const int MaskPitch = (Size + 31) / 32 * 4;
        TBytes Picture;
        for (std::uint32_t Field : {40u, std::uint32_t(Size), std::uint32_t(2 * Size)})
            PutLittleEndian(Picture, Field, 4);
        PutLittleEndian(Picture, 1, 2);  // planes
        PutLittleEndian(Picture, 32, 2); // bits a pixel
        PutLittleEndian(Picture, 0, 4);  // not compressed
        PutLittleEndian(Picture, std::uint32_t(Size * Size * 4 + MaskPitch * Size), 4);
        for (int Unused = 0; Unused < 4; ++Unused)
            PutLittleEndian(Picture, 0, 4);
        for (int Y = Size - 1; Y >= 0; --Y)
            for (int X = 0; X < Size; ++X)
                PutLittleEndian(Picture, Image.Pixels[std::size_t(Y * Size + X)], 4);
        for (int Y = Size - 1; Y >= 0; --Y) {
            TBytes Row(std::size_t(MaskPitch), 0);
            for (int X = 0; X < Size; ++X)
                if ((Image.Pixels[std::size_t(Y * Size + X)] >> 24) == 0)
                    Row[std::size_t(X / 8)] |= std::uint8_t(0x80 >> (X % 8));
            Picture.insert(Picture.end(), Row.begin(), Row.end());
        }
        Pictures.push_back(std::move(Picture));
    }
    TBytes Out;
    PutLittleEndian(Out, 0, 2);
    PutLittleEndian(Out, 1, 2); // an icon
    PutLittleEndian(Out, std::uint32_t(Sizes.size()), 2);
    std::uint32_t Offset = std::uint32_t(6 + 16 * Sizes.size());
    auto Size = Sizes.begin();
    for (const TBytes& Picture : Pictures) {
        Out.push_back(std::uint8_t(*Size)); // 256 would be 0
        Out.push_back(std::uint8_t(*Size++));
        PutLittleEndian(Out, 0, 2); // no palette
        PutLittleEndian(Out, 1, 2);
        PutLittleEndian(Out, 32, 2);
        PutLittleEndian(Out, std::uint32_t(Picture.size()), 4);
        PutLittleEndian(Out, Offset, 4);
        Offset += std::uint32_t(Picture.size());
    }
    for (const TBytes& Picture : Pictures)
        Out.insert(Out.end(), Picture.begin(), Picture.end());
    return Out;
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 4) {
        std::fputs(
            "usage: mkicon SOURCE.icon SIZE OUTPUT.png | mkicon SOURCE.icon svg OUTPUT.svg | "
            "mkicon SOURCE.icon ico OUTPUT.ico\n",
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
        } else if (Kind == "ico") {
            const TBytes Bytes = Ico(Icon, {16, 32, 48});
            Out.assign(Bytes.begin(), Bytes.end());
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
