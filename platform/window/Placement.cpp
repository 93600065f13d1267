#include "Placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace platform {

int ChooseScale(const char* GdkScale, const char* XftDpi) {
    const auto Read = [](const char* Text, double& Value) {
        if (!Text || !*Text)
            return false;
        char* End = nullptr;
        Value = std::strtod(Text, &End);
        while (*End == ' ' || *End == '\t')
            ++End;
        return *End == '\0' && std::isfinite(Value);
    };
    double Value = 0;
    if (Read(GdkScale, Value) && Value == std::floor(Value) && Value >= 1 && Value <= kMaxScale)
        return int(Value);
    if (Read(XftDpi, Value))
        return ScaleForDpi(Value);
    return 1;
}

int ScaleForDpi(double Dpi) {
    if (!(Dpi > 0) || !std::isfinite(Dpi))
        return 1;
    return int(std::clamp(std::floor(Dpi / 96), 1.0, double(kMaxScale)));
}

TPlacement PlaceWindow(int Scale, int Left, int Top, int Width, int Height, int ScreenWidth,
                       int ScreenHeight) {
    // In 64 bits: a layout's numbers times a scale may not fit in an int.
    using std::int64_t;
    int K = std::max(Scale, 1);
    while (K > 1 && (int64_t(K) * Width > ScreenWidth || int64_t(K) * Height > ScreenHeight))
        --K;
    const auto Along = [K](int Place, int Size, int Screen) {
        const int64_t Last = std::max<int64_t>(0, int64_t(Screen) - int64_t(K) * Size);
        return int(std::clamp<int64_t>(int64_t(K) * Place, 0, Last));
    };
    return {K, Along(Left, Width, ScreenWidth), Along(Top, Height, ScreenHeight)};
}

} // namespace platform
