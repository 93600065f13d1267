// xpm2png SOURCE.xpm SIZE OUTPUT.png
// Writes the XPM picture scaled to SIZE x SIZE by nearest neighbour as a PNG, so that the icon
// has one source and the installed sizes are made from it at build time.

#include "platform/Exception.h"
#include "platform/Image.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Emits the most significant byte first, the order PNG and zlib use for integers, so 0x00000040
// goes out as 00 00 00 40 whatever the host's byte order.
void PutBigEndian(TBytes& Out, std::uint32_t Value) {
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out.push_back(std::uint8_t(Value >> Shift));
}

std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size) {
    std::uint32_t Crc = 0xFFFFFFFFu;
    for (std::size_t I = 0; I < Size; ++I) {
        Crc ^= Data[I];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

void PutChunk(TBytes& Out, const char* Type, const TBytes& Data) {
    PutBigEndian(Out, std::uint32_t(Data.size()));
    // Taken after the length is written, because a chunk's CRC covers its type and data but not
    // its length.
    const std::size_t Start = Out.size();
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Data.begin(), Data.end());
    PutBigEndian(Out, Crc32(Out.data() + Start, Out.size() - Start));
}

// A zlib stream of stored (uncompressed) blocks: an icon is a few kilobytes either way.
TBytes Zlib(const TBytes& Raw) {
    TBytes Out = {0x78, 0x01};
    std::size_t Offset = 0;
    // A stored block's length is a 16-bit field, so longer input is split: 65664 bytes become
    // blocks of 65535 and 129, with only the second flagged as last. Testing at the end still
    // gives empty input its one final block.
    do {
        const std::size_t Size = std::min<std::size_t>(Raw.size() - Offset, 65535);
        const bool Last = Offset + Size == Raw.size();
        Out.push_back(Last ? 1 : 0);
        Out.push_back(std::uint8_t(Size));
        Out.push_back(std::uint8_t(Size >> 8));
        // The length is followed by its one's complement, both low byte first; a decoder rejects
        // the block if they disagree.
        Out.push_back(std::uint8_t(~Size));
        Out.push_back(std::uint8_t(~Size >> 8));
        Out.insert(Out.end(), Raw.begin() + long(Offset), Raw.begin() + long(Offset + Size));
        Offset += Size;
    } while (Offset < Raw.size());
    // Adler-32 of the uncompressed bytes, which must close the stream. Reducing at each step keeps
    // both sums below 65521, so they fit in 16 bits each.
    std::uint32_t A = 1, B = 0;
    for (std::uint8_t Byte : Raw) {
        A = (A + Byte) % 65521;
        B = (B + A) % 65521;
    }
    PutBigEndian(Out, (B << 16) | A);
    return Out;
}

TBytes Png(const platform::TImage& Image, int Size) {
    TBytes Raw;
    for (int Y = 0; Y < Size; ++Y) {
        Raw.push_back(0); // no filter
        for (int X = 0; X < Size; ++X) {
            // Integer division rounds down, so the index stays inside the picture: from 48 pixels
            // to 16, column 1 reads source column 3 and column 15 reads 45.
            const std::uint32_t Pixel =
                Image.Pixels[std::size_t(Y * Image.Height / Size) * std::size_t(Image.Width) +
                             std::size_t(X * Image.Width / Size)];
            // Reorders a pixel with alpha in its top byte into RGBA: 0x80FF4020 becomes FF 40 20
            // 80.
            for (int Shift : {16, 8, 0, 24})
                Raw.push_back(std::uint8_t(Pixel >> Shift));
        }
    }
    TBytes Header;
    PutBigEndian(Header, std::uint32_t(Size));
    PutBigEndian(Header, std::uint32_t(Size));
    Header.insert(Header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    TBytes Out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(Out, "IHDR", Header);
    PutChunk(Out, "IDAT", Zlib(Raw));
    PutChunk(Out, "IEND", {});
    return Out;
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 4) {
        std::fputs("usage: xpm2png SOURCE.xpm SIZE OUTPUT.png\n", stderr);
        return 2;
    }
    try {
        std::ifstream Source(Argv[1], std::ios::binary);
        const std::string Text{std::istreambuf_iterator<char>(Source), {}};
        const int Size = std::stoi(Argv[2]);
        // The iterators read the buffer directly and leave the stream state alone, so reaching the
        // end of the file does not count as failure here, while a failed open does.
        if (!Source || Size <= 0 || Size > 1024)
            throw platform::Exception("cannot read the source or bad size");
        const TBytes Out = Png(platform::ParseXpm(Text, Argv[1]), Size);
        std::ofstream Output(Argv[3], std::ios::binary);
        Output.write(reinterpret_cast<const char*>(Out.data()), std::streamsize(Out.size()));
        if (!Output)
            throw platform::Exception(std::string("cannot write ") + Argv[3]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "xpm2png: %s\n", E.what());
        return 1;
    }
    return 0;
}
