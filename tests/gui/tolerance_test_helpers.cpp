/*
 * Helpers for driving runs and class displays from tests: canned run choices and noise images to
 * start a run, log checks for after it, and synthetic control events to step or recolour an open
 * display.
 */
#include "tolerance_test_helpers.h"

#include <random>
#include <regex>

#include <gtest/gtest.h>
#include <wx/radiobox.h>

#include "windows/tc_display.h"

using namespace rarure;

RunChoices RampRun()
{
    return RunChoices{"8", {"Average Grey"}, "0.45", ""};
}

std::string WithoutResultLine(const std::string& log)
{
    static const std::regex result("(^|\n)([0-9]+ (equivalence|tolerance) class(es)?, the largest with [0-9]+ "
                                   "objects?\\.|tNM = [0-9.]+, tHD = [0-9.]+, tHM = [0-9.]+|NSI of the segment: .*)\n$");
    std::string text = log;
    std::smatch found;
    // Strips result lines from the end one by one, keeping the newline before each through group
    // 1: "A\n3 tolerance classes, the largest with 3 objects.\n" matches at 1, so substr(0, 2)
    // leaves "A\n".
    while (std::regex_search(text, found, result))
        text = text.substr(0, found.position(0) + found.length(1));
    return text;
}

void ExpectRunLog(const std::string& fullLog, const std::string& start, const std::string& end)
{
    const std::string log = WithoutResultLine(fullLog);
    EXPECT_EQ(log.substr(0, start.size()), start) << log;
    // Must stop here when the log is too short: the unsigned subtractions below would wrap, or
    // start and end would overlap.
    ASSERT_GE(log.size(), start.size() + end.size()) << log;
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    const std::string between = log.substr(start.size(), log.size() - start.size() - end.size());
    EXPECT_NE(between.find("Constructing tolerance classes ... \n"), std::string::npos) << log;
}

void StepTo(TCDisplay* display, int n)
{
    SpinTo(display->GetSpin(), n);
}

void ChooseColour(TCDisplay* display, int colour)
{
    wxRadioBox* box = display->GetColourBox();
    box->SetSelection(colour);
    // SetSelection sends no event, so the handler runs only because one is sent by hand.
    wxCommandEvent chosen(wxEVT_RADIOBOX, box->GetId());
    chosen.SetEventObject(box);
    chosen.SetInt(colour);
    box->ProcessWindowEvent(chosen);
}

wxImage LongRunImage(int side)
{
    wxImage image(side, side);
    // The fixed seed repeats the same noise on every run with a given standard library.
    std::mt19937 random(20250601);
    std::uniform_int_distribution<int> level(0, 255);
    unsigned char* data = image.GetData();
    for (int i = 0; i < side * side * 3; ++i)
        data[i] = static_cast<unsigned char>(level(random));
    return image;
}

RunChoices LongRun()
{
    return RunChoices{"1", {"Average R", "Average G", "Average B"}, "0.4", "2"};
}
