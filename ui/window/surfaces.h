// What the windows of the layer are made of, as data a renderer shows: the main frame (title, menu,
// toolbar, status panes, the views of its client area) and dialogs (caption, size in dialog units,
// controls by id with their state). The layer changes the data and tells the renderer; the
// renderer decides nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- dialogs --------------------------------------------------------------------------------------

// The results of a dialog and the ids of its OK and Cancel buttons (a page dialog's page sends them
// as its commands).
inline constexpr int id_ok = 1;
inline constexpr int id_cancel = 2;

// A lamp is a framed square filled with its colour and its text centred in white; a list shows
// its columns' headers (items) over its rows; a combo offers its items, and is typed into unless
// it is read-only; a picture stretches its bitmap, or without one the image file named by `page`,
// over its rectangle; a link shows its text and opens the address in `page`; a group is a titled
// frame, its rectangle filled with `fill` when it has one; a grid draws its cells (see grid_cell).
// Radio buttons of one `group` number check one of them at a time. An up-down (spin) holds its
// position in `selection` within `low` to `high`: an arrow reports the position one step on (which
// may lie outside the range; the dialog decides what it keeps), then its command.
enum class control_kind { button, text, edit, check_box, page, combo, list, lamp, picture, link, group, grid, radio, spin };

// Pixels in rows from the top, three bytes (red, green, blue) each, rows packed.
struct picture_bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

struct rgb_colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const rgb_colour&) const = default;
};

// One cell of a grid control, in pixels of the control's area: drawn off screen over the area's
// gray with its dark rounded inner field, each cell a rectangle outlined and filled in its colour,
// or in the colour drawn last when it has none.
struct grid_cell {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  std::optional<rgb_colour> colour;
  bool operator==(const grid_cell&) const = default;
};

// In dialog units, as a dialog template gives them; the renderer converts them for its font.
struct dialog_rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct control_state {
  control_kind kind = control_kind::text;
  std::string text;
  bool enabled = true;
  bool shown = true;
  bool checked = false;
  dialog_rect rect;
  // A page control: the document's source, or the address it loads instead when not empty, and
  // the contents given to its elements by id.
  std::string page;
  std::string address;
  std::map<std::string, std::string> elements;
  bool read_only = false;
  bool multi_line = false;
  bool centred = false;
  bool right_aligned = false;
  std::vector<std::string> items;
  int selection = -1;  // a combo's item chosen, -1 for none (its text then stands alone)
  std::vector<std::vector<std::string>> rows;
  std::vector<int> column_widths;  // pixels
  rgb_colour colour;
  // A text that reports a click as its command.
  bool notify = false;
  // A lamp that is not lit shows no image.
  bool lit = true;
  // The text's colour when not the toolkit's (a text, a group's title).
  std::optional<rgb_colour> text_colour;
  std::optional<rgb_colour> fill;
  std::vector<grid_cell> cells;
  // A rectangle in pixels of the panel, over `rect`, for a control that the panel moves itself.
  std::optional<dialog_rect> pixel_rect;
  // A radio button's group number.
  int group = 0;
  // A radio button that looks like a push button and stays pressed while it is the chosen one.
  bool push_like = false;
  std::shared_ptr<const picture_bitmap> bitmap;
  // An up-down's range.
  int low = 0;
  int high = 0;
};

// What the operator changed in a control, reported before the command it goes with (a check box's
// click, an edit's text, a combo's choice): the message wm_control_value, wparam the control id.
struct control_value {
  std::string text;
  bool checked = false;
  int selection = -1;
};

// Pixels, for the panels that a view lays out itself.
struct pixel_point {
  int x = 0;
  int y = 0;
};

struct dialog_data {
  std::string caption;
  dialog_rect size;
  bool topmost = false;
  bool close_box = true;
  // Enter and Escape move on like Tab: neither ends the dialog.
  bool keys_to_tab = false;
  // A click on a page's "ButtonOK" or "ButtonCancel" is reported as id_ok or id_cancel (the page
  // dialogs); other dialogs' pages get no such report.
  bool page_buttons = false;
  bool shown = true;
  // The face of the template's font when not the toolkit's own, and its size in points.
  std::string font;
  int font_size = 8;
  // The control with the keyboard focus, 0 for the toolkit's choice.
  int focus = 0;
  // A panel: a borderless child of the frame's view of that index, its top-left corner at `at`.
  int parent_view = -1;
  pixel_point at;
  // A panel inside another panel (the id of its window), `at` then in the outer panel's pixels.
  std::uint64_t parent_panel = 0;
  // A panel's size in pixels when it sets one, over its template's.
  std::optional<pixel_point> pixels;
  std::map<int, control_state> controls;
};

// Dialog units to pixels with the base units of the templates' 8-point font (6 x 13 pixels a
// character), in proportion for a template of another size, the same for every renderer, so that
// the views lay out their panels without one. A renderer whose font is wider or taller scales
// these pixels as a whole.
inline pixel_point dialog_pixels(int width, int height, int font_size = 8) {
  return {width * 6 * font_size / 32, height * 13 * font_size / 64};
}

// ---- the main frame -------------------------------------------------------------------------------

// A command item, a drop-down (with items) or, with neither id nor text, a separator.
struct menu_item {
  int id = 0;
  std::string text;
  std::vector<menu_item> items;
};

struct status_pane {
  int id = 0;
  int width_chars = 0;  // 0: the pane takes what is left
  std::string text;
};

// The seven views are pages (HTML) or panel views of three kinds.
enum class view_kind { page, positioning, automatic, package_conversion };

struct view_state {
  std::string name;
  view_kind kind = view_kind::page;
  int window_id = 0;
  bool shown = false;
  bool enabled = true;
  // A page view: the embedded page's number, or the address that replaces it when not empty.
  int page = 0;
  std::string address;
  // Counts the loads of the page: each change asks the renderer to load it again.
  unsigned loads = 0;
};

struct frame_state {
  std::string title;
  // False while a modal dialog is up: the menu, the toolbar and the views take no input.
  bool enabled = true;
  std::vector<menu_item> menu;
  std::vector<int> toolbar;  // command ids, 0 for a separator
  // What an item under the pointer shows in the first pane; its tooltip after the line break.
  std::map<int, std::string> prompts;
  std::vector<status_pane> panes;
  std::optional<rgb_colour> status_background;
  std::vector<view_state> views;
  std::optional<std::size_t> active_view;
};
