/*
 * Builds a form from its parsed layout, ties the layout's event names to handlers, and fires those
 * handlers around the form's life. The constructor only stores the handlers; AfterConstruction
 * runs the create one and BeforeDestruction the destroy one, with m_created saying whether the
 * latter is still due. A layout that does not fit is refused with an Exception before either event
 * can run.
 */
#include "Forms.h"

#include "Exception.h"
#include "platform/resources/Resources.h"
#include "platform/window/Words.h"

#include <new>
#include <string>

namespace platform {

namespace {

TNotifyEvent FindHandler(const TFormLayout& Layout, std::string_view Resource,
                         std::initializer_list<TEventHandler> Handlers, const std::string& Name) {
    // An event the layout leaves unnamed yields an empty function, which must be tested before it
    // is called.
    if (Name.empty())
        return {};
    for (const TEventHandler& Handler : Handlers)
        if (Handler.Name == Name)
            return Handler.Handler;
    throw Exception("form layout " + std::string(Resource) + ": " + Layout.ClassName +
                    " has no event handler " + Name);
}

} // namespace

void TForm::FollowWindow(int Width, int Height, int Scale) {
    try {
        // Division drops a partial block: 1001 pixels at Scale 2 give 500. Scale must not be 0.
        SetClientSize(Width / Scale, Height / Scale);
    } catch (const std::bad_alloc&) {
        throw Exception(NotEnoughMemory(Width, Height));
    }
}

TForm::TForm(std::string_view Resource, std::string_view ClassName,
             std::initializer_list<TEventHandler> Handlers)
    : TForm(ParseFormLayout(FindResource(Resource), Resource), Resource, ClassName, Handlers) {
}

// The base is initialised first, so Layout.Name is read before the move into m_layout.
TForm::TForm(TFormLayout Layout, std::string_view Resource, std::string_view ClassName,
             std::initializer_list<TEventHandler> Handlers)
    : TComponent(Layout.Name), m_layout(std::move(Layout)) {
    const std::string Where = "form layout " + std::string(Resource) + ": ";
    if (m_layout.ClassName != ClassName)
        throw Exception(Where + "describes a " + m_layout.ClassName + ", not a " +
                        std::string(ClassName));
    // front() below needs at least one element.
    if (m_layout.PaintBoxes.size() != 1)
        throw Exception(Where + "a form holds exactly one paint box");
    const TPaintBoxLayout& Box = m_layout.PaintBoxes.front();
    m_paintBox = std::make_unique<TPaintBox>(Box.Name, m_layout.ClientWidth, m_layout.ClientHeight,
                                             Box.Color);
    m_onCreate = FindHandler(m_layout, Resource, Handlers, m_layout.OnCreate);
    m_onDestroy = FindHandler(m_layout, Resource, Handlers, m_layout.OnDestroy);
}

TPaintBox& TForm::FindPaintBox(std::string_view Name) {
    if (m_paintBox->Name() != Name)
        throw Exception("the form's layout has no paint box called " + std::string(Name));
    return *m_paintBox;
}

void TForm::AfterConstruction() {
    // A create event that fails part-way may already have started things that use the form;
    // its destroy event runs then too, so that whatever was started is stopped again.
    m_created = true;
    if (!m_onCreate)
        return;
    try {
        m_onCreate(this);
    } catch (...) {
        // This clears m_created, so TFormDeleter's later call does not fire the destroy event
        // again.
        BeforeDestruction();
        throw;
    }
}

void TForm::BeforeDestruction() {
    if (!m_created)
        return;
    // Cleared before the handler runs, so even one that throws is not fired twice.
    m_created = false;
    if (m_onDestroy)
        m_onDestroy(this);
}

} // namespace platform
