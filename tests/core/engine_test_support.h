#pragma once

// What the tolerance engine tests share: images whose objects make long class
// searches, and the threads of the process.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/image/image.h"

#include "core/util/progress.h"
#include "core/search/search_parameters.h"
#include "core/classes/tolerance_class.h"

using namespace rarure;

// Pixels drawn around 200 random colours with a little noise: at subimage
// size 1 and epsilon 0.3 on the grey and colour averages, every object has
// thousands of neighbours and the class search takes many seconds.
inline Image ClusteredColours(int W, int H, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(20, 235);
    std::vector<int> centres(200 * 3);
    for (int& v : centres)
        v = level(random);
    std::uniform_int_distribution<int> pick(0, 199);
    std::normal_distribution<double> noise(0.0, 8.0);
    Image image(W, H);
    unsigned char* rgb = image.Rgb();
    for (int i = 0; i < W * H; ++i) {
        const int c = pick(random);
        for (int k = 0; k < 3; ++k)
            *rgb++ = static_cast<unsigned char>(std::clamp(centres[3 * c + k] + noise(random), 0.0, 255.0));
    }
    return image;
}

// The search page's block with the linear scan, which logs no replacement line.
inline SearchParameters Linear()
{
    SearchParameters p;
    p.algorithm = kSearchLinear;
    return p;
}

// The threads of this process. The thread sanitizer's runtime starts a
// thread of its own along with the program's first; one started and joined
// here before the first count makes it part of every count.
inline int ProcessThreads()
{
    [[maybe_unused]] static const bool runtimeThreadsStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Waits up to a minute for the search threads to grow classes (the stage
// "class growth" of RunProgress() under way); false when they did not.
inline bool WaitForSearchProgress()
{
    const auto growing = [] {
        const ProgressSnapshot shown = RunProgress().Read();
        const std::string stage = "class growth";
        return shown.stageFraction > 0.0 && shown.stage.size() >= stage.size() &&
               shown.stage.compare(shown.stage.size() - stage.size(), stage.size(), stage) == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!growing()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits up to a second for the process to be back at `threads` threads (an
// ended thread leaves the task list just after it was joined); returns the count.
inline int SettledProcessThreads(int threads)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (ProcessThreads() != threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ProcessThreads();
}
