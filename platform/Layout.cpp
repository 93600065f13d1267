/*
 * Turns the text of a form layout into a TFormLayout in one pass, without going back. NextLine
 * loads one meaningful line at a time into m_tokens, and the parsing methods dispatch on its first
 * word, a nested paint box consuming its own lines up to its "end". The accessors index m_tokens
 * unchecked, so Arguments, or an equivalent size test, has to come before them. Every error goes
 * through Fail, which throws with the number of the line read last.
 */
#include "Layout.h"

#include "Exception.h"

#include <charconv>
#include <set>

namespace platform {

namespace {

// Text keeps the spelling for error messages, even for a Number; Value means something only for a
// Number. A quoted "12" is a String, so it is not accepted where a number is wanted.
struct TToken {
    enum TKind { Word, Number, String } Kind;
    std::string Text;
    int Value = 0;
};

class TLayoutParser {
public:
    // Both views are kept, not copied, so the text and the source name must outlive the parser.
    TLayoutParser(std::string_view Text, std::string_view Source)
        : m_rest(Text), m_source(Source) {}

    TFormLayout Parse() {
        TFormLayout Form;
        if (!NextLine())
            Fail("the layout is empty");
        if (Keyword() != "form" || m_tokens.size() != 3)
            Fail("expected \"form <name> <class>\"");
        Form.Name = WordAt(1);
        Form.ClassName = WordAt(2);
        ParseFormBody(Form);
        // Blank lines and comments may still follow, since NextLine skips them.
        if (NextLine())
            Fail("text after the form's \"end\"");
        return Form;
    }

private:
    void ParseFormBody(TFormLayout& Form) {
        std::set<std::string> Seen;
        while (true) {
            if (!NextLine())
                Fail("the form has no closing \"end\"");
            const std::string Key = Keyword();
            if (Key == "end") {
                Arguments(0);
                break;
            }
            // Handled before Seen, so a form may have several paint boxes. ParsePaintBox replaces
            // m_tokens and returns after its own "end", so the loop resumes on the line behind the
            // block.
            if (Key == "paintbox") {
                Arguments(1);
                Form.PaintBoxes.push_back(ParsePaintBox(WordAt(1)));
                continue;
            }
            if (!Seen.insert(Key).second)
                Fail("\"" + Key + "\" is given twice");
            if (Key == "position") {
                Arguments(2);
                // A position may be negative, unlike the sizes below, which go through SizeAt.
                Form.Left = NumberAt(1);
                Form.Top = NumberAt(2);
            } else if (Key == "size") {
                Arguments(2);
                Form.Width = SizeAt(1);
                Form.Height = SizeAt(2);
            } else if (Key == "client-size") {
                Arguments(2);
                Form.ClientWidth = SizeAt(1);
                Form.ClientHeight = SizeAt(2);
            } else if (Key == "caption") {
                Arguments(1);
                Form.Caption = StringAt(1);
            } else if (Key == "color") {
                Arguments(1);
                Form.Color = ColorAt(1);
            } else if (Key == "font") {
                Arguments(2);
                Form.Font = {StringAt(1), NumberAt(2)};
            } else if (Key == "on-create") {
                Arguments(1);
                Form.OnCreate = WordAt(1);
            } else if (Key == "on-destroy") {
                Arguments(1);
                Form.OnDestroy = WordAt(1);
            } else {
                Fail("unknown form property \"" + Key + "\"");
            }
        }
        // Checked only after "end", because the properties may come in any order. The font, the
        // two handlers and paint boxes are optional.
        for (const char* Required : {"position", "size", "client-size", "caption", "color"})
            if (!Seen.contains(Required))
                Fail(std::string("the form has no \"") + Required + "\"");
        // Equal is allowed: size 300 200 with client-size 300 180 passes, client-size 301 180 does
        // not.
        if (Form.ClientWidth > Form.Width || Form.ClientHeight > Form.Height)
            Fail("the client size is larger than the form");
    }

    TPaintBoxLayout ParsePaintBox(std::string Name) {
        TPaintBoxLayout PaintBox{std::move(Name)};
        std::set<std::string> Seen;
        while (true) {
            if (!NextLine())
                Fail("paint box " + PaintBox.Name + " has no closing \"end\"");
            const std::string Key = Keyword();
            if (Key == "end") {
                Arguments(0);
                break;
            }
            if (!Seen.insert(Key).second)
                Fail("\"" + Key + "\" is given twice");
            // The line is required, but its one legal value is only checked, not stored.
            if (Key == "align") {
                Arguments(1);
                if (WordAt(1) != "client")
                    Fail("a paint box can only be aligned to the client area (\"align client\")");
            } else if (Key == "color") {
                Arguments(1);
                PaintBox.Color = ColorAt(1);
            } else {
                Fail("unknown paint box property \"" + Key + "\"");
            }
        }
        for (const char* Required : {"align", "color"})
            if (!Seen.contains(Required))
                Fail("paint box " + PaintBox.Name + " has no \"" + Required + "\"");
        return PaintBox;
    }

