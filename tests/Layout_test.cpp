#include "platform/framework/Exception.h"
#include "platform/resources/Layout.h"
#include "platform/resources/Resources.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(Form.PaintBoxes.size(), 1u);
    EXPECT_EQ(Form.PaintBoxes[0].Name, "PaintBox");
    EXPECT_EQ(Form.PaintBoxes[0].Color, platform::clWhite);
}

TEST(Layout, ReadsHexColoursAndEscapes) {
    const auto Form = ParseFormLayout("form F TF\n position 1 2\n size 10 10\n"
                                      " client-size 8 8\n caption \"a \\\"b\\\"\"\n"
                                      " color #FF8000\n paintbox P\n align client\n"
                                      " color black\n end\nend\n",
                                      "test");
    EXPECT_EQ(Form.Caption, "a \"b\"");
    EXPECT_EQ(Form.Color, 0x0080FFu); // red in the low byte
    EXPECT_EQ(Form.PaintBoxes[0].Color, platform::clBlack);
}

// The ends of the ranges a window system can take, each read as written.
TEST(Layout, PlacesAndSizesReachTheEndsOfTheirRanges) {
    const struct {
        int Left, Top, Width, Height;
    } Cases[] = {{-32768, -32768, 1, 1}, {32767, 32767, 32767, 32767}, {0, -1, 2, 32766}};
    for (const auto& Case : Cases) {
        const std::string Text = "form F TF\nposition " + std::to_string(Case.Left) + " " +
                                 std::to_string(Case.Top) + "\nsize " + std::to_string(Case.Width) +
                                 " " + std::to_string(Case.Height) + "\nclient-size " +
                                 std::to_string(Case.Width) + " " + std::to_string(Case.Height) +
                                 "\ncaption \"x\"\ncolor white\nend\n";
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

TEST(Layout, ADamagedLayoutIsAClearError) {
    const std::string Good = "form F TF\n"       // 1
                             "position 1 2\n"    // 2
                             "size 10 10\n"      // 3
                             "client-size 8 8\n" // 4
                             "caption \"x\"\n"   // 5
                             "color white\n"     // 6
                             "paintbox P\n"      // 7
                             "align client\n"    // 8
                             "color white\n"     // 9
                             "end\n"             // 10
                             "end\n";            // 11
    ASSERT_NO_THROW(ParseFormLayout(Good, "test"));
    const auto Replace = [&](const std::string& From, const std::string& To) {
        std::string Text = Good;
        Text.replace(Text.find(From), From.size(), To);
        return Text;
    };
    const struct {
        std::string Text;
        const char* Message;
    } Cases[] = {
        {"", "line 0: the layout is empty"},
        {"# only a comment\n", "the layout is empty"},
        {Replace("form F TF", "window F TF"), "line 1: expected \"form <name> <class>\""},
        {Replace("position 1 2", "position 1"), "line 2: \"position\" takes 2 values"},
        {Replace("position 1 2", "position 1 x"), "line 2: expected a number, found \"x\""},
        {Replace("position 1 2", "position -32769 2"),
         "line 2: a position must be from -32768 to 32767, not -32769"},
        {Replace("position 1 2", "position 1 2147483647"), "line 2: a position must be from"},
        {Replace("size 10 10", "size 10 99999999999"), "line 3: the number 99999999999 is out"},
        {Replace("size 10 10", "size -1 10"), "line 3: a size must be from 1 to 32767, not -1"},
        {Replace("size 10 10", "size 10 0"), "line 3: a size must be from 1 to 32767, not 0"},
        {Replace("size 10 10", "size 32768 10"), "line 3: a size must be from 1 to 32767, not"},
        {Replace("client-size 8 8", "client-size 11 8"), "client size is larger than the form"},
        {Replace("client-size 8 8", "client-size 8 0"), "line 4: a size must be from 1 to"},
        {Replace("client-size 8 8", "client-size 40000 8"), "line 4: a size must be from 1"},
        {Replace("caption \"x\"", "caption \"x"), "line 5: a string is not closed"},
        {Replace("caption \"x\"", "caption x"), "line 5: expected a quoted string"},
        {Replace("color white\npaintbox", "color mauve\npaintbox"), "line 6: unknown colour"},
        {Replace("color white\npaintbox", "color #12345\npaintbox"), "line 6: unknown colour"},
        {Replace("color white\npaintbox", "colour white\npaintbox"),
         "line 6: unknown form property \"colour\""},
        {Replace("color white\npaintbox", "caption \"y\"\npaintbox"), "\"caption\" is given twice"},
        {Replace("color white\npaintbox", "paintbox"), "the form has no \"color\""},
        {Replace("align client", "align left"), "line 8: a paint box can only be aligned"},
        {Replace("align client", "width 3"), "line 8: unknown paint box property"},
        {Replace("align client\n", ""), "paint box P has no \"align\""},
        {Good.substr(0, Good.size() - 4), "the form has no closing \"end\""},
        {Good + "end\n", "line 12: text after the form's \"end\""},
        {Replace("end\nend", "end\nend x"), "line 11: \"end\" takes 0 values"},
        {Replace("position", "42"), "line 2: a line must start with a keyword"},
        {Replace("position 1 2\n", ""), "the form has no \"position\""},
        {Replace("size 10 10", "size 10px 10"), "line 3: expected a number, found \"10px\""},
        {Replace("color white\npaintbox", "color #FF8000FF\npaintbox"), "line 6: unknown colour"},
        {Replace("end\nend", "end x\nend"), "line 10: \"end\" takes 0 values"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        try {
            ParseFormLayout(Case.Text, "test");
            ADD_FAILURE() << "no error";
        } catch (const platform::Exception& E) {
            EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
            EXPECT_EQ(std::string(E.what()).rfind("form layout test", 0), 0u) << E.what();
        }
    }
}

TEST(Resources, AMissingResourceIsAClearError) {
    EXPECT_THROW(platform::FindResource("NOSUCH"), platform::Exception);
}
