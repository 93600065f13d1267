/*
 * Checks the parser that turns a form's layout text into a TFormLayout, and the resource lookup
 * that supplies the text. One test reads the program's own main form as it stands; the other
 * layout tests mostly take that same text through MainLayout, swap single lines with Changed and
 * parse the result. They look either at the fields read or at the message of the exception thrown.
 * Changed also reports where the new line landed, so that the error cases can expect a line number
 * without fixing one in the table.
 */
#include "platform/framework/Exception.h"
#include "platform/resources/Layout.h"
#include "platform/resources/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using platform::ParseFormLayout;

TEST(Layout, TheMainFormReadsAsDesigned) {
    const platform::TFormLayout Form =
        ParseFormLayout(platform::FindResource("TPPALFRM"), "TPPALFRM");
    EXPECT_EQ(Form.Name, "PpalFrm");
    EXPECT_EQ(Form.ClassName, "TPpalFrm");
    EXPECT_EQ(Form.Left, 215);
    EXPECT_EQ(Form.Top, 153);
    EXPECT_EQ(Form.Width, 439);
    EXPECT_EQ(Form.Height, 365);
    EXPECT_EQ(Form.ClientWidth, 431);
    EXPECT_EQ(Form.ClientHeight, 338);
    EXPECT_EQ(Form.Caption, "Ventana principal");
    EXPECT_EQ(Form.Color, platform::clWhite);
    EXPECT_EQ(Form.Font.Name, "MS Sans Serif");
    EXPECT_EQ(Form.Font.Height, -11);
    EXPECT_EQ(Form.OnCreate, "FormCreate");
    EXPECT_EQ(Form.OnDestroy, "FormDestroy");
    // Fatal, unlike the checks around it: the next lines index element 0, which an empty vector
    // does not have.
    ASSERT_EQ(Form.PaintBoxes.size(), 1u);
    EXPECT_EQ(Form.PaintBoxes[0].Name, "PaintBox");
    EXPECT_EQ(Form.PaintBoxes[0].Color, platform::clWhite);
}

namespace {

// The main form's layout as the program carries it (res/Ppal.layout): the one layout text the
// tests read, and change a line of where a case needs another.
std::string MainLayout() {
    return std::string(platform::FindResource("TPPALFRM"));
}

// Text with its Nth line (from 1) whose keyword is Keyword replaced by Line, which may be more
// than one line or none. At, when given, is set to the number the last line put in has (for
// none, the line before).
std::string Changed(const std::string& Text, const std::string& Keyword, int Nth,
                    const std::string& Line, int* At = nullptr) {
    std::string Result;
    int Number = 0, Seen = 0;
    bool Done = false;
    for (std::size_t Start = 0; Start < Text.size();) {
        // find gives npos on a last line without a newline; the minimum turns that into the end of
        // the text, so that line is read too. Every line kept is written back with a newline,
        // whether it had one or not.
        const std::size_t End = std::min(Text.find('\n', Start), Text.size());
        const std::string Current = Text.substr(Start, End - Start);
        Start = End + 1;
        const std::size_t First = Current.find_first_not_of(" \t");
        // The order of the conditions matters: ++Seen runs only for a line that has the keyword,
        // and no longer once one was replaced. Comparing from the first character that is not
        // blank, with a space or the line's end required after the keyword, keeps "size" from
        // counting a "client-size" line.
        const bool Match =
            !Done && First != std::string::npos &&
            Current.compare(First, Keyword.size(), Keyword) == 0 &&
            (Current.size() == First + Keyword.size() || Current[First + Keyword.size()] == ' ') &&
            ++Seen == Nth;
        if (!Match) {
            Result += Current + "\n";
            ++Number;
            continue;
        }
        Done = true;
        if (!Line.empty()) {
            Result += Line + "\n";
            // Line may hold several lines: "end\nend" put in after 19 lines has one newline, so
            // Number goes from 19 to 21, the second "end". An empty Line adds nothing and Number
            // stays at 19.
            Number += 1 + int(std::count(Line.begin(), Line.end(), '\n'));
        }
        if (At)
            *At = Number;
    }
    // Not fatal: the caller still gets the text, unchanged but for a final newline, and the test
    // is marked as failed.
    EXPECT_TRUE(Done) << "the layout has no line " << Nth << " starting with " << Keyword;
    return Result;
}

} // namespace

TEST(Layout, ReadsHexColoursAndEscapes) {
    std::string Text = Changed(MainLayout(), "caption", 1, "caption \"a \\\"b\\\"\"");
    // The replacement is itself a "color" line, so the paint box's is still the second one for the
    // next call.
    Text = Changed(Text, "color", 1, "color #FF8000");
    Text = Changed(Text, "color", 2, "color black"); // the paint box's
    const auto Form = ParseFormLayout(Text, "test");
    EXPECT_EQ(Form.Caption, "a \"b\"");
    // #FF8000 is red FF, green 80, blue 00; stored the other way round it reads 00 80 FF.
    EXPECT_EQ(Form.Color, 0x0080FFu); // red in the low byte
    ASSERT_EQ(Form.PaintBoxes.size(), 1u);
    EXPECT_EQ(Form.PaintBoxes[0].Color, platform::clBlack);
}

