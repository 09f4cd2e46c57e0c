// The harness's own promises: file and directory dialogs answered through the
// modal-dialog hooks report the answer, also with GTK's native dialogs.
#include "gui_test.h"
#include "windows/analysis_child.h"
#include "windows/result_file_names.h"

using namespace rarure;

namespace {

// Each case gets a dialog of its own. wxTEST_DIALOG hooks the expectation in before running the
// statement, so ShowModal returns without a user, and the assignment inside the macro brings its
// return code out.
TEST(Harness, FileDialogsReportThePathAndFilterTheTestChose)
{
    struct Case {
        const char* what;
        long style;
        const char* wildcard;
        std::string path;
        int filter;
    };
    // Filter indexes count from zero, so 1 and 2 differ from the first entry, and a dialog that
    // ignored the chosen filter would be noticed.
    const Case cases[] = {
        {"open an existing file", wxFD_OPEN | wxFD_FILE_MUST_EXIST, kOpenImageWildcard, "/etc/hostname", 1},
        {"save under a new name", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, kSaveImageWildcard, "/tmp/no such dir/out.png", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileDialog dialog(nullptr, "Choose", "", "", c.wildcard, c.style, wxDefaultPosition, wxDefaultSize,
                          "filedlg");
        int answer = 0;
        wxTEST_DIALOG(answer = dialog.ShowModal(), ExpectFileDialog(c.path, c.filter));
        EXPECT_EQ(answer, wxID_OK);
        EXPECT_EQ(dialog.GetPath().utf8_string(), c.path);
        EXPECT_EQ(dialog.GetFilterIndex(), c.filter);
    }

    // wx's own expectation works too.
    FileDialog dialog(nullptr, "Choose", "", "", kOpenImageWildcard, wxFD_OPEN);
    // The dialog's return code is dropped here; the path alone shows that the answer arrived.
    wxTEST_DIALOG(dialog.ShowModal(), wxExpectModal<wxFileDialog>("/etc/hostname"));
    EXPECT_EQ(dialog.GetPath(), "/etc/hostname");

    // For a cancelled dialog just the return code is checked; the path and filter carry no
    // promise.
    FileDialog cancelled(nullptr, "Choose", "", "", kOpenImageWildcard, wxFD_OPEN);
    int answer = 0;
    wxTEST_DIALOG(answer = cancelled.ShowModal(), ExpectFileDialog("", -1, wxID_CANCEL));
    EXPECT_EQ(answer, wxID_CANCEL);
}

TEST(Harness, DirDialogsReportTheDirectoryTheTestChose)
{
    // "/tmp" must come back exactly, without a trailing slash.
    DirDialog dialog(nullptr, "Choose a directory");
    int answer = 0;
    wxTEST_DIALOG(answer = dialog.ShowModal(), ExpectDirDialog("/tmp"));
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_EQ(dialog.GetPath(), "/tmp");
}

} // namespace
