// The About box and the near image kind question.
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/radiobox.h>

#include "app/gen_dialog.h"
#include "app/ids.h"
#include "app/sel_ni.h"
#include "gui_test.h"

namespace {

using Dialogs = MainFrameTest;

TEST_F(Dialogs, AboutBoxIsLaidOutForItsSize)
{
    bool shown = false;
    wxTEST_DIALOG(SendMenuCommand(frame, ID_ABOUT), ExpectModalDo<GenDialog>([&](GenDialog* about) {
                      shown = true;
                      EXPECT_EQ(about->GetTitle(), "About Rarure Ruduzi");
                      EXPECT_EQ(about->GetName(), "aboutDialog");
                      EXPECT_EQ(about->GetSize(), wxSize(450, 380));
                      EXPECT_EQ(about->TitleLinePosition().x, 21);
                      EXPECT_NE(about->TitleLine().Find("0."), wxNOT_FOUND);
                      wxWindow* ok = about->FindWindow(ID_OK_BUTTON);
                      EXPECT_NE(dynamic_cast<wxButton*>(ok), nullptr);
                      if (ok) {
                          EXPECT_EQ(ok->GetPosition(), wxPoint(185, 320));
                      }

                      std::vector<wxGenericHyperlinkCtrl*> links;
                      for (wxWindow* child : about->GetChildren()) {
                          if (auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(child))
                              links.push_back(link);
                      }
                      EXPECT_EQ(links.size(), 2u);
                      if (links.size() == 2) {
                          EXPECT_EQ(links[0]->GetRect(), wxRect(96, 40, 258, 15));
                          EXPECT_EQ(links[1]->GetRect(), wxRect(121, 55, 208, 15));
                          for (wxGenericHyperlinkCtrl* link : links) {
                              EXPECT_EQ(link->GetName(), "hyperlink");
                              EXPECT_EQ(link->GetVisitedColour(), link->GetNormalColour());
                          }
                      }
                      return wxID_OK;
                  }));
    EXPECT_TRUE(shown);
}

TEST_F(Dialogs, AboutBoxOkEndsTheDialog)
{
    GenDialog about(frame, wxID_ANY, "About Rarure Ruduzi", wxDefaultPosition, wxSize(450, 380),
                    wxDEFAULT_DIALOG_STYLE | wxSIMPLE_BORDER, "aboutDialog");
    RealModalDialogs real;
    about.CallAfter([&] { SendButton(static_cast<wxButton*>(about.FindWindow(ID_OK_BUTTON))); });
    EXPECT_EQ(about.ShowModal(), wxID_OK);
}

// SelNI's answer, by how the user leaves it.
TEST_F(Dialogs, NearImageQuestionReportsTheChoice)
{
    RealModalDialogs real;
    struct Case {
        const char* how;
        int selection;      // radio box selection before leaving
        bool viaTitleBar;   // else "OK"
        int choice;
    };
    for (const Case& c : {Case{"OK on the pair", 0, false, 1}, Case{"OK on the query", 1, false, 0},
                          Case{"close box", 1, true, -1}}) {
        SCOPED_TRACE(c.how);
        SelNI dialog(frame, ID_SELNI_DIALOG, "Select type of Comparison", wxDefaultPosition, wxSize(250, 130),
                     wxCAPTION | wxSYSTEM_MENU | wxSIMPLE_BORDER, "Sel_Dialog");
        auto* radio = dynamic_cast<wxRadioBox*>(dialog.FindWindow("radioBox"));
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->GetSelection(), 0);
        EXPECT_EQ(radio->GetString(0), "A pair of images");
        EXPECT_EQ(radio->GetString(1), "Query image with directory of images");
        radio->SetSelection(c.selection);
        dialog.CallAfter([&] {
            if (c.viaTitleBar)
                dialog.Close();
            else
                SendButton(static_cast<wxButton*>(dialog.FindWindow(ID_SELNI_OK)));
        });
        const int answer = dialog.ShowModal();  // really modal
        EXPECT_EQ(answer, c.viaTitleBar ? wxID_CANCEL : wxID_OK);
        EXPECT_EQ(dialog.GetChoice(), c.choice);
        EXPECT_GE(dialog.GetClientSize().x, 250);
        EXPECT_GE(dialog.GetClientSize().y, 130);
    }
}

TEST_F(Dialogs, NearImageQuestionIsCentredOnTheFrame)
{
    const wxRect f = frame->GetRect();
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW), ExpectModalDo<SelNI>([&](SelNI* dialog) {
                      EXPECT_EQ(dialog->GetId(), ID_SELNI_DIALOG);
                      EXPECT_EQ(dialog->GetTitle(), "Select type of Comparison");
                      EXPECT_EQ(dialog->GetName(), "Sel_Dialog");
                      EXPECT_EQ(dialog->GetPosition(),
                                wxPoint(f.x + f.width / 2 - 125, f.y + f.height / 2 - 65));
                      dialog->Close();
                      return wxID_CANCEL;
                  }));
}

TEST_F(Dialogs, NearImageQuestionClosedByTitleBarOpensNothing)
{
    auto* open = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW), ExpectClosedByTitleBar<SelNI>());
    PumpEvents();
    EXPECT_EQ(AnalysisWindowCount, 1);
    EXPECT_EQ(frame->GetActiveChild(), open);
    // The next window gets the number it would have had anyway.
    EXPECT_EQ(frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles)->number, 2);
}

} // namespace
