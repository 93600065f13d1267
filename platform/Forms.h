#pragma once

#include "Canvas.h"
#include "Color.h"
#include "Layout.h"
#include "Surface.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Something with a name in a form's layout.
class TComponent {
public:
    explicit TComponent(std::string Name) : m_name(std::move(Name)) {}
    virtual ~TComponent() = default;

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// A drawing surface that fills its form's client area. Its size may be read from any thread;
// its pixels only by a holder of its canvas, which is their drawing lock.
class TPaintBox : public TComponent {
public:
    TPaintBox(std::string Name, int Width, int Height, TColor Color);

    int Width() const { return m_width.load(std::memory_order_relaxed); }
    int Height() const { return m_height.load(std::memory_order_relaxed); }
    TColor Color() const { return m_color; }

    // Follows the client area: keeps what is drawn where old and new sizes overlap and fills
    // new area with the paint box's colour. Takes the drawing lock.
    void SetSize(int Width, int Height);

    // The pixels, for whoever presents them; the drawing lock must be held.
    TSurface& Surface() { return m_surface; }

private:
    TSurface m_surface;
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    const TColor m_color;

public:
    // Declared after the surface it draws on.
    TCanvas Canvas;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// A handler a form offers its layout, under the name the layout uses for it.
struct TEventHandler {
    std::string_view Name;
    TNotifyEvent Handler;
};

// A top-level window built from a layout resource, holding one paint box that fills its client
// area. A form is made by NewForm (or the application's CreateForm), which fires its create
// event once it is complete, and released through TFormDeleter, which fires its destroy event
// while the form and its paint box are still whole.
class TForm : public TComponent {
public:
    const std::string& Caption() const { return m_layout.Caption; }
    int Left() const { return m_layout.Left; }
    int Top() const { return m_layout.Top; }
    int ClientWidth() const { return m_paintBox->Width(); }
    int ClientHeight() const { return m_paintBox->Height(); }
    TColor Color() const { return m_layout.Color; }

    // The window's client area has a new size; the paint box follows it.
    void SetClientSize(int Width, int Height) { m_paintBox->SetSize(Width, Height); }
    TPaintBox& ClientPaintBox() { return *m_paintBox; }

    // Fires the create event; NewForm calls it once the derived form is constructed.
    void AfterConstruction();
    // Fires the destroy event, once, and only when the create event has run (also when it
    // failed part-way: then the destroy event runs before the failure goes on).
    void BeforeDestruction();

protected:
    // Builds the form from the layout resource Resource, which must describe a ClassName; the
    // layout's event names are looked up in Handlers.
    TForm(std::string_view Resource, std::string_view ClassName,
          std::initializer_list<TEventHandler> Handlers);

    // The layout's paint box, which must be called Name.
    TPaintBox& FindPaintBox(std::string_view Name);

private:
    TForm(TFormLayout Layout, std::string_view Resource, std::string_view ClassName,
          std::initializer_list<TEventHandler> Handlers);

    TFormLayout m_layout;
    std::unique_ptr<TPaintBox> m_paintBox;
    TNotifyEvent m_onCreate;
    TNotifyEvent m_onDestroy;
    bool m_created = false;
};

struct TFormDeleter {
    void operator()(TForm* Form) const {
        Form->BeforeDestruction();
        delete Form;
    }
};

template <class T> using TFormPtr = std::unique_ptr<T, TFormDeleter>;

template <class T> TFormPtr<T> NewForm() {
    TFormPtr<T> Form(new T());
    Form->AfterConstruction();
    return Form;
}

} // namespace platform
