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
    // The program's name, not the path it was started by.
    EXPECT_EQ(help.out.find("Usage: rarure"), help.out.find("Usage")) << help.out;

    // Options say their range in words: no validator name runs into the default.
    const RunResult tolclasses = RunCli("tolclasses --help");
    EXPECT_EQ(tolclasses.out.find("NUMBER >= 0"), std::string::npos) << tolclasses.out;
    EXPECT_NE(tolclasses.out.find("(a finite number of at least 0)"), std::string::npos) << tolclasses.out;
    const RunResult cech = RunCli("cech --help");
    EXPECT_NE(cech.out.find("Seed of the colours the best neighbourhoods are marked in"), std::string::npos)
        << cech.out;
}

TEST(CliTest, UnknownOptionIsABadArgument)
{
    ExpectBadArguments("--no-such-option");
}

} // namespace