// The ends of the ranges a window system can take, each read as written.
TEST(Layout, PlacesAndSizesReachTheEndsOfTheirRanges) {
    // The third case has four different numbers, so that swapped fields would show; in the first
    // two, left equals top and width equals height.
    const struct {
        int Left, Top, Width, Height;
    } Cases[] = {{-32768, -32768, 1, 1}, {32767, 32767, 32767, 32767}, {0, -1, 2, 32766}};
    for (const auto& Case : Cases) {
        const std::string Pair = std::to_string(Case.Width) + " " + std::to_string(Case.Height);
        std::string Text =
            Changed(MainLayout(), "position", 1,
                    "position " + std::to_string(Case.Left) + " " + std::to_string(Case.Top));
        Text = Changed(Text, "size", 1, "size " + Pair);
        // Both sizes change together because a client size larger than the form is an error: a
        // form of 1 x 1 with the client size left at 431 x 338 would be refused.
        Text = Changed(Text, "client-size", 1, "client-size " + Pair);
        SCOPED_TRACE(Text);
        const platform::TFormLayout Form = ParseFormLayout(Text, "test");
        EXPECT_EQ(Form.Left, Case.Left);
        EXPECT_EQ(Form.Top, Case.Top);
        EXPECT_EQ(Form.Width, Case.Width);
        EXPECT_EQ(Form.Height, Case.Height);
        EXPECT_EQ(Form.ClientWidth, Case.Width);
        EXPECT_EQ(Form.ClientHeight, Case.Height);
    }
}

// Each case is the main layout with one line damaged (or the whole text replaced); the error
// names the layout and, where the damaged line is at fault, that line.
TEST(Layout, ADamagedLayoutIsAClearError) {
    // The undamaged text must parse first, or an error below might not come from the damage.
    // Fatal, since the table would then prove nothing.
    ASSERT_NO_THROW(ParseFormLayout(MainLayout(), "test"));
    // Message is only a part of the text expected. The row that puts a second caption in place of
    // the colour relies on the caption standing before the first "color" line: the error then
    // falls on the line put in.
    const struct {
        const char* Keyword; // null: Line is the whole text
        int Nth;
        const char* Line;
        const char* Message;
        bool AtTheLine; // the message names the line put in (the last of them)
    } Cases[] = {
        {nullptr, 0, "", "line 0: the layout is empty", false},
        {nullptr, 0, "# only a comment\n", "the layout is empty", false},
        {"form", 1, "window F TF", "expected \"form <name> <class>\"", true},
        {"position", 1, "position 1", "\"position\" takes 2 values", true},
        {"position", 1, "position 1 x", "expected a number, found \"x\"", true},
        {"position", 1, "position -32769 2", "a position must be from -32768 to 32767, not -32769",
         true},
        {"position", 1, "position 1 2147483647", "a position must be from", true},
        {"size", 1, "size 10 99999999999", "the number 99999999999 is out", true},
        {"size", 1, "size -1 10", "a size must be from 1 to 32767, not -1", true},
        {"size", 1, "size 10 0", "a size must be from 1 to 32767, not 0", true},
        {"size", 1, "size 32768 10", "a size must be from 1 to 32767, not", true},
        {"client-size", 1, "client-size 32767 1", "client size is larger than the form", false},
        {"client-size", 1, "client-size 8 0", "a size must be from 1 to", true},
        {"client-size", 1, "client-size 40000 8", "a size must be from 1", true},
        {"caption", 1, "caption \"x", "a string is not closed", true},
        {"caption", 1, "caption x", "expected a quoted string", true},
        {"color", 1, "color mauve", "unknown colour", true},
        {"color", 1, "color #12345", "unknown colour", true},
        {"color", 1, "color #FF8000FF", "unknown colour", true},
        {"color", 1, "colour white", "unknown form property \"colour\"", true},
        {"color", 1, "caption \"y\"", "\"caption\" is given twice", true},
        {"color", 1, "", "the form has no \"color\"", false},
        {"position", 1, "", "the form has no \"position\"", false},
        {"position", 1, "42 1 2", "a line must start with a keyword", true},
        {"size", 1, "size 10px 10", "expected a number, found \"10px\"", true},
        {"align", 1, "align left", "a paint box can only be aligned", true},
        {"align", 1, "width 3", "unknown paint box property", true},
        {"align", 1, "", "paint box PaintBox has no \"align\"", false},
        {"end", 1, "end x", "\"end\" takes 0 values", true}, // the paint box's
        {"end", 2, "end x", "\"end\" takes 0 values", true}, // the form's
        {"end", 2, "", "the form has no closing \"end\"", false},
        {"end", 2, "end\nend", "text after the form's \"end\"", true},
    };
    for (const auto& Case : Cases) {
        // Stays 0 for the rows that give the whole text, which is why none of them sets AtTheLine.
        int At = 0;
        const std::string Text = Case.Keyword
                                     ? Changed(MainLayout(), Case.Keyword, Case.Nth, Case.Line, &At)
                                     : Case.Line;
        const std::string Message =
            (Case.AtTheLine ? "line " + std::to_string(At) + ": " : "") + Case.Message;
        SCOPED_TRACE(Text);
        try {
            ParseFormLayout(Text, "test");
            // Does not throw or return, so the remaining rows still run.
            ADD_FAILURE() << "no error: " << Message;
        } catch (const platform::Exception& E) {
            EXPECT_NE(std::string(E.what()).find(Message), std::string::npos) << E.what();
            // rfind from position 0 can match only at the start: the message must begin with the
            // name given to ParseFormLayout.
            EXPECT_EQ(std::string(E.what()).rfind("form layout test", 0), 0u) << E.what();
        }
    }
}

// The lookup itself throws for an unknown name, so MainLayout can pass its result on without
// testing it.
TEST(Resources, AMissingResourceIsAClearError) {
    EXPECT_THROW(platform::FindResource("NOSUCH"), platform::Exception);
}
