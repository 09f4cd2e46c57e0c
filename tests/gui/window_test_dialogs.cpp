/*
 * Fills in the parameter dialog from a RunChoices and presses its run button, all inside the
 * callback handed to ExpectModalDo.
 */
#include "window_test_dialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

using namespace rarure;

ExpectModalDo<FeatDialog> RunWith(RunChoices choices)
{
    // Captured by value, so the callback keeps its own choices after RunWith has returned.
    return ExpectModalDo<FeatDialog>([choices](FeatDialog* dialog) {
        MyPanelTol* page = dialog->GetNearSetPage();
        // The count goes in before the choosers are filled by index: three features use choosers
        // 0, 1 and 2.
        SpinTo(page->GetSpin(), static_cast<int>(choices.features.size()));
        for (size_t i = 0; i < choices.features.size(); ++i)
            ChooseEntry(page->GetChooser(static_cast<int>(i)), choices.features[i]);
        // Typed last: the choosers convert them too.
        if (!choices.size.empty())
            page->GetSubimageSizeText()->SetValue(choices.size);
        if (!choices.epsilon.empty())
            page->GetEpsilonText()->SetValue(choices.epsilon);
        // The search page is asked for only when a thread count is given.
        if (!choices.threads.empty())
            dialog->GetSearchPage()->GetThreadCountText()->SetValue(choices.threads);
        if (!choices.dilation.empty())
            page->GetDilationAmountText()->SetValue(choices.dilation);
        if (!choices.iterations.empty())
            page->GetDilationIterationsText()->SetValue(choices.iterations);
        if (choices.weak)
            page->GetWeakButton()->SetValue(true);
        // EXPECT records a disabled button but still lets the press go out.
        EXPECT_TRUE(dialog->GetRunButton()->IsEnabled());
        SendButton(dialog->GetRunButton());
        return dialog->GetReturnCode();
    });
}
