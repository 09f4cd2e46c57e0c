#pragma once

// Runs the rarure program as a user or a script would, through the shell.

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// `args` are appended to the program path as shell text; `environment` is put
// before it (for example "LC_ALL=de_DE.UTF-8", or a command that runs it
// with limits).
inline RunResult RunCli(const std::string& args, const std::string& environment = "")
{
    RunResult result;
    const std::string errFile = "/tmp/rarure_cli_test_" + std::to_string(getpid()) + ".err";
    const std::string command = environment + " " + RARURE_CLI + " " + args + " 2>" + errFile;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    result.err = text.str();
    std::remove(errFile.c_str());
    return result;
}

// Runs `arguments` and checks the answer to bad arguments: status 2, nothing
// on standard output and one line on standard error.
inline void ExpectBadArguments(const std::string& arguments)
{
    const RunResult run = RunCli(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_TRUE(run.out.empty()) << arguments;
    ASSERT_FALSE(run.err.empty()) << arguments;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << arguments << ": " << run.err;
}
