#pragma once

// A fixture for the analysis windows that study one image: a main frame, the
// window opened as the main frame opens it, an image loaded through its "Load
// Image" button, and a directory for the test's files.

#include <string>

#include "gui_test.h"

using namespace rarure;

template <class Window>
class OneImageWindowTest : public MainFrameTest {
protected:
    explicit OneImageWindowTest(const AnalysisWindowTitles& titles) : titles_(titles) {}

    Window* Open() { return frame->OpenAnalysisWindow<Window>(titles_); }

    // The file dialog of the window's "Load Image" button answered with `path`.
    void Load(Window* window, const std::string& path)
    {
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(path));
    }

    ScratchDir dir;

private:
    const AnalysisWindowTitles& titles_;
};
