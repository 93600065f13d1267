/*
 * Turns the text of a form layout into a TFormLayout in one pass. The line reader holds the tokens
 * of the current line; the parser asks for a line, checks its keyword and number of values, and
 * then fetches the values by index. A paint box line passes the same reader to a nested loop,
 * which reads up to its own "end" before the form's loop goes on. The first error leaves through
 * the reader's Fail as an exception, so a caller never gets half a form.
 */
#include "Layout.h"

#include "LineReader.h"

#include <set>

namespace platform {

namespace {

// The X protocol's ranges, within which every window system places and sizes a window. Times
// any scale a window is shown at, they still fit an int with room to spare.
constexpr int kLeastPosition = -32768, kMostPosition = 32767;
constexpr int kLeastSize = 1, kMostSize = 32767;

class TLayoutParser {
public:
    TLayoutParser(std::string_view Text, std::string_view Source)
        : m_in(Text, "form layout " + std::string(Source)) {}

    TFormLayout Parse() {
        TFormLayout Form;
        if (!m_in.NextLine())
            m_in.Fail("the layout is empty");
        // The count is checked before WordAt, which indexes the tokens without a bounds check.
        if (m_in.Keyword() != "form" || m_in.Values() != 2)
            m_in.Fail("expected \"form <name> <class>\"");
        Form.Name = m_in.WordAt(1);
        Form.ClassName = m_in.WordAt(2);
        ParseFormBody(Form);
        // The form's own "end" is already read here. Blank lines and comments may still follow,
        // since NextLine skips them.
        if (m_in.NextLine())
            m_in.Fail("text after the form's \"end\"");
        return Form;
    }

private:
    int Position(std::size_t I) const {
        return m_in.NumberAt(I, kLeastPosition, kMostPosition, "a position");
    }
    int Size(std::size_t I) const { return m_in.NumberAt(I, kLeastSize, kMostSize, "a size"); }

    void ParseFormBody(TFormLayout& Form) {
        std::set<std::string> Seen;
        while (m_in.NextInBlock("the form")) {
            const std::string Key = m_in.Keyword();
            // Handled before the test for repeats, so a form may have several paint boxes while
            // its other keywords appear once.
            if (Key == "paintbox") {
                m_in.Arguments(1);
                Form.PaintBoxes.push_back(ParsePaintBox(m_in.WordAt(1)));
                continue;
            }
            if (!Seen.insert(Key).second)
                m_in.Fail("\"" + Key + "\" is given twice");
            if (Key == "position") {
                m_in.Arguments(2);
                Form.Left = Position(1);
                Form.Top = Position(2);
            } else if (Key == "size") {
                m_in.Arguments(2);
                Form.Width = Size(1);
                Form.Height = Size(2);
            } else if (Key == "client-size") {
                m_in.Arguments(2);
                Form.ClientWidth = Size(1);
                Form.ClientHeight = Size(2);
            } else if (Key == "caption") {
                m_in.Arguments(1);
                Form.Caption = m_in.StringAt(1);
            } else if (Key == "color") {
                m_in.Arguments(1);
                Form.Color = m_in.ColorAt(1);
            } else if (Key == "font") {
                m_in.Arguments(2);
                // The height has no range of its own: it may be any int, negative ones such as -11
                // included.
                Form.Font = {m_in.StringAt(1), m_in.NumberAt(2)};
            } else if (Key == "on-create") {
                m_in.Arguments(1);
                Form.OnCreate = m_in.WordAt(1);
            } else if (Key == "on-destroy") {
                m_in.Arguments(1);
                Form.OnDestroy = m_in.WordAt(1);
            } else {
                m_in.Fail("unknown form property \"" + Key + "\"");
            }
        }
        for (const char* Required : {"position", "size", "client-size", "caption", "color"})
            if (!Seen.contains(Required))
                m_in.Fail(std::string("the form has no \"") + Required + "\"");
        // Compared after the loop because size and client-size may come in either order. Equal
        // sizes pass, as does 431 by 338 within 439 by 365.
        if (Form.ClientWidth > Form.Width || Form.ClientHeight > Form.Height)
            m_in.Fail("the client size is larger than the form");
    }

    TPaintBoxLayout ParsePaintBox(std::string Name) {
        TPaintBoxLayout PaintBox{std::move(Name)};
        std::set<std::string> Seen;
        while (m_in.NextInBlock("paint box " + PaintBox.Name)) {
            const std::string Key = m_in.Keyword();
            if (!Seen.insert(Key).second)
                m_in.Fail("\"" + Key + "\" is given twice");
            if (Key == "align") {
                m_in.Arguments(1);
                // Nothing is stored for align: with a single value allowed, checking it is enough.
                if (m_in.WordAt(1) != "client")
                    m_in.Fail(
                        "a paint box can only be aligned to the client area (\"align client\")");
            } else if (Key == "color") {
                m_in.Arguments(1);
                PaintBox.Color = m_in.ColorAt(1);
            } else {
                m_in.Fail("unknown paint box property \"" + Key + "\"");
            }
        }
        for (const char* Required : {"align", "color"})
            if (!Seen.contains(Required))
                m_in.Fail("paint box " + PaintBox.Name + " has no \"" + Required + "\"");
        return PaintBox;
    }

    TLineReader m_in;
};

} // namespace

TFormLayout ParseFormLayout(std::string_view Text, std::string_view Source) {
    return TLayoutParser(Text, Source).Parse();
}

} // namespace platform
