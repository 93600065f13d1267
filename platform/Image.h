#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// A small picture in memory, pixels 0xAARRGGBB row after row.
struct TImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// Reads an XPM picture (colours given as #RRGGBB or None); a damaged one throws Exception
// naming Source.
TImage ParseXpm(std::string_view Text, std::string_view Source);

} // namespace platform
