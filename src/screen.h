// The map of the 640x480 frame: where each part of the screens lies, in
// pixels from the frame's top-left corner. A "right" column or "bottom" row is
// the last one that a part includes.
// Not SCREEN_H: the library has a macro of that name.
#ifndef SCREEN_MAP_H
#define SCREEN_MAP_H

// The frame's size.
constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;

// ---- the byte view, from the left edge --------------------------------------

// The view's columns, one pixel for each byte of a row, from x 0.
constexpr int VIEW_COLUMNS = 256;
// The view's right column.
constexpr int VIEW_RIGHT = VIEW_COLUMNS - 1;
// The view's rows from y 0: all of the frame's but its bottom one, which stays colour 0.
constexpr int VIEW_ROWS = SCREEN_HEIGHT - 1;
// The view's bottom row; the pointer below it scrolls the view down.
constexpr int VIEW_BOTTOM = VIEW_ROWS - 1;
// The paint area's right column and bottom row: the view's rows below it are
// shown but not painted.
constexpr int PAINT_RIGHT = VIEW_RIGHT;
constexpr int PAINT_BOTTOM = 447;
// The centre the empty view's two lines are centred on, and the first line's
// row (the second is 10 rows below).
constexpr int VIEW_CENTRE_X = VIEW_COLUMNS / 2;
constexpr int EMPTY_VIEW_Y = 210;
// The divider line's column, one column of colour 0 right of the view.
constexpr int DIVIDER_X = VIEW_COLUMNS + 1;

// ---- the panel right of the view -------------------------------------------

// The panel's left column, where the buttons' column and the status panel stand.
constexpr int PANEL_X = 260;
// Rows from one command button's top to the next one's, from y 0 down.
constexpr int BUTTON_PITCH = 12;
// The banner panel (a button without text): its left column at the top edge,
// and its size.
constexpr int BANNER_PANEL_X = 330, BANNER_PANEL_WIDTH = 235, BANNER_PANEL_HEIGHT = 19;
// The column the title banner's two lines are centred on, and the first
// line's row (the second is a line of the 8x8 font below).
constexpr int BANNER_X = 448, BANNER_Y = 2;
// The status panel's first row of text; its five rows lie STATUS_LINE apart.
constexpr int STATUS_X = PANEL_X, STATUS_Y = 400;
constexpr int STATUS_LINE = 8;
// Rows from STATUS_Y that the five rows and their shadows are drawn within.
constexpr int STATUS_HEIGHT = 42;
// The colour chart's top-left corner and side (the bitmap is square).
constexpr int CHART_X = 366, CHART_Y = 158, CHART_SIZE = 164;
// The chart's label, a line of the 8x8 font and one free row above it.
constexpr int CHART_LABEL_Y = CHART_Y - 9;

// ---- the zoom window, over the chart ----------------------------------------

// The pixels the window magnifies: ZOOM_REACH to each side of the pointer.
constexpr int ZOOM_REACH = 20;
constexpr int ZOOM_SOURCE = 2 * ZOOM_REACH + 1;
// The window's frame, an outline: top-left corner and side.
constexpr int ZOOM_FRAME_X = 264, ZOOM_FRAME_Y = 68, ZOOM_FRAME_SIZE = 368;
// The magnified image at full size, one free pixel inside the outline.
constexpr int ZOOM_IMAGE_X = ZOOM_FRAME_X + 2, ZOOM_IMAGE_Y = ZOOM_FRAME_Y + 2;
constexpr int ZOOM_IMAGE_SIZE = ZOOM_FRAME_SIZE - 4;
// The image's centre, where the pointer is drawn and every size of it is centred.
constexpr int ZOOM_CENTRE_X = ZOOM_IMAGE_X + ZOOM_IMAGE_SIZE / 2;
constexpr int ZOOM_CENTRE_Y = ZOOM_IMAGE_Y + ZOOM_IMAGE_SIZE / 2;
// The caption, in the image's top-left corner.
constexpr int ZOOM_CAPTION_X = ZOOM_IMAGE_X, ZOOM_CAPTION_Y = ZOOM_IMAGE_Y + 1;

// ---- over every screen ------------------------------------------------------

// The message box's top-left corner.
constexpr int MESSAGE_X = 295, MESSAGE_Y = 95;

// ---- the file chooser ------------------------------------------------------

// The heading's row, centred on the screen.
constexpr int CHOOSER_HEADING_Y = 10;
// The first entry's top-left corner; the entries follow a line of the 8x8
// font apart, in a frame 3 pixels out at the left and top.
constexpr int CHOOSER_LIST_X = 10, CHOOSER_LIST_Y = 100;

// ---- the help screen --------------------------------------------------------

// The help panel (the help screen's one button) from (PANEL_X, 0), reaching
// past the right edge.
constexpr int HELP_PANEL_WIDTH = 540, HELP_PANEL_HEIGHT = 380;

#endif
