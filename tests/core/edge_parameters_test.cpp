// The scale choices of the edge parameters and the reading of typed numbers.
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "core/probes/edge_parameters.h"
#include "core/util/number_parsing.h"

using namespace rarure;

TEST(EdgeParametersTest, ScaleChoicesFollowTheSmallerSide)
{
    const std::vector<std::string> upTo7 = {"0", "1", "2", "3", "4", "5", "6", "7"};
    EXPECT_EQ(EdgeScaleChoices(256, 1000), upTo7);
    EXPECT_EQ(EdgeScaleChoices(300, 256), upTo7);
    EXPECT_EQ(EdgeScaleChoices(255, 255).size(), 7u);
    EXPECT_EQ(EdgeScaleChoices(100, 100).back(), "5");
    EXPECT_EQ(EdgeScaleChoices(3, 50), std::vector<std::string>{"0"});
    EXPECT_EQ(EdgeScaleChoices(1, 1), std::vector<std::string>{"0"});
}

TEST(EdgeParametersTest, InitialChoiceIsTheStoredScaleOrTheLast)
{
    EXPECT_EQ(InitialEdgeScaleChoice(1, 8), 1);
    EXPECT_EQ(InitialEdgeScaleChoice(7, 8), 7);
    EXPECT_EQ(InitialEdgeScaleChoice(8, 8), 7);
    EXPECT_EQ(InitialEdgeScaleChoice(1, 1), 0);  // an image under 4 pixels with the default scale
    EXPECT_EQ(InitialEdgeScaleChoice(-3, 8), 0);
}

// A number is taken only when the whole text is one written plainly in
// decimal: no blanks, no "+", no other base; the value is still what the
// leading characters give.
TEST(NumberParsingTest, ValueOfTheLeadingCharactersAndWhetherAllWereRead)
{
    struct Case {
        const char* text;
        int value;
        bool complete;
    };
    const Case cases[] = {
        {"100", 100, true},   {"-7", -7, true},      {" 42", 42, false}, {"12abc", 12, false},
        {"abc", 0, false},    {"", 0, false},        {"3 ", 3, false},   {"99999999999", INT_MAX, false},
        {"-99999999999", INT_MIN, false},            {"2147483647", INT_MAX, true},
        {"0x10", 0, false},   {"+3", 3, false},      {"010", 10, true},  {"-", 0, false},
        {"1,5", 1, false},    {"1.0", 1, false},
    };
    for (const Case& c : cases) {
        const ParsedInt parsed = ParseInt(c.text);
        EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(parsed.complete, c.complete) << '"' << c.text << '"';
    }
}

TEST(NumberParsingTest, DoubleValueOfTheLeadingCharactersAndWhetherAllWereRead)
{
    struct Case {
        const char* text;
        double value;
        bool complete;
        bool anyForm;  // read whole in some form of the C library's
    };
    const Case cases[] = {
        {"0.01", 0.01, true, true},   {"-2.5", -2.5, true, true},     {" 1e-3", 0.001, false, true},
        {"0.4x", 0.4, false, false},  {"0,5", 0.0, false, false},     {"abc", 0.0, false, false},
        {"", 0.0, false, false},      {"7", 7.0, true, true},         {".5", 0.5, true, true},
        {"1.5E+2", 150.0, true, true}, {"0x1p-3", 0.125, false, true}, {"+1", 1.0, false, true},
        {"1e", 1.0, false, false},    {"1e999", HUGE_VAL, false, false}, {".", 0.0, false, false},
    };
    for (const Case& c : cases) {
        const ParsedDouble parsed = ParseDouble(c.text);
        EXPECT_DOUBLE_EQ(parsed.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(parsed.complete, c.complete) << '"' << c.text << '"';
        EXPECT_EQ(parsed.anyForm, c.anyForm) << '"' << c.text << '"';
    }
    // An infinity or a NaN is no number a user means.
    for (const char* text : {"inf", "-infinity", "nan"}) {
        EXPECT_FALSE(ParseDouble(text).complete) << text;
        EXPECT_TRUE(ParseDouble(text).anyForm) << text;
    }
}
