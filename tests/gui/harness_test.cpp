// The harness's own promises: file and directory dialogs answered through the
// modal-dialog hooks report the answer, also with GTK's native dialogs.
#include "gui_test.h"

namespace {

const char kOpenWildcard[] = "PNG files (*.png)|*.png|BMP files (*.bmp)|*.bmp";
const char kSaveWildcard[] = "BMP files (*.bmp) |*.bmp|JPEG files (*.jpg) (not recommended)|*.jpg|"
                             "PNG files (*.png)|*.png";

TEST(Harness, FileDialogsReportThePathAndFilterTheTestChose)
{
    struct Case {
        const char* what;
        long style;
        const char* wildcard;
        std::string path;
        int filter;
    };
    const Case cases[] = {
        {"open an existing file", wxFD_OPEN | wxFD_FILE_MUST_EXIST, kOpenWildcard, "/etc/hostname", 1},
        {"save under a new name", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, kSaveWildcard, "/tmp/no such dir/out.png", 2},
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
    FileDialog dialog(nullptr, "Choose", "", "", kOpenWildcard, wxFD_OPEN);
    wxTEST_DIALOG(dialog.ShowModal(), wxExpectModal<wxFileDialog>("/etc/hostname"));
    EXPECT_EQ(dialog.GetPath(), "/etc/hostname");

    FileDialog cancelled(nullptr, "Choose", "", "", kOpenWildcard, wxFD_OPEN);
    int answer = 0;
    wxTEST_DIALOG(answer = cancelled.ShowModal(), ExpectFileDialog("", -1, wxID_CANCEL));
    EXPECT_EQ(answer, wxID_CANCEL);
}

TEST(Harness, DirDialogsReportTheDirectoryTheTestChose)
{
    DirDialog dialog(nullptr, "Choose a directory");
    int answer = 0;
    wxTEST_DIALOG(answer = dialog.ShowModal(), ExpectDirDialog("/tmp"));
    EXPECT_EQ(answer, wxID_OK);
    EXPECT_EQ(dialog.GetPath(), "/tmp");
}

} // namespace
