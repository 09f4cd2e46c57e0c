#pragma once

// Answers to the parameter dialog of the analysis window tests.

#include <string>
#include <vector>

#include "gui_test.h"
#include "windows/feat_dialog.h"

using namespace rarure;

// What a run is started with; empty texts leave their field as it is.
struct RunChoices {
    std::string size;
    std::vector<std::string> features;  // probe-function names, in chooser order
    std::string epsilon;                // only in dialogs with the epsilon row
    std::string threads;                // only in dialogs with the search page
    // Only in the neighbourhood window's dialog.
    std::string dilation = "";
    std::string iterations = "";
    bool weak = false;
};

// Answers the parameter dialog: the probe functions chosen, the texts typed,
// "Run" pressed.
ExpectModalDo<FeatDialog> RunWith(RunChoices choices);
inline ExpectModalDo<FeatDialog> RunWith(std::string size, std::vector<std::string> features)
{
    return RunWith(RunChoices{std::move(size), std::move(features), "", ""});
}
