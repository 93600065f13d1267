#pragma once

#include "Color.h"
#include "PaintBox.h"
#include "platform/resources/Layout.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// A handler a form offers its layout, under the name the layout uses for it.
struct TEventHandler {
    std::string_view Name;
    TNotifyEvent Handler;
};

// A top-level window built from a layout resource, holding one paint box that fills its client
// area. The application's CreateForm makes a form and fires its create event once it is
// complete; TFormDeleter releases it, firing its destroy event while the form and its paint
// box are still whole.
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
    // The same for a window of Width x Height screen pixels, each of the form's a Scale x
    // Scale block. A window too big for the memory left is an Exception that says so.
    void FollowWindow(int Width, int Height, int Scale);
    TPaintBox& ClientPaintBox() { return *m_paintBox; }

    // Fires the create event; CreateForm calls it once the derived form is constructed.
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

} // namespace platform