    // Reads the next line that is neither blank nor a comment into m_tokens.
    bool NextLine() {
        while (!m_rest.empty()) {
            const std::size_t End = m_rest.find('\n');
            const std::string_view Line = m_rest.substr(0, End);
            // The last line may lack a newline. Without this case End + 1 would wrap to 0 and the
            // same line would be read forever.
            m_rest = End == std::string_view::npos ? std::string_view() : m_rest.substr(End + 1);
            // Skipped lines count too, so the number in a message matches the text as an editor
            // shows it.
            ++m_line;
            Tokenize(Line);
            if (!m_tokens.empty())
                return true;
        }
        return false;
    }

    void Tokenize(std::string_view Line) {
        m_tokens.clear();
        std::size_t I = 0;
        // Counting '\r' as blank lets files with CRLF line ends parse the same.
        const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r'; };
        while (true) {
            while (I < Line.size() && Blank(Line[I]))
                ++I;
            if (I == Line.size())
                return;
            // A # opens a comment only as the first thing on a line; further on it is part of a
            // value, as in "color #FF0000".
            if (m_tokens.empty() && Line[I] == '#')
                return;
            if (Line[I] == '"') {
                std::string Text;
                // A backslash takes the next character literally, so \" gives a quote and \n just
                // the letter n. One at the very end of the line leaves the string unclosed.
                for (++I; I < Line.size() && Line[I] != '"'; ++I) {
                    if (Line[I] == '\\' && I + 1 < Line.size())
                        ++I;
                    Text += Line[I];
                }
                if (I == Line.size())
                    Fail("a string is not closed");
                ++I;
                m_tokens.push_back({TToken::String, std::move(Text)});
                continue;
            }
            const std::size_t Start = I;
            while (I < Line.size() && !Blank(Line[I]) && Line[I] != '"')
                ++I;
            const std::string_view Text = Line.substr(Start, I - Start);
            int Value = 0;
            const auto [End, Error] =
                std::from_chars(Text.data(), Text.data() + Text.size(), Value);
            // A number must use up the whole word: -5 is a Number, while 12px and +5 become Words.
            // Too many digits is an error rather than a Word.
            if (Error == std::errc() && End == Text.data() + Text.size())
                m_tokens.push_back({TToken::Number, std::string(Text), Value});
            else if (Error == std::errc::result_out_of_range)
                Fail("the number " + std::string(Text) + " is out of range");
            else
                m_tokens.push_back({TToken::Word, std::string(Text)});
        }
    }

    std::string Keyword() const {
        // Index 0 is valid because NextLine returns true only with at least one token.
        if (m_tokens[0].Kind != TToken::Word)
            Fail("a line must start with a keyword");
        return m_tokens[0].Text;
    }

    // The keyword itself is a token, hence the + 1; once this passes, indexes 1 to Count are valid
    // for the accessors.
    void Arguments(std::size_t Count) const {
        if (m_tokens.size() != Count + 1)
            Fail("\"" + m_tokens[0].Text + "\" takes " + std::to_string(Count) + " value" +
                 (Count == 1 ? "" : "s"));
    }

    const TToken& At(std::size_t I, TToken::TKind Kind, const char* What) const {
        if (m_tokens[I].Kind != Kind)
            Fail(std::string("expected ") + What + ", found \"" + m_tokens[I].Text + "\"");
        return m_tokens[I];
    }
    std::string WordAt(std::size_t I) const { return At(I, TToken::Word, "a name").Text; }
    std::string StringAt(std::size_t I) const {
        return At(I, TToken::String, "a quoted string").Text;
    }
    int NumberAt(std::size_t I) const { return At(I, TToken::Number, "a number").Value; }
    // Zero is accepted.
    int SizeAt(std::size_t I) const {
        const int Value = NumberAt(I);
        if (Value < 0)
            Fail("a size must not be negative");
        return Value;
    }

    TColor ColorAt(std::size_t I) const {
        const std::string Text = WordAt(I);
        if (Text == "white")
            return clWhite;
        if (Text == "black")
            return clBlack;
        unsigned Rgb = 0;
        if (Text.size() == 7 && Text[0] == '#') {
            // The end pointer must reach the seventh character, otherwise #12G456 would pass as
            // 0x12.
            const auto [End, Error] = std::from_chars(Text.data() + 1, Text.data() + 7, Rgb, 16);
            if (Error == std::errc() && End == Text.data() + 7)
                return SwapRedBlue(Rgb); // #RRGGBB reads as a pixel; a TColor has red low.
        }
        Fail("unknown colour \"" + Text + "\" (white, black or #RRGGBB)");
    }

    // Being [[noreturn]] lets ColorAt end on this call without returning a value.
    [[noreturn]] void Fail(const std::string& Why) const {
        throw Exception("form layout " + std::string(m_source) + ", line " +
                        std::to_string(m_line) + ": " + Why);
    }

    std::string_view m_rest;
    std::string_view m_source;
    int m_line = 0;
    std::vector<TToken> m_tokens;
};

} // namespace

// The parser is a temporary that lives only for this call, so the views it holds stay valid
// throughout.
TFormLayout ParseFormLayout(std::string_view Text, std::string_view Source) {
    return TLayoutParser(Text, Source).Parse();
}

} // namespace platform
