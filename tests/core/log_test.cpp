#include "core/log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "capturing_log.h"

namespace {

class LogPrintfTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = wxLog::SetActiveTarget(&log_); }
    void TearDown() override { wxLog::SetActiveTarget(previous_); }

    CapturingLog log_;
    wxLog* previous_ = nullptr;
};

TEST_F(LogPrintfTest, PercentInArgumentIsShownLiterally)
{
    LogPrintf("Image \"%s\" loaded.\n", "/tmp/100%s%d.png");
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0], "Image \"/tmp/100%s%d.png\" loaded.\n");
}

TEST_F(LogPrintfTest, LongOutputIsCutAt4095Characters)
{
    const std::string longText(5000, 'x');
    LogPrintf("%s", longText.c_str());
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].size(), 4095u);
    EXPECT_EQ(log_.messages[0].find_first_not_of('x'), std::string::npos);
}

} // namespace
