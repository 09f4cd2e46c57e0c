#pragma once

// Fixed window, command and control ids. Menus, toolbar, accelerators and the
// handlers of every window refer to these numbers, and the image panes tell
// their click events apart by them: do not renumber.
enum WindowKindId : int {
    ID_WINDOW_EQ_CLASS = 1,
    ID_WINDOW_TOL_CLASS = 2,
    ID_WINDOW_SEG_EVAL = 3,
    ID_WINDOW_NEAR_IMAGE = 4,   // both the pair and the query-with-directory kind
    ID_WINDOW_FEATURE_DISPLAY = 5,
    ID_WINDOW_NEIGHBOURHOOD = 6,
};

enum CommandId : int {
    ID_NEW_EQ_WINDOW = 100,
    ID_NEW_TOL_WINDOW = 101,
    ID_NEW_SEG_EVAL_WINDOW = 102,
    ID_NEW_NEAR_IMAGE_WINDOW = 103,
    ID_NEW_NBD_WINDOW = 104,
    ID_NEW_FEATURE_DISPLAY_WINDOW = 105,
    ID_EXIT = 106,
    ID_SAVE_RESULT = 107,
    ID_CLOSE_WINDOW = 129,
    ID_ABOUT = 130,
};

enum ControlId : int {
    // Control panel buttons of the analysis windows.
    ID_EQ_LOAD_IMAGE = 108,
    ID_SE_LOAD_IMAGE_AND_SEGMENT = 109,
    ID_TOL_LOAD_IMAGE = 110,
    ID_NI_LOAD_IMAGES = 111,          // also "Load Query Image + Dir."
    ID_NBD_LOAD_IMAGES = 112,
    ID_SE_ERODE = 113,
    ID_SE_DILATE = 114,
    ID_DIS_SUBIMAGE_SIZE = 115,
    ID_SE_NSI_VALUE = 116,

    // Image panes.
    ID_PANE_EQ_TOP = 117,             // feature display and equivalence class windows
    ID_PANE_SE_TOP = 118,
    ID_PANE_EQ_BOTTOM_LEFT = 119,
    ID_PANE_SE_BOTTOM_LEFT = 120,
    ID_PANE_EQ_BOTTOM_RIGHT = 121,
    ID_PANE_SE_BOTTOM_RIGHT = 122,
    ID_PANE_TOL_INPUT = 123,
    ID_PANE_NI_LEFT = 124,
    ID_PANE_NBD_QUERY = 125,
    ID_PANE_TOL_RESULT = 126,
    ID_PANE_NI_RIGHT = 127,
    ID_PANE_NBD_TEST = 128,

    // Dialog buttons and feature display controls.
    ID_OK_BUTTON = 132,               // About dialog and edge dialog
    ID_DIS_LOAD_IMAGE = 133,
    ID_DIS_FEATURE_CHOICE = 134,
    ID_DIS_CALC_EQ_CLASS = 135,
    ID_DIS_DISPLAY_FEATURE = 137,
    ID_EQ_SET_PARAMETERS = 138,
    ID_FEAT_RUN = 139,
    ID_FEAT_SUBIMAGE_SIZE = 140,
    ID_FEAT_FEATURE_COUNT = 141,
    ID_FEAT_EPSILON = 142,            // also the two dilation fields
    ID_TOL_SET_PARAMETERS = 143,
    ID_NI_SET_PARAMETERS = 144,
    ID_NBD_SET_PARAMETERS = 145,
    ID_FL_AUTO_TUNE = 146,
    ID_TCD_CLASS_SPIN = 147,
    ID_TCD_CLEAR = 148,
    ID_TCD_CLOSE = 149,
    ID_TCD_COLOUR = 150,
    ID_SELNI_OK = 151,
    ID_CBIR_RANK_SPIN = 152,
    ID_CBIR_CLOSE = 153,

    // Results plot window tools: three mouse modes (one radio group) and save.
    ID_PLOT_ZOOM_IN = 155,
    ID_PLOT_ZOOM_OUT = 156,
    ID_PLOT_PAN = 157,
    ID_PLOT_SAVE = 158,

    ID_SELNI_DIALOG = 159,
    ID_ROI_ITER_SPIN = 160,
    ID_ROI_CLOSE = 161,
    ID_NBD_CYCLE_ROIS = 162,

    // Shift+C, which closes the active window only where it is not typed.
    ID_CLOSE_WINDOW_KEY = 163,
    ID_TCD_CLASS_SLIDER = 164,
    ID_LOG_PANE = 165,                // the log's pane, its top edge dragged to resize it
    ID_FEAT_RESET = 166,              // "Reset to defaults" of the parameter dialog
    ID_OUTPUT_FOLDER = 167,           // "Output Folder..." of the windows that write run files
    ID_CBIR_RANK_SLIDER = 168,
};
