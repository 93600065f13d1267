#pragma once

// The reader of the small line formats the resources are written in (form layouts, the icon):
// one statement a line, a keyword and its values (names, numbers, "quoted strings", colours),
// blank lines and lines starting with # ignored. Used by those readers only.

#include "platform/framework/Color.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TLineReader {
public:
    // What names the text in messages: "form layout TPPALFRM", "icon MAINICON".
    TLineReader(std::string_view Text, std::string What) : m_rest(Text), m_what(std::move(What)) {}

    // Reads the next line that is neither blank nor a comment; false at the end of the text.
    bool NextLine();
    // Reads the next statement of a block that ends with "end"; false at that end. Block names
    // the block in the failure where the text stops first: "the icon", "paint box PaintBox1".
    bool NextInBlock(const std::string& Block);

    // The line's keyword, and its values after it, counted from 1.
    std::string Keyword() const;
    std::size_t Values() const { return m_tokens.size() - 1; }
    void Arguments(std::size_t Count) const; // fails unless the line has exactly Count
    std::string WordAt(std::size_t I) const;
    std::string StringAt(std::size_t I) const;
    int NumberAt(std::size_t I) const;
    int SizeAt(std::size_t I) const; // a number, not negative
    // A number from Least to Most; What names it in the failure: "a size", "a position".
    int NumberAt(std::size_t I, int Least, int Most, const char* What) const;
    TColor ColorAt(std::size_t I) const; // white, black or #RRGGBB

    // Throws Exception naming the text and the line.
    [[noreturn]] void Fail(const std::string& Why) const;

private:
    struct TToken {
        enum TKind { Word, Number, String } Kind;
        std::string Text;
        int Value = 0;
    };

    void Tokenize(std::string_view Line);
    const TToken& At(std::size_t I, TToken::TKind Kind, const char* What) const;

    std::string_view m_rest;
    std::string m_what;
    int m_line = 0;
    std::vector<TToken> m_tokens;
};

} // namespace platform
