// Runs the rarure program as a user or a script would.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

RunResult RunCli(const std::string& args)
{
    RunResult result;
    const std::string command = std::string(RARURE_CLI) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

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
    EXPECT_EQ(RunCli("--no-such-option").status, 2);
}

} // namespace
