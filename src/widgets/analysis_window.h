#pragma once

// What the main frame needs from the analysis windows it opens.
//
// An analysis window is a wxMDIChildFrame that also derives from
// AnalysisWindow, with a constructor
//     (wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos,
//      const wxSize& size, long style)
// that creates the frame with its fixed window id (WindowKindId) and reads
// AnalysisWindowCount as its window number. Its close handler decrements
// AnalysisWindowCount and passes the event on. The main frame opens it with
// one line in SystemMDI::OnNewAnalysisWindow:
//     OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
// and routes the toolbar's "Save result" to SaveResults of the active one.

// Number of analysis windows open; the main frame raises it right before it
// constructs one, each window lowers it when it closes. GUI thread only.
extern int AnalysisWindowCount;

// Set while the main frame closes the analysis windows as the program ends:
// the user has answered the main frame's question, so no window asks one of
// its own. GUI thread only.
extern bool ClosingWithProgram;

class AnalysisWindow {
public:
    virtual ~AnalysisWindow() = default;

    // Saves the window's result images under a name the user chooses, or
    // logs that there is no result to save.
    virtual void SaveResults() = 0;

    // Whether the window holds results that "Save result" could write and
    // that were not saved since they were made; closing such a window asks
    // first.
    virtual bool HasUnsavedResults() const { return false; }
};

// The title an analysis window is constructed with, and the one it gets
// right after, with the window number for "%d".
struct AnalysisWindowTitles {
    const char* initial;
    const char* numbered;
};

inline constexpr AnalysisWindowTitles kEqClassWindowTitles{
    "Image Equivalence Class Frame", "Image Equivalence Class Frame %d"};
inline constexpr AnalysisWindowTitles kTolClassWindowTitles{
    "Image Tolerance Class Frame", "Image Tolerance Class Frame %d"};
inline constexpr AnalysisWindowTitles kSegEvalWindowTitles{
    "Segmentation Evaluation Frame", "Segmentation Evaluation Frame %d"};
inline constexpr AnalysisWindowTitles kNearImagePairWindowTitles{
    "Near Image Frame (Pair of images)", "Near Image Frame %d (Pair of Images)"};
inline constexpr AnalysisWindowTitles kNearImageQueryWindowTitles{
    "Near Image Frame (Query image with directory)", "Near Image Frame %d (Query image with directory)"};
inline constexpr AnalysisWindowTitles kFeatureDisplayWindowTitles{
    "Feature Display Frame", "Feature Display Frame %d"};
inline constexpr AnalysisWindowTitles kNeighbourhoodWindowTitles{
    "Image Neighbourhood Frame", "Image Neighbourhood Frame %d"};
