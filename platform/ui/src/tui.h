// The terminal front end's pieces shared by its drawing (tui_draw.cpp) and its keyboard
// (tui.cpp). Nothing here touches the terminal but Paint.
#pragma once

#include <ntui.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ntui::tui {

// A label without its '&' marks: "&&" stands for one '&', "&x" makes x the mnemonic.
struct Label {
  std::string text;
  int mnemonicAt = -1;  // index into text of the underlined letter, -1 for none
  char mnemonic = 0;    // lower case
};
Label ParseLabel(const std::string &raw);

// Words of `text` in lines of at most `width` characters; a word longer than a line is
// split. Line breaks in the text are kept.
std::vector<std::string> Wrap(const std::string &text, int width);

// Model text as the terminal can show it: anything but printable ASCII becomes '?', since
// the model's code page is not the terminal's and a control byte would move the cursor out of
// the window. Line breaks stay only for text that Wrap breaks into lines.
std::string Printable(const std::string &text, bool keepLineBreaks = false);

// Cells on the terminal; bottom and right one past the last, as in Rect.
struct Cells {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Screen pixels to terminal cells.
struct Scale {
  Rect screen;
  int cols = 80;
  int rows = 24;
  int Col(int x) const;      // the cell column holding pixel column x
  int ColEnd(int x) const;   // one past the last column a span ending before x reaches
  int Row(int y) const;
  int RowEnd(int y) const;
  Cells Of(const Rect &r) const;
};

// Where a window's parts lie on the terminal: its box, what is inside its border (the
// frame's: below its title) and each control's cells, in template order, with the row a
// one-line control's text is on. A dialog's controls get the room their texts need, and the
// dialog grows for them within the screen (tui_layout.cpp).
struct Layout {
  Cells outer;
  Cells inner;
  std::vector<Cells> controls;
  std::vector<int> rows;
};
Layout LayOut(const Window &window, const Scale &scale);
// A control whose text is one line: buttons, boxes, edits, gauges, and a static text whose
// rectangle holds one line or whose words fit its width in the dialog font.
bool IsOneLine(const Control &control);

// The smallest terminal the screens are made for.
constexpr int kLeastCols = 80;
constexpr int kLeastRows = 24;

// The edit with the focus, typed into here and sent out whole when the focus leaves it.
struct EditView {
  int control = 0;  // 0 when the focus is not on an edit
  std::string text;
  std::size_t cursor = 0;
  std::size_t scroll = 0;  // first character shown
  bool selected = false;   // the whole text, as the model selected it: the next key replaces it
};

// A window as shown, with what the front end keeps of it itself.
struct Placed {
  Window window;
  int focus = 0;  // the model's focus (USER32 moves it), 0 for none
  EditView edit;
};

bool TakesFocus(const Control &control);
const Control *Find(const Window &window, int id);

struct BoxButton {
  int id;
  const char *label;
};
std::vector<BoxButton> BoxButtons(Buttons buttons);

// A message box's text wrapped for a screen of `cols` x `rows`, and how many of its lines the
// box shows at once: all of them, unless the screen is too low, when the box scrolls.
struct BoxText {
  std::vector<std::string> lines;
  int visible = 0;
};
BoxText BoxTextFor(const MessageBox &box, int cols, int rows);

// What the screen shows: the windows in the order shown, the window taking keys, a message
// box over them all and the busy marker. Places the cursor in the focused edit.
struct Scene {
  std::vector<Placed> *windows = nullptr;
  std::uintptr_t input = 0;
  const MessageBox *box = nullptr;
  int boxFocus = 0;  // index into the box's buttons
  int boxScroll = 0;  // the box's first line shown
  bool boxScrolls = false;
  bool busy = false;
};
void Paint(const Scene &scene, const Rect &screen);

}  // namespace ntui::tui
