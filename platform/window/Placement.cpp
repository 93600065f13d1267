#include "Placement.h"

#include <algorithm>
#include <climits>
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

TPlacement PlaceWindow(int Scale, int Left, int Top, int Width, int Height, int ScreenWidth,
                       int ScreenHeight, const std::vector<TMonitor>& Monitors) {
    // Each cut to the screen: a window placed on a part of a monitor past the screen's edge
    // would be on no monitor there either.
    std::vector<TMonitor> OnScreen;
    for (const TMonitor& Monitor : Monitors) {
        const int X = std::max(Monitor.X, 0), Y = std::max(Monitor.Y, 0);
        const int Right =
            int(std::min<std::int64_t>(std::int64_t(Monitor.X) + Monitor.Width, ScreenWidth));
        const int Bottom =
            int(std::min<std::int64_t>(std::int64_t(Monitor.Y) + Monitor.Height, ScreenHeight));
        if (Right > X && Bottom > Y)
            OnScreen.push_back({X, Y, Right - X, Bottom - Y});
    }
    if (OnScreen.empty())
        OnScreen.push_back({0, 0, ScreenWidth, ScreenHeight});
    const auto Holds = [Left, Top](const TMonitor& Monitor) {
        return Left >= Monitor.X && Top >= Monitor.Y && Left - Monitor.X < Monitor.Width &&
               Top - Monitor.Y < Monitor.Height;
    };
    const auto Found = std::find_if(OnScreen.begin(), OnScreen.end(), Holds);
    const TMonitor& On = Found != OnScreen.end() ? *Found : OnScreen.front();
    // The form's place taken from the monitor's corner, and scaled from there: on the monitor
    // at the screen's corner, the place the layout gives times the scale, as on a screen of one.
    const std::int64_t FromLeft = std::int64_t(Left) - On.X, FromTop = std::int64_t(Top) - On.Y;
    const auto Near = [](std::int64_t Value) {
        return int(std::clamp<std::int64_t>(Value, INT_MIN, INT_MAX));
    };
    TPlacement Place =
        PlaceWindow(Scale, Near(FromLeft), Near(FromTop), Width, Height, On.Width, On.Height);
    Place.X += On.X;
    Place.Y += On.Y;
    return Place;
}

} // namespace platform
