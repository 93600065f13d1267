#include "Visual.h"

#include <algorithm>
#include <tuple>

namespace platform {

std::optional<unsigned long> ChooseVisual(std::span<const TVisual> Visuals) {
    const TVisual* Best = nullptr;
    // Larger is better: the default first, then more colour, then less depth, then a lower id.
    const auto Rank = [](const TVisual& V) {
        return std::tuple(V.Default, V.ColourBits, -V.Depth, -static_cast<long long>(V.Id));
    };
    for (const TVisual& Visual : Visuals)
        if (Visual.IsTrueColor && Visual.Drawable && (!Best || Rank(Visual) > Rank(*Best)))
            Best = &Visual;
    if (!Best)
        return std::nullopt;
    return Best->Id;
}

} // namespace platform
