#pragma once

// The graphic objects the program animates: an abstract object with a bounded position, a
// circle, and a ball that steps and bounces off the edges of its paint box.

#include "platform/framework/PaintBox.h"

#include <cstdint>

// Thrown by a bounded setter after it has pulled the coordinate back to the edge. It carries
// nothing: the type is the message.
struct EFueraRango {};

// A direction code: one vertical flag or-ed with one horizontal flag.
using TDirection = std::uint8_t;
inline constexpr TDirection dirDown = 1;
inline constexpr TDirection dirUp = 2;
inline constexpr TDirection dirRight = 4;
inline constexpr TDirection dirLeft = 8;

class TObjGraf {
public:
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void Show() = 0;

    // Bounded setters: a value that would put the bounding box outside the paint box is pulled
    // to the nearest edge, and EFueraRango says so.
    void SetX(int Value);
    void SetY(int Value);

    int GetX() const { return X; }
    int GetY() const { return Y; }
    platform::TColor GetColor() const { return Color; }

protected:
    // No range check here: an object may start partly outside its paint box.
    TObjGraf(platform::TPaintBox& PaintBox, platform::TColor Color, int X, int Y)
        : X(X), Y(Y), Color(Color), PaintBox(PaintBox) {}
    // Objects are released as what they are, never through this base, and hold nothing to undo.
    ~TObjGraf() = default;

    int X;
    int Y;
    platform::TColor Color;
    platform::TPaintBox& PaintBox; // drawn on, not owned
};

class TCirculo : public TObjGraf {
public:
    TCirculo(platform::TPaintBox& PaintBox, platform::TColor Color, int X, int Y, int Radius)
        : TObjGraf(PaintBox, Color, X, Y), Radius(Radius) {}

    int GetWidth() const override { return 2 * Radius; }
    int GetHeight() const override { return 2 * Radius; }
    void Show() override;

    int GetRadius() const { return Radius; }

protected:
    // Draws the disc over the bounding box, holding the drawing lock from the first colour
    // setting to the end of the ellipse.
    void Draw(platform::TColor PenColor, platform::TColor BrushColor);

    int Radius;
};

class TPelota final : public TCirculo {
public:
    TPelota(platform::TPaintBox& PaintBox, platform::TColor Color, int X, int Y, int Radius,
            TDirection Direction, int Speed);

    void Show() override;
    void SetDirection(TDirection Direction);
    // Paints the ball's disc in the paint box's colour.
    void Erase();
    // One step: erase, move Speed pixels on each axis, bouncing off the edges, show.
    void Move();

    int GetDirX() const { return DirX; }
    int GetDirY() const { return DirY; }
    int GetSpeed() const { return Speed; }

private:
    int DirX = 0; // +1 right, -1 left, 0 still
    int DirY = 0; // +1 down, -1 up, 0 still
    int Speed;
};
