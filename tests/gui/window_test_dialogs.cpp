#include "window_test_dialogs.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

ExpectModalDo<FeatDialog> RunWith(RunChoices choices)
{
    return ExpectModalDo<FeatDialog>([choices](FeatDialog* dialog) {
        MyPanelTol* page = dialog->GetNearSetPage();
        wxSpinCtrl* spin = page->GetSpin();
        spin->SetValue(static_cast<int>(choices.features.size()));
        wxSpinEvent spun(wxEVT_SPINCTRL, spin->GetId());
        spun.SetEventObject(spin);
        spin->ProcessWindowEvent(spun);
        for (size_t i = 0; i < choices.features.size(); ++i) {
            wxComboBox* chooser = page->GetChooser(static_cast<int>(i));
            chooser->SetStringSelection(choices.features[i]);
            wxCommandEvent chosen(wxEVT_COMBOBOX, chooser->GetId());
            chosen.SetEventObject(chooser);
            chooser->ProcessWindowEvent(chosen);
        }
        // Typed last: the choosers convert them too.
        if (!choices.size.empty())
            page->GetSubimageSizeText()->SetValue(choices.size);
        if (!choices.epsilon.empty())
            page->GetEpsilonText()->SetValue(choices.epsilon);
        if (!choices.threads.empty())
            dialog->GetSearchPage()->GetThreadCountText()->SetValue(choices.threads);
        EXPECT_TRUE(dialog->GetRunButton()->IsEnabled());
        SendButton(dialog->GetRunButton());
        return dialog->GetReturnCode();
    });
}
