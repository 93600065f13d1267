#pragma once

// The icon written as SVG, for mkicon, which installs it as the scalable icon.

#include "platform/draw/Image.h"

#include <string>

// The icon as an SVG picture: the same balls, their outlines one unit wide, as
// platform::DrawIcon draws them from platform::kSmoothIconSize on.
std::string IconSvg(const platform::TIcon& Icon);
