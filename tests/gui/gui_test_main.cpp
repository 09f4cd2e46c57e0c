// Starts the real application under the test runner; see gui_test.h.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/toplevel.h>

#include "app/main_app.h"
#include "gui_test.h"

using namespace rarure;

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    const std::string where = file.utf8_string();
    ADD_FAILURE_AT(where.c_str(), line) << "wx assertion \"" << cond.utf8_string() << "\" failed in "
                                        << func.utf8_string() << ": " << msg.utf8_string();
}

// GTK now and then fails to open a display that takes connections, when many
// test processes start on one X server at once. The toolkit cannot be started
// twice in one process, so the test program starts itself again, a few times
// at most, instead of losing the test.
constexpr const char* kStartAttemptVariable = "RARURE_GUI_TEST_START_ATTEMPT";
constexpr int kStartAttempts = 5;

void StartAgain(const std::vector<std::string>& arguments)
{
    const char* previous = std::getenv(kStartAttemptVariable);
    const int attempt = previous != nullptr ? std::atoi(previous) : 1;
    if (attempt >= kStartAttempts)
        return;
    fprintf(stderr, "gui_tests: starting again (attempt %d of %d)\n", attempt + 1, kStartAttempts);
    setenv(kStartAttemptVariable, std::to_string(attempt + 1).c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    std::vector<char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    execv("/proc/self/exe", pointers.data());
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the tests without a display: no window is needed for that.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new MainApp);
    if (!wxEntryStart(argc, argv)) {
        const char* display = std::getenv("DISPLAY");
        fprintf(stderr, "gui_tests: cannot start wxWidgets on display \"%s\"\n", display != nullptr ? display : "");
        if (display != nullptr && *display != '\0')
            StartAgain(arguments);
        return 1;
    }
    wxSetAssertHandler(FailOnWxAssert);
    // The tests' own settings store, a file of this process: the program
    // keeps its store (widgets/settings.h) and never touches the user's.
    const std::string settingsFile = "/tmp/rarure-gui-test-settings-" + std::to_string(getpid()) + ".conf";
    wxConfigBase::Set(new wxFileConfig("rarure-gui-tests", wxEmptyString, wxString::FromUTF8(settingsFile),
                                       wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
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
    delete wxConfigBase::Set(nullptr);
    std::remove(settingsFile.c_str());
    wxEntryCleanup();
    return result;
}
