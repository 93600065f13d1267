#pragma once

#include "platform/framework/Color.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TFont {
    std::string Name;
    int Height = 0;
};

struct TPaintBoxLayout {
    std::string Name;
    TColor Color = clWhite;
};

// A form as its layout file describes it. The file is a few lines of text:
//
//     # comment
//     form PpalFrm TPpalFrm
//         position 215 153          left and top of the window
//         size 439 365              outer size, frame included
//         client-size 431 338       the part inside the frame
//         caption "Ventana principal"
//         color white               white, black or #RRGGBB
//         font "MS Sans Serif" -11  name and height
//         on-create FormCreate      names of the form's event handlers
//         on-destroy FormDestroy
//         paintbox PaintBox         a paint box filling the client area
//             align client
//             color white
//         end
//     end
//
// position, size, client-size, caption and color are required, the rest optional; each
// property appears at most once. Positions are from -32768 to 32767, sizes from 1 to 32767.
struct TFormLayout {
    std::string Name;
    std::string ClassName;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;
    std::string Caption;
    TColor Color = clWhite;
    TFont Font;
    std::string OnCreate;
    std::string OnDestroy;
    std::vector<TPaintBoxLayout> PaintBoxes;
};

// Reads a layout; a damaged one throws Exception naming Source and the line.
TFormLayout ParseFormLayout(std::string_view Text, std::string_view Source);

} // namespace platform
