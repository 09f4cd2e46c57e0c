// Starts the real application under the test runner; see gui_test.h.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/toplevel.h>

#include "app/main_app.h"
#include "gui_test.h"

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    const std::string where = file.utf8_string();
    ADD_FAILURE_AT(where.c_str(), line) << "wx assertion \"" << cond.utf8_string() << "\" failed in "
                                        << func.utf8_string() << ": " << msg.utf8_string();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the tests without a display: no window is needed for that.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new MainApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "gui_tests: cannot start wxWidgets (no display?)\n");
        return 1;
    }
    wxSetAssertHandler(FailOnWxAssert);
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "gui_tests: the application did not start\n");
        return 1;
    }
    InstallUnexpectedDialogGuard();

    const int result = RUN_ALL_TESTS();

    RemoveUnexpectedDialogGuard();
    for (wxWindow* window : wxTopLevelWindows)
        window->Destroy();
    PumpEvents();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
