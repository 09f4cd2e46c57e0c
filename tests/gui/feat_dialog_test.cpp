// The parameter dialog (near-set and search pages) and the edge dialog.
#include <cstdlib>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "widgets/ids.h"
#include "gui_test.h"
#include "windows/edge_dialog.h"
#include "windows/feat_dialog.h"
#include "windows/number_fields.h"

using namespace rarure;

namespace {

using FeatDialogTest = MainFrameTest;

// The page's feature count changed by the user to `value`.
void SetFeatureCount(MyPanelTol* page, int value)
{
    SpinTo(page->GetSpin(), value);
}

// A combo box entry chosen by the user.
void Choose(wxComboBox* box, const wxString& entry)
{
    ChooseEntry(box, entry);
}

TEST_F(FeatDialogTest, RunWaitsForAProbeFunctionInEveryEnabledChooser)
{
    // The dialog lives on the stack and is not shown; sending events to its controls is enough to
    // drive it. It goes before its parent frame does.
    FeatDialog dialog(frame, kEqClassDialogSetup);
    MyPanelTol* page = dialog.GetNearSetPage();
    wxButton* run = dialog.GetRunButton();
    EXPECT_FALSE(run->IsEnabled());
    for (int i = 0; i < kChooserCount; ++i)
        EXPECT_FALSE(page->GetChooser(i)->IsEnabled()) << i;

    SetFeatureCount(page, 1);
    EXPECT_TRUE(page->GetChooser(0)->IsEnabled());
    EXPECT_FALSE(page->GetChooser(1)->IsEnabled());
    // The one enabled chooser is still empty, and that alone holds "Run" back.
    EXPECT_FALSE(run->IsEnabled());

    Choose(page->GetChooser(0), "Zernike 4,4");
    EXPECT_TRUE(run->IsEnabled());
    // Each probe function has one bit of the mask; this one has bit 27, as 0x8000000 is 2 to the
    // power 27.
    EXPECT_EQ(dialog.GetFeatureMask(), 0x8000000u);

    SetFeatureCount(page, 2);
    // Raising the count adds an enabled but empty chooser, so a choice that could be run becomes
    // incomplete.
    EXPECT_FALSE(run->IsEnabled());
    EXPECT_EQ(dialog.GetFeatureMask(), 0x8000000u) << "an incomplete choice keeps the last mask";

    Choose(page->GetChooser(1), "Average Grey");
    EXPECT_TRUE(run->IsEnabled());
    // Bit 27 from the first chooser and bit 0, Average Grey, from the second.
    EXPECT_EQ(dialog.GetFeatureMask(), 0x8000001u);
    EXPECT_EQ(dialog.GetFeatureCount(), 2);

    Choose(page->GetChooser(1), "");  // the empty entry is no choice
    EXPECT_FALSE(run->IsEnabled());

    // Without a single probe function there is nothing to run.
    SetFeatureCount(page, 0);
    EXPECT_FALSE(run->IsEnabled());
    // A count of zero is a complete choice of nothing, so the mask drops to 0. This differs from
    // the incomplete choice above, which leaves the last mask standing.
    EXPECT_EQ(dialog.GetFeatureMask(), 0u);
}

TEST_F(FeatDialogTest, LoweringTheCountEmptiesTheChoosersAboveIt)
{
    FeatDialog dialog(frame, kEqClassDialogSetup);
    MyPanelTol* page = dialog.GetNearSetPage();
    SetFeatureCount(page, 3);
    Choose(page->GetChooser(0), "Average R");
    Choose(page->GetChooser(1), "Pal Entropy");
    Choose(page->GetChooser(2), "GLCM Contrast");
    // Bits 1, 8 and 17, one for each chooser, joined to 0x20102.
    EXPECT_EQ(dialog.GetFeatureMask(), 0x2u | 0x100u | 0x20000u);

    SetFeatureCount(page, 1);
    // Only bit 1 is left: the functions of the two choosers switched off must leave the mask at
    // once, without a further choice by the user.
    EXPECT_EQ(dialog.GetFeatureMask(), 0x2u);
    EXPECT_TRUE(dialog.GetRunButton()->IsEnabled());
    // The choosers above the count are emptied as well as disabled, so raising the count again
    // asks for new choices there.
    for (int i : {1, 2}) {
        EXPECT_FALSE(page->GetChooser(i)->IsEnabled()) << i;
        EXPECT_EQ(page->GetChooser(i)->GetValue(), "") << i;
    }
}

TEST_F(FeatDialogTest, EveryProbeFunctionHasAChooser)
{
    FeatDialog dialog(frame, kEqClassDialogSetup);
    MyPanelTol* page = dialog.GetNearSetPage();
    // The spin control's upper limit has to match the number of functions, or the last ones could
    // not be picked together.
    EXPECT_EQ(page->GetSpin()->GetMax(), kProbeFunctionCount);
    SetFeatureCount(page, kProbeFunctionCount);
    for (int i = 0; i < kProbeFunctionCount; ++i) {
        ASSERT_TRUE(page->GetChooser(i)->IsEnabled()) << i;
        // One entry more than there are functions, for the empty entry that means no choice.
        EXPECT_EQ(page->GetChooser(i)->GetCount(), unsigned(kProbeFunctionCount + 1));
        // The index runs from kProbeFunctionCount down to 1, so each function is picked once and
        // index 0 is never used.
        Choose(page->GetChooser(i), FeatureNames[kProbeFunctionCount - i]);  // in reverse, for good measure
    }
    // All bits are set only if every pick gave a bit of its own; two names sharing a bit would
    // leave a gap.
    EXPECT_EQ(dialog.GetFeatureMask(), kAllFeatures);
    EXPECT_TRUE(dialog.GetRunButton()->IsEnabled());
}

// Each text that does not convert shows its box, and its partial value is used.
TEST_F(FeatDialogTest, TextsThatDoNotConvertAreReportedAndReadPartly)
{
    FeatDialog dialog(frame, kNeighbourhoodDialogSetup);
    // Two dialogs are needed: the first has the dilation fields, the second the search page with
    // the thread count.
    FeatDialog search(frame, kTolClassDialogSetup);
    MyPanelTol* page = dialog.GetNearSetPage();
    // Epsilon and both dilation fields carry the same id, so FindWindow could not tell them apart.
    // This returns the nth text control with that id, counted from 0 in child order; the counter
    // goes up only for children that pass the first two tests.
    const auto text = [&](int id, int nth) {
        int seen = 0;
        for (wxWindow* child : page->GetChildren()) {
            if (child->GetId() == id && dynamic_cast<wxTextCtrl*>(child) && seen++ == nth)
                return static_cast<wxTextCtrl*>(child);
        }
        // The cast gives this return the same type as the one in the loop, which a lambda without
        // a declared return type needs.
        return static_cast<wxTextCtrl*>(nullptr);
    };
    // Finding the third field also proves the second, so the calls below that use results 1 and 2
    // cannot meet a null pointer.
    ASSERT_NE(text(ID_FEAT_EPSILON, 2), nullptr) << "epsilon and the two dilation fields";
    EXPECT_EQ(dialog.GetSubimageSize(), 1);
    EXPECT_EQ(dialog.GetDilationAmount(), 1);
    EXPECT_EQ(dialog.GetDilationIterations(), 10);
    EXPECT_TRUE(dialog.IsStrongNearness());

    page->GetSubimageSizeText()->SetValue("12a");
    // The getter itself shows the error box, so the call has to be made inside wxTEST_DIALOG. It
    // still returns the leading number, 12 from "12a".
    wxTEST_DIALOG(EXPECT_EQ(dialog.GetSubimageSize(), 12),
                  ExpectMessageBox(wxOK, "Could not convert subimage size to integer.", "Error"));
    page->GetEpsilonText()->SetValue("0.25;");
    wxTEST_DIALOG(EXPECT_DOUBLE_EQ(dialog.GetEpsilon(), 0.25),
                  ExpectMessageBox(wxOK, "Could not convert epsilon to double.", "Error"));
    text(ID_FEAT_EPSILON, 1)->SetValue("x");
    // With no leading digits the partial value is 0; an empty text, tried next, gives the same and
    // is reported too.
    wxTEST_DIALOG(EXPECT_EQ(dialog.GetDilationAmount(), 0),
                  ExpectMessageBox(wxOK, "Could not convert dilation amount to integer.", "Error"));
    text(ID_FEAT_EPSILON, 2)->SetValue("");
    wxTEST_DIALOG(EXPECT_EQ(dialog.GetDilationIterations(), 0),
                  ExpectMessageBox(wxOK, "Could not convert dilation iterations to integer.", "Error"));
    search.GetSearchPage()->GetThreadCountText()->SetValue("3 threads");
    wxTEST_DIALOG(EXPECT_EQ(search.GetThreadCount(), 3),
                  ExpectMessageBox(wxOK, "Could not convert Number of Threads value to long.", "Error"));

    // One call reads the whole record; each failure shows once.
    page->GetSubimageSizeText()->SetValue("7");
    NearSetParameters read;
    // The boxes are expected in the order the fields are read: epsilon, amount, iterations. The
    // size has been mended to "7" and brings up none.
    wxTEST_DIALOG(read = dialog.GetNearSetParameters(),
                  ExpectMessageBox(wxOK, "Could not convert epsilon to double.", "Error"),
                  ExpectMessageBox(wxOK, "Could not convert dilation amount to integer.", "Error"),
                  ExpectMessageBox(wxOK, "Could not convert dilation iterations to integer.", "Error"));
    EXPECT_EQ(read.subimageSize, 7);
    EXPECT_DOUBLE_EQ(read.epsilon, 0.25);
    // The thread count falls back to 4 when the dialog has no field for it.
    EXPECT_EQ(read.threadCount, 4) << "no search page";

    // Changing the choice reads no number: they are checked at "Run".
    page->GetSubimageSizeText()->SetValue("abc");
    SetFeatureCount(page, 0);
}

// "Run" starts nothing while a number field holds what cannot be used: the
// field is named in an "Error" box, its page comes to the front, the field is
// marked (until its text changes) with its text selected, and the dialog
// stays open without a run request. Mended, "Run" runs.
TEST_F(FeatDialogTest, UnusableNumbersKeepTheDialogOpenWithTheFieldMarked)
{
    using Field = wxTextCtrl* (*)(FeatDialog&);
    // These lambdas capture nothing and so convert to plain function pointers. The table can then
    // name a field before any dialog exists, and the loop can compare pointers to see which field
    // a case is about.
    const Field size = [](FeatDialog& d) { return d.GetNearSetPage()->GetSubimageSizeText(); };
    const Field epsilon = [](FeatDialog& d) { return d.GetNearSetPage()->GetEpsilonText(); };
    const Field amount = [](FeatDialog& d) { return d.GetNearSetPage()->GetDilationAmountText(); };
    const Field iterations = [](FeatDialog& d) { return d.GetNearSetPage()->GetDilationIterationsText(); };
    const Field threads = [](FeatDialog& d) { return d.GetSearchPage()->GetThreadCountText(); };
    // The first entry of NumberFields is the Checks field, as the message expected for it in the
    // table shows.
    const Field checks = [](FeatDialog& d) { return d.GetSearchPage()->NumberFields()[0]; };
    // Each row names the dialog setup, the field, the bad text, the message and the notebook page
    // that must end up in front: 0 for near set, 1 for search. Some texts do not convert; others
    // convert but are out of range.
    const struct {
        const FeatDialogSetup& setup;
        Field field;
        const char* text;
        const char* message;
        int page;
    } cases[] = {
        {kTolClassDialogSetup, size, "12a", "Could not convert subimage size to integer.", 0},
        {kEqClassDialogSetup, size, "0", "Subimage size must be at least 1 (it is 0).", 0},
        {kTolClassDialogSetup, epsilon, "abc", "Could not convert epsilon to double.", 0},
        {kTolClassDialogSetup, epsilon, "-0.5", "Epsilon must be a number of at least 0.", 0},
        // Only plain decimals convert: "inf" is not one.
        {kTolClassDialogSetup, epsilon, "inf", "Could not convert epsilon to double.", 0},
        {kNeighbourhoodDialogSetup, amount, "x", "Could not convert dilation amount to integer.", 0},
        {kNeighbourhoodDialogSetup, iterations, "-2", "The number of dilation iterations must be at least 0.", 0},
        {kTolClassDialogSetup, threads, "3 threads", "Could not convert Number of Threads value to long.", 1},
        {kTolClassDialogSetup, threads, "0", "The number of threads must be from 1 to 1024.", 1},
        {kTolClassDialogSetup, checks, "", "Could not convert Checks value to long.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " from \"" + c.text + "\"");
        FeatDialog dialog(frame, c.setup);
        // One chosen probe function enables "Run", so that the bad number is the only thing left
        // to stop it.
        SetFeatureCount(dialog.GetNearSetPage(), 1);
        Choose(dialog.GetNearSetPage()->GetChooser(0), "Average Grey");
        wxTextCtrl* field = c.field(dialog);
        field->SetValue(c.text);
        // Starts on the page that does not hold the field, so coming to the front is a real
        // change: page 1 for a field on page 0, and the reverse. A dialog with a single page has
        // to start on page 0.
        dialog.GetNotebook()->ChangeSelection(c.page == 0 && dialog.HasSearchPage() ? 1 : 0);
        wxTEST_DIALOG(SendButton(dialog.GetRunButton()), ExpectMessageBox(wxOK, c.message, "Error"));
        EXPECT_FALSE(dialog.RunRequested());
        // The return code is still at its starting value of 0, so nothing has ended the dialog.
        EXPECT_EQ(dialog.GetReturnCode(), 0) << "the dialog stays open";
        EXPECT_EQ(dialog.GetNotebook()->GetSelection(), c.page);
        EXPECT_TRUE(IsMarkedBad(field));
        long from = 0, to = 0;
        field->GetSelection(&from, &to);
        // The selection covers the whole text, ready to be typed over. For the case with an empty
        // text both sides are 0.
        EXPECT_EQ(to - from, static_cast<long>(field->GetValue().length()));
        // Typing clears the mark; a usable number runs.
        field->SetValue(c.field == threads || c.field == checks ? "2" : "1");
        // SetValue sends the same text event as typing does, and that event removes the mark. The
        // values put in, "2" or "1", are usable in every field of the table.
        EXPECT_FALSE(IsMarkedBad(field));
        SendButton(dialog.GetRunButton());
        EXPECT_TRUE(dialog.RunRequested());
        EXPECT_EQ(dialog.GetReturnCode(), kFeatDialogRunCode);
    }
}

TEST_F(FeatDialogTest, SearchPageFillsTheParameterBlock)
{
    FeatDialog dialog(frame, kTolClassDialogSetup);
    ASSERT_TRUE(dialog.HasSearchPage());
    EXPECT_EQ(dialog.GetNotebook()->GetPageCount(), 2u);
    EXPECT_EQ(dialog.GetNotebook()->GetPageText(1), "FLANN Parameters");
    MyPanelFL* page = dialog.GetSearchPage();

    SearchParameters p;
    dialog.GetSearchParameters(p);
    // A freshly made record supplies the expected sample fraction and log level, so these two
    // checks follow the struct's own defaults.
    const SearchParameters defaults;
    EXPECT_EQ(p.algorithm, kSearchKMeans);
    EXPECT_EQ(p.checks, 32);
    EXPECT_FLOAT_EQ(p.cbIndex, 0.4f);
    EXPECT_EQ(p.trees, 8);
    EXPECT_EQ(p.branching, 32);
    EXPECT_EQ(p.iterations, 5);
    EXPECT_EQ(p.centresInit, kCentresRandom);
    EXPECT_FLOAT_EQ(p.targetPrecision, 0.8f);
    EXPECT_EQ(p.buildWeight, 0.0f);
    EXPECT_EQ(p.memoryWeight, 0.0f);
    EXPECT_EQ(p.sampleFraction, defaults.sampleFraction);
    EXPECT_EQ(p.logLevel, defaults.logLevel);
    EXPECT_EQ(dialog.GetThreadCount(), 4);
    EXPECT_FALSE(dialog.GetAutoTune());

    const std::vector<wxWindow*> fields = page->TunedFields();
    // The accesses by index and the casts below rely on the order of this list: 0 is the
    // algorithm, 1 the checks, 2 the cb index and 6 the way centres are chosen.
    ASSERT_EQ(fields.size(), 10u);
    Choose(static_cast<wxComboBox*>(fields[0]), "kd-tree");
    static_cast<wxTextCtrl*>(fields[1])->SetValue("64");
    static_cast<wxTextCtrl*>(fields[2])->SetValue("0.5x");
    Choose(static_cast<wxComboBox*>(fields[6]), "k-means++");

    Choose(page->GetAutoTuneBox(), "Yes");
    EXPECT_TRUE(dialog.GetAutoTune());
    // Auto-tuning greys out all ten tuned fields, but the thread count is not one of them and
    // stays open to the user.
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_FALSE(fields[i]->IsEnabled()) << "field " << i;
    EXPECT_TRUE(page->GetThreadCountText()->IsEnabled());
    // The cb index holds "0.5x" at this point, yet no box is expected: this call does not read the
    // tuned fields.
    EXPECT_EQ(dialog.GetNearSetParameters().autoTune, true);

    // Greyed-out fields are still read.
    wxTEST_DIALOG(dialog.GetSearchParameters(p),
                  ExpectMessageBox(wxOK, "Could not convert cb index value to double.", "Error"));
    // The values set before the fields were greyed out come through unchanged, with the cb index
    // read up to the x as 0.5.
    EXPECT_EQ(p.algorithm, kSearchKdTree);
    EXPECT_EQ(p.checks, 64);
    EXPECT_FLOAT_EQ(p.cbIndex, 0.5f);
    EXPECT_EQ(p.centresInit, kCentresKMeansPP);

    Choose(page->GetAutoTuneBox(), "No");
    EXPECT_FALSE(dialog.GetAutoTune());
    for (wxWindow* field : fields)
        EXPECT_TRUE(field->IsEnabled());
}

TEST_F(FeatDialogTest, EquivalenceClassDialogHasOnlyTheNearSetPage)
{
    FeatDialog dialog(frame, kEqClassDialogSetup);
    EXPECT_EQ(dialog.GetName(), "EQparaDialog");
    EXPECT_EQ(dialog.GetTitle(), "Equivalence Class Parameter Selection");
    EXPECT_EQ(dialog.GetNotebook()->GetPageCount(), 1u);
    EXPECT_EQ(dialog.GetNotebook()->GetPageText(0), "Near Set Parameters");
    EXPECT_FALSE(dialog.HasSearchPage());
    // The accessor gives null when the setup has no epsilon field, so code that uses it for any
    // setup has to check first.
    EXPECT_EQ(dialog.GetNearSetPage()->GetEpsilonText(), nullptr);
    // The dilation fields carry this id too, so finding nothing shows that they are absent as
    // well.
    EXPECT_EQ(dialog.FindWindow(ID_FEAT_EPSILON), nullptr);
    EXPECT_FALSE(dialog.GetAutoTune());
    EXPECT_EQ(dialog.GetThreadCount(), 4);
    SearchParameters p;
    // Set to a value other than the default, so that the 32 below proves the block is filled in
    // even without a search page.
    p.checks = 1;
    dialog.GetSearchParameters(p);
    EXPECT_EQ(p.checks, 32);
    EXPECT_EQ(dialog.GetNearSetPage()->GetSubimageSizeText()->GetValue(), "20");
    EXPECT_TRUE(dialog.GetNearSetPage()->GetSubimageSizeText()->IsEnabled());
    // At least the layout's size; "Run" under the notebook, centred.
    EXPECT_GE(dialog.GetSize().x, 485);
    EXPECT_GE(dialog.GetSize().y, 515);
    const wxRect run = dialog.GetRunButton()->GetRect();
    EXPECT_GE(run.y, 448);
    EXPECT_GT(run.y, dialog.GetNotebook()->GetRect().GetBottom());
    // Both halves are rounded down by integer division, so a few pixels of difference are allowed
    // between the button's centre and the dialog's.
    EXPECT_LE(std::abs(run.x + run.width / 2 - dialog.GetClientSize().x / 2), 3);
}

TEST_F(FeatDialogTest, RunEndsTheDialogWithItsCodeAndTheRequest)
{
    FeatDialog dialog(frame, kEqClassDialogSetup);
    SetFeatureCount(dialog.GetNearSetPage(), 1);
    Choose(dialog.GetNearSetPage()->GetChooser(0), "Average Grey");
    RealModalDialogs real;
    // Queued before ShowModal, which blocks; the click is then handled by the dialog's own event
    // loop and ends it.
    dialog.CallAfter([&] { SendButton(dialog.GetRunButton()); });
    EXPECT_EQ(dialog.ShowModal(), kFeatDialogRunCode);
    EXPECT_TRUE(dialog.RunRequested());
    // The request outlives the dialog's closing and stays set until it is cleared here, so a
    // caller that shows the same dialog again has to clear it.
    dialog.ClearRunRequested();
    EXPECT_FALSE(dialog.RunRequested());
}

TEST_F(FeatDialogTest, EdgeDialogOffersScalesForTheImageAndReadsTheThreshold)
{
    // One image size and stored scale, the text typed as threshold, and what the dialog must show
    // and hand back. The last member says whether an error box is expected on the way.
    struct Case {
        const char* what;
        int height, width, storedScale;
        const char* threshold;
        int shownChoices;
        const char* shownScale;
        int scale, thresholdRead;
        bool conversionMessage;
    };
    // A side of 256 = 2^8 offers 8 scales, "0" to "7", and a side of 64 = 2^6 offers 6, "0" to
    // "5". A stored scale of 12 is beyond the last choice and is brought down to 7.
    const Case cases[] = {
        {"256-pixel side", 256, 300, 3, "100", 8, "3", 3, 100, false},
        {"stored scale beyond the choices", 256, 256, 12, "100", 8, "7", 7, 100, false},
        {"threshold that converts partly, then mended", 64, 80, 1, "12ab", 6, "1", 1, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Goes in as the stored values and comes back with the user's answer, so it is made anew
        // for each case.
        EdgeParameters parameters{c.storedScale, 100};
        int code = 0;
        // Plays the user inside the modal call: checks what is offered, types the threshold and
        // presses OK. The code it returns becomes the result of ShowModal, and a copy is kept in
        // the outer variable for the check after the dialog has gone.
        const auto answer = [&](EdgeDialog* dialog) {
            EXPECT_EQ(dialog->GetTitle(), "Edge Detection Parameters");
            EXPECT_EQ(dialog->GetName(), "edgeDialog");
            wxComboBox* scales = dialog->GetScaleBox();
            EXPECT_EQ(int(scales->GetCount()), c.shownChoices);
            EXPECT_EQ(scales->GetString(0), "0");
            EXPECT_EQ(scales->GetString(scales->GetCount() - 1), wxString::Format("%d", c.shownChoices - 1));
            EXPECT_EQ(scales->GetValue(), c.shownScale);
            dialog->GetThresholdText()->SetValue(c.threshold);
            SendButton(static_cast<wxButton*>(dialog->FindWindow(ID_OK_BUTTON)));
            if (c.conversionMessage) {
                // The dialog stays, the field marked, until the number is mended.
                EXPECT_EQ(dialog->GetReturnCode(), 0);
                EXPECT_TRUE(IsMarkedBad(dialog->GetThresholdText()));
                // "12ab" is replaced by "12", and only the second press of OK may close the
                // dialog.
                dialog->GetThresholdText()->SetValue(wxString::Format("%d", c.thresholdRead));
                SendButton(static_cast<wxButton*>(dialog->FindWindow(ID_OK_BUTTON)));
            }
            code = dialog->GetReturnCode();
            return code;
        };
        // wxTEST_DIALOG fails when an expected dialog does not appear, so the error box may be
        // listed only for the case that brings it up. It comes second because the edge dialog is
        // already open by then.
        if (c.conversionMessage) {
            wxTEST_DIALOG(ShowEdgeDialog(frame, frame->GetSize(), c.height, c.width, parameters),
                          ExpectModalDo<EdgeDialog>(answer),
                          ExpectMessageBox(wxOK, "Could not convert threshold to long.", "Error"));
        } else {
            wxTEST_DIALOG(ShowEdgeDialog(frame, frame->GetSize(), c.height, c.width, parameters),
                          ExpectModalDo<EdgeDialog>(answer));
        }
        EXPECT_EQ(code, kEdgeDialogReturnCode);
        // The caller's record holds the scale that was shown, so a stored value out of range is
        // corrected there too, even if the user changes nothing.
        EXPECT_EQ(parameters.scale, c.scale);
        EXPECT_EQ(parameters.threshold, c.thresholdRead);
    }
}

} // namespace
