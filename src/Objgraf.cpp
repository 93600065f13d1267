/*
 * Steps a ball across a paint box and paints it there. A step erases the disc, tries each axis
 * through a bounded setter and draws again. A setter that refuses a value stores the edge and
 * throws, which the step turns into a reversed direction.
 */
#include "Objgraf.h"

#include <mutex>

using platform::clBlack;
using platform::TColor;

void TObjGraf::SetX(int Value) {
    if (Value < 0) {
        X = 0;
        throw EFueraRango();
    }
    // With a box 100 wide and radius 10 this is 80, so 83 is stored as 80.
    const int Limit = PaintBox.Width() - GetWidth();
    if (Value > Limit) {
        X = Limit;
        throw EFueraRango();
    }
    X = Value;
}

void TObjGraf::SetY(int Value) {
    if (Value < 0) {
        Y = 0;
        throw EFueraRango();
    }
    const int Limit = PaintBox.Height() - GetHeight();
    if (Value > Limit) {
        Y = Limit;
        throw EFueraRango();
    }
    Y = Value;
}

void TCirculo::Draw(TColor PenColor, TColor BrushColor) {
    platform::TCanvas& Canvas = PaintBox.Canvas;
    // Pen and brush belong to the canvas: unlocked, another thread could recolour them before the
    // ellipse.
    std::scoped_lock Lock(Canvas);
    Canvas.Pen.SetColor(PenColor);
    Canvas.Brush.SetColor(BrushColor);
    Canvas.Ellipse(X, Y, X + 2 * Radius, Y + 2 * Radius);
}

void TCirculo::Show() {
    Draw(Color, Color);
}

TPelota::TPelota(platform::TPaintBox& PaintBox, TColor Color, int X, int Y, int Radius,
                 TDirection Direction, int Speed)
    : TCirculo(PaintBox, Color, X, Y, Radius) {
    SetDirection(Direction);
    this->Speed = Speed;
}

void TPelota::Show() {
    Draw(clBlack, Color);
}

void TPelota::SetDirection(TDirection Direction) {
    // Down wins over up if both are set; 5 gives +1 on both axes.
    DirY = (Direction & dirDown) ? +1 : (Direction & dirUp) ? -1 : 0;
    DirX = (Direction & dirRight) ? +1 : (Direction & dirLeft) ? -1 : 0;
}

// The same disc Show drew at this place, outline included, so a moving ball leaves no trail.
void TPelota::Erase() {
    Draw(PaintBox.Color(), PaintBox.Color());
}

void TPelota::Move() {
    // Must precede the setters, since Draw reads X and Y.
    Erase();
    // A refused coordinate has already been set to the edge; the signal turns into a bounce.
    try {
        SetX(X + DirX * Speed);
    } catch (const EFueraRango&) {
        DirX = -DirX;
    }
    // A separate try, so a bounce on X does not skip the Y step.
    try {
        SetY(Y + DirY * Speed);
    } catch (const EFueraRango&) {
        DirY = -DirY;
    }
    Show();
}
