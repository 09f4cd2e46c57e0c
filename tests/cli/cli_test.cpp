// Runs the rarure program as a user or a script would.
#include <gtest/gtest.h>

#include "run_cli.h"

namespace {

TEST(CliTest, VersionAndHelp)
{
    const RunResult version = RunCli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("rarure " RARURE_VERSION_TEXT), std::string::npos) << version.out;

    const RunResult help = RunCli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
}

TEST(CliTest, UnknownOptionIsABadArgument)
{
    ExpectBadArguments("--no-such-option");
}

} // namespace
