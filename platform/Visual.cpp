/*
 * Chooses an X visual and a whole-number display scale from values the caller has already
 * gathered; neither function keeps any state.
 */
#include "Visual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace platform {

std::optional<unsigned long> ChooseVisual(std::span<const TVisual> Visuals) {
    const TVisual* Best = nullptr;
    // Larger is better: the default first, then more colour, then less depth, then a lower id.
    const auto Rank = [](const TVisual& V) {
        // Depth and id are negated so that smaller wins: at equal colour, depth 24 beats 32.
        return std::tuple(V.Default, V.ColourBits, -V.Depth, -static_cast<long long>(V.Id));
    };
    for (const TVisual& Visual : Visuals)
        if (Visual.IsTrueColor && Visual.Drawable && (!Best || Rank(Visual) > Rank(*Best)))
            Best = &Visual;
    if (!Best)
        return std::nullopt;
    return Best->Id;
}

// GdkScale wins if it is a whole number in range; "1.5" falls through to XftDpi, where 144 gives 1
// and 192 gives 2, within kMaxScale.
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
    if (Read(XftDpi, Value) && Value > 0)
        return int(std::clamp(std::floor(Value / 96), 1.0, double(kMaxScale)));
    return 1;
}

} // namespace platform
