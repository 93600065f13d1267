/*
 * Splits a text into lines and each line into words, quoted strings and whole numbers, which
 * callers read by index. NextLine replaces the tokens of the line before, so values must be
 * fetched before moving on. The accessors index the tokens unchecked: they need a NextLine that
 * returned true and a count checked beforehand, as Arguments does. Whatever does not fit goes to
 * Fail, which throws with the line's number.
 */
#include "LineReader.h"

#include "platform/framework/Exception.h"

#include <charconv>

namespace platform {

// Block serves the error message alone. The closing "end" is consumed here, so the caller's next
// NextLine starts after the block.
bool TLineReader::NextInBlock(const std::string& Block) {
    if (!NextLine())
        Fail(Block + " has no closing \"end\"");
    if (Keyword() != "end")
        return true;
    Arguments(0);
    return false;
}

bool TLineReader::NextLine() {
    while (!m_rest.empty()) {
        const std::size_t End = m_rest.find('\n');
        const std::string_view Line = m_rest.substr(0, End);
        // A last line without a newline gives npos: it is taken whole and the rest becomes empty,
        // which ends the loop.
        m_rest = End == std::string_view::npos ? std::string_view() : m_rest.substr(End + 1);
        // Counted before Tokenize, which may fail, and for skipped lines too, so that messages
        // keep step with the text.
        ++m_line;
        Tokenize(Line);
        if (!m_tokens.empty())
            return true;
    }
    return false;
}

void TLineReader::Tokenize(std::string_view Line) {
    m_tokens.clear();
    std::size_t I = 0;
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r'; };
    while (true) {
        while (I < Line.size() && Blank(Line[I]))
            ++I;
        if (I == Line.size())
            return;
        // Just a line's first token can start a comment; further on, # must stay part of a word
        // for colours such as #FF8000.
        if (m_tokens.empty() && Line[I] == '#')
            return;
        if (Line[I] == '"') {
            std::string Text;
            for (++I; I < Line.size() && Line[I] != '"'; ++I) {
                // A backslash takes the next character as it stands: \" puts a quote in the
                // string, and \n the letter n.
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
        const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
        // A number must use up the whole token: -11 is a Number, 12px a Word.
        if (Error == std::errc() && End == Text.data() + Text.size())
            m_tokens.push_back({TToken::Number, std::string(Text), Value});
        else if (Error == std::errc::result_out_of_range)
            Fail("the number " + std::string(Text) + " is out of range");
        else
            m_tokens.push_back({TToken::Word, std::string(Text)});
    }
}

std::string TLineReader::Keyword() const {
    if (m_tokens[0].Kind != TToken::Word)
        Fail("a line must start with a keyword");
    return m_tokens[0].Text;
}

void TLineReader::Arguments(std::size_t Count) const {
    if (m_tokens.size() != Count + 1)
        Fail("\"" + m_tokens[0].Text + "\" takes " + std::to_string(Count) + " value" +
             (Count == 1 ? "" : "s"));
}

const TLineReader::TToken& TLineReader::At(std::size_t I, TToken::TKind Kind,
                                           const char* What) const {
    if (m_tokens[I].Kind != Kind)
        Fail(std::string("expected ") + What + ", found \"" + m_tokens[I].Text + "\"");
    return m_tokens[I];
}
std::string TLineReader::WordAt(std::size_t I) const {
    return At(I, TToken::Word, "a name").Text;
}

std::string TLineReader::StringAt(std::size_t I) const {
    return At(I, TToken::String, "a quoted string").Text;
}
int TLineReader::NumberAt(std::size_t I) const {
    return At(I, TToken::Number, "a number").Value;
}

int TLineReader::NumberAt(std::size_t I, int Least, int Most, const char* What) const {
    const int Value = NumberAt(I);
    if (Value < Least || Value > Most)
        Fail(std::string(What) + " must be from " + std::to_string(Least) + " to " +
             std::to_string(Most) + ", not " + std::to_string(Value));
    return Value;
}

int TLineReader::SizeAt(std::size_t I) const {
    const int Value = NumberAt(I);
    if (Value < 0)
        Fail("a size must not be negative");
    return Value;
}

TColor TLineReader::ColorAt(std::size_t I) const {
    const std::string Text = WordAt(I);
    if (Text == "white")
        return clWhite;
    if (Text == "black")
        return clBlack;
    unsigned Rgb = 0;
    if (Text.size() == 7 && Text[0] == '#') {
        const auto [End, Error] = std::from_chars(Text.data() + 1, Text.data() + 7, Rgb, 16);
        // All six digits must be read: #12G456 stops at the G and ends in Fail.
        if (Error == std::errc() && End == Text.data() + 7)
            return SwapRedBlue(Rgb); // #RRGGBB reads as a pixel; a TColor has red low.
    }
    Fail("unknown colour \"" + Text + "\" (white, black or #RRGGBB)");
}

// Does not return, which ColorAt relies on to end without a value.
void TLineReader::Fail(const std::string& Why) const {
    throw Exception(m_what + ", line " + std::to_string(m_line) + ": " + Why);
}

} // namespace platform
