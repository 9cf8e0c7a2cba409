// Drawing for the terminal front end: windows scaled from the screen's pixels to the
// terminal's cells, controls as text, everything cut at its window's edge.
#include <curses.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "tui.h"

namespace ntui::tui {

namespace {

// Offsets and lengths of the lines Wrap makes, so a mnemonic can be found in them.
std::vector<std::pair<std::size_t, std::size_t>> WrapSpans(const std::string &text, int width) {
  // Each pair indexes into `text` itself, so the caller can cut the line out or compare other
  // offsets with it. An empty text gives one empty span, and a text ending in a line break gives
  // an empty last one.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  // A width of zero or less counts as one, which keeps `cut` beyond `start` so the loop below
  // moves on with each line.
  const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // One paragraph: fill lines word by word, breaking inside a word only when it alone is
    // longer than a line.
    std::size_t start = at;
    while (true) {
      while (start < end && text[start] == ' ' && start != at) ++start;
      // What is left fits, so the paragraph ends here. This also takes the case where skipping
      // blanks reached `end`, giving a span of length 0.
      if (end - start <= w) {
        lines.emplace_back(start, end - start);
        break;
      }
      // With "hello world" and a width of 5, `cut` is 5 and the blank found there lets "hello"
      // fill the whole line. The next round skips that blank and takes "world" from offset 6.
      // Searching from `cut` rather than from `cut - 1` is what allows the full line.
      std::size_t cut = start + w;
      std::size_t blank = text.rfind(' ', cut);
      // A blank at or before `start` belongs to an earlier line or would give no progress, so the
      // word is then split at the full width.
      if (blank != std::string::npos && blank > start) cut = blank;
      std::size_t len = cut - start;
      while (len > 0 && text[start + len - 1] == ' ') --len;
      lines.emplace_back(start, len);
      start = cut;
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  return lines;
}

// The defaults serve a terminal without colours, where reverse video and underlining alone set
// captions and edit fields apart.
struct Style {
  attr_t frame = A_NORMAL;
  attr_t dialog = A_NORMAL;
  attr_t caption = A_REVERSE;
  attr_t field = A_UNDERLINE;
};

Style TheStyle() {
  Style style;
  if (has_colors()) {
    // Pairs made once by MakeTui: 1 frame, 2 dialog, 3 edit field.
    style.frame = COLOR_PAIR(1);
    style.dialog = COLOR_PAIR(2);
    style.caption = COLOR_PAIR(1) | A_BOLD;
    style.field = COLOR_PAIR(3);
  }
  return style;
}

// Writes inside a clip rectangle only, so no text leaves its window.
class Painter {
 public:
  explicit Painter(Cells clip) : clip_(clip) {}

  // `underlineAt` is an index into `text`, not a screen column. Characters left of the clip are
  // skipped without moving the others, so a text that starts outside shows its later part in the
  // right place.
  void Put(int y, int x, const std::string &text, attr_t attr, int underlineAt = -1) const {
    if (y < clip_.top || y >= clip_.bottom) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
      int cx = x + static_cast<int>(i);
      if (cx < clip_.left) continue;
      if (cx >= clip_.right) break;
      // Going through unsigned char keeps a byte above 127 from being sign-extended into the
      // attribute bits of the chtype.
      chtype ch = static_cast<unsigned char>(text[i]);
      mvaddch(y, cx, ch | attr | (static_cast<int>(i) == underlineAt ? A_UNDERLINE : 0));
    }
  }

  void Fill(const Cells &area, attr_t attr) const {
    for (int y = area.top; y < area.bottom; ++y) {
      // The width is held at zero or more before the cast, since a negative one would turn into a
      // huge string length.
      Put(y, area.left, std::string(static_cast<std::size_t>(std::max(area.Width(), 0)), ' '),
          attr);
    }
  }

  // Line-drawing symbols are chtype values that do not fit in a char, so they cannot travel in the
  // string that Put takes and need their own clip test.
  void Line(int y, int x, chtype ch, attr_t attr) const {
    if (y >= clip_.top && y < clip_.bottom && x >= clip_.left && x < clip_.right) {
      mvaddch(y, x, ch | attr);
    }
  }

  void Frame(const Cells &area, attr_t attr) const {
    // Below two cells either way, opposite edges would fall on the same cells, so nothing is
    // drawn.
    if (area.Width() < 2 || area.Height() < 2) return;
    for (int x = area.left + 1; x < area.right - 1; ++x) {
      Line(area.top, x, ACS_HLINE, attr);
      Line(area.bottom - 1, x, ACS_HLINE, attr);
    }
    for (int y = area.top + 1; y < area.bottom - 1; ++y) {
      Line(y, area.left, ACS_VLINE, attr);
      Line(y, area.right - 1, ACS_VLINE, attr);
    }
    Line(area.top, area.left, ACS_ULCORNER, attr);
    Line(area.top, area.right - 1, ACS_URCORNER, attr);
    Line(area.bottom - 1, area.left, ACS_LLCORNER, attr);
    Line(area.bottom - 1, area.right - 1, ACS_LRCORNER, attr);
  }

  // The intersection may come out empty or with its ends crossed. A Painter made from it then
  // writes nothing, because no cell passes both the lower and the upper test.
  Cells Inside(const Cells &area) const {
    return {std::max(area.top, clip_.top), std::max(area.left, clip_.left),
            std::min(area.bottom, clip_.bottom), std::min(area.right, clip_.right)};
  }

 private:
  Cells clip_;
};

// Pads on the left only: "ab" in a width of 5 gets (5 - 2) / 2 = 1 blank before it. A text as wide
// as the space or wider comes back unchanged and is left to the Painter's clip.
std::string Centered(const std::string &text, int width) {
  if (width <= static_cast<int>(text.size())) return text;
  return std::string(static_cast<std::size_t>(width - static_cast<int>(text.size())) / 2, ' ') +
         text;
}

std::string IconMarker(const std::string &name) {
  if (name == "error") return "(X)";
  if (name == "warning") return "/!\\";
  if (name == "information") return "(i)";
  if (name == "question") return "(?)";
  return "[" + Printable(name) + "]";
}

// The button Enter presses: the focused push button, else the dialog's default one.
int DefaultFor(const Placed &placed) {
  // Moving the focus to a push button moves the default marking with it; on any other control the
  // marking falls back to the first visible default button.
  if (const Control *focused = Find(placed.window, placed.focus)) {
    if (focused->kind == ControlKind::PushButton || focused->kind == ControlKind::DefaultButton) {
      return focused->id;
    }
  }
  for (const Control &c : placed.window.controls) {
    if (c.kind == ControlKind::DefaultButton && c.visible) return c.id;
  }
  return 0;
}

// A one-line control's text: `prefix` then the label on row `y`, cut at the control's width.
void PutLine(const Painter &painter, const Cells &cells, int y, const std::string &prefix,
             const Label &label, attr_t attr) {
  // The clip is both the control and the window, and the mnemonic's index moves by the prefix:
  // with "[x] " in front, letter 0 of the label is underlined at position 4.
  Painter inside(painter.Inside(cells));
  inside.Put(y, cells.left, prefix + label.text, attr,
             label.mnemonicAt < 0 ? -1 : label.mnemonicAt + static_cast<int>(prefix.size()));
}

// `middle` is the row of a one-line control's text: the row holding its rectangle's middle
// pixel, so that controls side by side in pixels (a label and its edit, 8 and 12 dialog units
// tall) share a row however their rectangles round to cells.
void DrawControl(const Painter &painter, Placed &placed, const Control &c, const Cells &cells,
                 int middle, bool hasInput, int defaultId, const Style &style, int &cursorY,
                 int &cursorX) {
  bool focused = hasInput && placed.focus == c.id && TakesFocus(c);
  attr_t base = style.dialog | (c.enabled ? A_NORMAL : A_DIM);
  attr_t mark = focused ? base | A_REVERSE : base;
  // A static of SS_NOPREFIX shows its '&' as it stands: it shows what a person typed.
  Label label = c.noPrefix ? Label{c.text} : ParseLabel(c.text);
  label.text = Printable(label.text, c.kind == ControlKind::Static);
  Painter inside(painter.Inside(cells));
  switch (c.kind) {
    case ControlKind::Static: {
      auto spans = WrapSpans(label.text, cells.Width());
      // The layout says which row a text starts on: a label beside a taller control shares
      // its row, other texts start at their top, as Windows draws them.
      int row = middle;
      for (auto [start, len] : spans) {
        if (row >= cells.bottom) break;
        int under = label.mnemonicAt >= static_cast<int>(start) &&
                            label.mnemonicAt < static_cast<int>(start + len)
                        ? label.mnemonicAt - static_cast<int>(start)
                        : -1;
        inside.Put(row++, cells.left, label.text.substr(start, len), base, under);
      }
      break;
    }
    case ControlKind::Icon:
      inside.Put(cells.top, cells.left, IconMarker(c.text), base | A_BOLD);
      break;
    case ControlKind::Bitmap: {
      // The banner whole or nothing: a piece of it would read as a stray bracket.
      std::string banner = "[ bitmap " + Printable(c.text) + " ]";
      Cells clip = painter.Inside(cells);
      if (clip.Width() >= static_cast<int>(banner.size()) && clip.Height() > 0) {
        inside.Put(middle, cells.left, Centered(banner, cells.Width()), base | A_BOLD);
      }
      break;
    }
    case ControlKind::GroupBox: {
      painter.Frame(cells, base);
      Painter(painter.Inside(cells)).Put(cells.top, cells.left + 1, " " + label.text + " ", base,
                                         label.mnemonicAt < 0 ? -1 : label.mnemonicAt + 1);
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: {
      bool isDefault = c.id == defaultId && hasInput;
      std::string text = (isDefault ? "<<" : "< ") + label.text + (isDefault ? ">>" : " >");
      int pad = std::max(0, (cells.Width() - static_cast<int>(text.size())) / 2);
      inside.Put(middle, cells.left + pad, text, mark | (isDefault ? A_BOLD : A_NORMAL),
                 label.mnemonicAt < 0 ? -1 : label.mnemonicAt + 2);
      break;
    }
    case ControlKind::CheckBox:
      PutLine(painter, cells, middle, c.checked ? "[x] " : "[ ] ", label, mark);
      break;
    case ControlKind::RadioButton:
      PutLine(painter, cells, middle, c.checked ? "(*) " : "( ) ", label, mark);
      break;
    case ControlKind::Edit: {
      bool editing = placed.edit.control == c.id && focused;
      std::string text = Printable(editing ? placed.edit.text : c.text);
      std::size_t width = static_cast<std::size_t>(std::max(cells.Width(), 1));
      std::size_t scroll = 0;
      if (editing) {
        EditView &edit = placed.edit;
        if (edit.cursor < edit.scroll) edit.scroll = edit.cursor;
        if (edit.cursor >= edit.scroll + width) edit.scroll = edit.cursor - width + 1;
        scroll = edit.scroll;
      }
      std::string shown = scroll < text.size() ? text.substr(scroll, width) : std::string();
      std::size_t textShown = shown.size();
      shown.resize(width, ' ');
      inside.Put(middle, cells.left, shown, style.field | (c.enabled ? A_NORMAL : A_DIM));
      if (editing && placed.edit.selected) {
        // The selected text in reverse, as a selection is shown.
        inside.Put(middle, cells.left, shown.substr(0, textShown), style.field | A_REVERSE);
      }
      if (editing) {
        cursorY = middle;
        cursorX = cells.left + static_cast<int>(placed.edit.cursor - scroll);
        Cells clip = painter.Inside(cells);
        if (cursorY < clip.top || cursorY >= clip.bottom || cursorX < clip.left ||
            cursorX >= clip.right) {
          cursorY = cursorX = -1;
        }
      }
      break;
    }
    case ControlKind::Gauge: {
      int percent = c.range > 0 ? static_cast<int>(std::clamp(
                                      static_cast<long long>(c.position) * 100 / c.range, 0LL,
                                      100LL))
                                : 0;
      std::string figure = std::to_string(percent) + "%";
      int bar = cells.Width() - 3 - static_cast<int>(figure.size());
      if (bar < 1) {
        inside.Put(middle, cells.left, figure, base);
        break;
      }
      int filled = bar * percent / 100;
      inside.Put(middle, cells.left, "[", base);
      inside.Put(middle, cells.left + 1, std::string(static_cast<std::size_t>(filled), '#'),
                 base | A_BOLD);
      inside.Put(middle, cells.left + 1 + filled,
                 std::string(static_cast<std::size_t>(bar - filled), ' ') + "] " + figure, base);
      break;
    }
  }
}

void DrawWindow(const Scale &scale, Placed &placed, bool hasInput, const Style &style,
                int &cursorY, int &cursorX) {
  const Window &w = placed.window;
  Painter screen({0, 0, scale.rows, scale.cols});
  Layout layout = LayOut(w, scale);
  Cells outer = screen.Inside(layout.outer);
  bool frame = w.kind == WindowKind::Frame;
  if (outer.Width() <= 0 || outer.Height() <= 0) return;
  attr_t back = frame ? style.frame : style.dialog;
  screen.Fill(outer, back);
  std::string caption = Printable(w.caption);
  if (frame) {
    screen.Fill({outer.top, outer.left, outer.top + 1, outer.right}, style.caption);
    screen.Put(outer.top, outer.left, Centered(caption, outer.Width()), style.caption);
  } else {
    screen.Frame(outer, back);
    Painter top({outer.top, outer.left + 1, outer.top + 1, outer.right - 1});
    std::string title = " " + caption + " ";
    top.Put(outer.top, outer.left + std::max(1, (outer.Width() - static_cast<int>(title.size())) / 2),
            title, hasInput ? style.caption : back | A_BOLD);
  }
  Painter painter(screen.Inside(layout.inner));
  int defaultId = DefaultFor(placed);
  // Group boxes first and the rest in template order, so a box never covers what it holds.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < w.controls.size(); ++i) {
      const Control &c = w.controls[i];
      if (!c.visible || (c.kind == ControlKind::GroupBox) != (pass == 0)) continue;
      DrawControl(painter, placed, c, layout.controls[i], layout.rows[i], hasInput, defaultId,
                  style, cursorY, cursorX);
    }
  }
}

}  // namespace

BoxText BoxTextFor(const MessageBox &box, int cols, int rows) {
  int iconWidth = box.icon == Icon::None ? 0 : 5;  // the marker and two blanks
  std::string text = Printable(box.text, true);
  // Three quarters of the screen's width, or all of it where the text would not fit down.
  int widest = std::max(20, cols * 3 / 4);
  BoxText boxText;
  boxText.lines = Wrap(text, std::max(1, widest - 4 - iconWidth));
  if (static_cast<int>(boxText.lines.size()) + 5 > rows) {
    boxText.lines = Wrap(text, std::max(1, cols - 4 - iconWidth));
  }
  boxText.visible = std::max(1, std::min(static_cast<int>(boxText.lines.size()), rows - 5));
  return boxText;
}

namespace {

void DrawBox(const Scale &scale, const MessageBox &box, int focus, int scroll, const Style &style) {
  Painter screen({0, 0, scale.rows, scale.cols});
  std::string marker;
  switch (box.icon) {
    case Icon::None: break;
    case Icon::Error: marker = IconMarker("error"); break;
    case Icon::Warning: marker = IconMarker("warning"); break;
    case Icon::Information: marker = IconMarker("information"); break;
    case Icon::Question: marker = IconMarker("question"); break;
  }
  int iconWidth = marker.empty() ? 0 : static_cast<int>(marker.size()) + 2;
  std::vector<BoxButton> buttons = BoxButtons(box.buttons);
  std::string row;
  std::vector<std::pair<int, Label>> placedButtons;  // column within the row, label
  for (const BoxButton &b : buttons) {
    if (!row.empty()) row += "  ";
    Label label = ParseLabel(b.label);
    placedButtons.emplace_back(static_cast<int>(row.size()), label);
    row += "< " + label.text + " >";
  }
  std::string caption = Printable(box.caption.empty() ? std::string("Error") : box.caption);
  BoxText boxText = BoxTextFor(box, scale.cols, scale.rows);
  const std::vector<std::string> &lines = boxText.lines;
  int first = std::clamp(scroll, 0, std::max(0, static_cast<int>(lines.size()) - boxText.visible));
  int used = 0;
  for (const std::string &line : lines) used = std::max(used, static_cast<int>(line.size()));
  auto where = [&](int from) {
    return " PgUp/PgDn: lines " + std::to_string(from + 1) + "-" +
           std::to_string(from + boxText.visible) + " of " + std::to_string(lines.size()) + " ";
  };
  bool scrolls = static_cast<int>(lines.size()) > boxText.visible;
  int width = std::max({used + iconWidth, static_cast<int>(row.size()),
                        static_cast<int>(caption.size()) + 2,
                        scrolls ? static_cast<int>(where(static_cast<int>(lines.size())).size()) : 0}) +
              4;
  width = std::min(width, scale.cols);
  int height = std::min(boxText.visible + 5, scale.rows);
  Cells outer{(scale.rows - height) / 2, (scale.cols - width) / 2, 0, 0};
  outer.bottom = outer.top + height;
  outer.right = outer.left + width;
  screen.Fill(outer, style.dialog);
  screen.Frame(outer, style.dialog);
  Painter top({outer.top, outer.left + 1, outer.top + 1, outer.right - 1});
  std::string title = " " + caption + " ";
  top.Put(outer.top, outer.left + std::max(1, (width - static_cast<int>(title.size())) / 2), title,
          style.caption);
  Painter inside({outer.top + 1, outer.left + 1, outer.bottom - 1, outer.right - 1});
  if (!marker.empty()) inside.Put(outer.top + 2, outer.left + 2, marker, style.dialog | A_BOLD);
  // A text taller than the screen shows the lines it scrolled to, and says where it is on
  // the bottom edge; the button row keeps its place.
  for (int i = 0; i < boxText.visible && first + i < static_cast<int>(lines.size()); ++i) {
    inside.Put(outer.top + 2 + i, outer.left + 2 + iconWidth,
               lines[static_cast<std::size_t>(first + i)], style.dialog);
  }
  if (scrolls) {
    Painter({outer.bottom - 1, outer.left + 1, outer.bottom, outer.right - 1})
        .Put(outer.bottom - 1, outer.left + 2, where(first), style.dialog | A_BOLD);
  }
  int rowX = outer.left + std::max(2, (width - static_cast<int>(row.size())) / 2);
  int rowY = outer.bottom - 2;
  for (std::size_t i = 0; i < placedButtons.size(); ++i) {
    const auto &[at, label] = placedButtons[i];
    attr_t attr = style.dialog | (static_cast<int>(i) == focus ? A_REVERSE : A_NORMAL);
    inside.Put(rowY, rowX + at, "< " + label.text + " >", attr,
               label.mnemonicAt < 0 ? -1 : label.mnemonicAt + 2);
  }
}

}  // namespace

Label ParseLabel(const std::string &raw) {
  Label label;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A '&' at the very end has nothing to mark and stays in the text as it is.
    if (raw[i] == '&' && i + 1 < raw.size()) {
      ++i;
      // The first mark wins; later ones are removed without effect. "Save && &Exit" becomes "Save
      // & Exit" with `mnemonicAt` 7, the index in the finished text, and `mnemonic` 'e'.
      if (raw[i] != '&' && label.mnemonicAt < 0) {
        label.mnemonicAt = static_cast<int>(label.text.size());
        unsigned char ch = static_cast<unsigned char>(raw[i]);
        label.mnemonic = static_cast<char>(ch < 128 ? std::tolower(ch) : ch);
      }
    }
    label.text += raw[i];
  }
  return label;
}

std::vector<std::string> Wrap(const std::string &text, int width) {
  std::vector<std::string> lines;
  for (auto [start, len] : WrapSpans(text, width)) lines.push_back(text.substr(start, len));
  return lines;
}

std::string Printable(const std::string &text, bool keepLineBreaks) {
  std::string out = text;
  for (char &ch : out) {
    if (keepLineBreaks && (ch == '\n' || ch == '\r')) {
      if (ch == '\r') ch = ' ';  // "\r\n" breaks once; the blank ends the line unseen
      continue;
    }
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = '?';
  }
  return out;
}

namespace {

// A pixel `at` on an axis of `extent` pixels from `origin`, in `cells`: the cell it lies in, or
// with `roundUp` the first cell past a run ending there.
int ToCells(int at, int origin, int extent, int cells, bool roundUp) {
  // An empty screen counts as one pixel, which avoids a division by zero.
  long long length = std::max(extent, 1);
  long long scaled = static_cast<long long>(at - origin) * cells;
  // Adding `length - 1` turns the truncating division into rounding up: with 640 pixels on 80
  // columns, an end at 100 gives 8639 / 640 = 13, where the plain division gives 12. Negative
  // values need no addition, as truncation already rounds them up.
  if (roundUp && scaled >= 0) scaled += length - 1;
  return static_cast<int>(scaled / length);
}

}  // namespace

int Scale::Col(int x) const {
  return ToCells(x, screen.left, screen.right - screen.left, cols, false);
}

// At 8 pixels a column, a control ending at pixel 96 ends at column 12, and a neighbour starting
// at 96 begins there, so they do not overlap.
int Scale::ColEnd(int x) const {
  return ToCells(x, screen.left, screen.right - screen.left, cols, true);
}

int Scale::Row(int y) const {
  return ToCells(y, screen.top, screen.bottom - screen.top, rows, false);
}

int Scale::RowEnd(int y) const {
  return ToCells(y, screen.top, screen.bottom - screen.top, rows, true);
}

Cells Scale::Of(const Rect &r) const {
  Cells cells{Row(r.top), Col(r.left), RowEnd(r.bottom), ColEnd(r.right)};
  // Anything at all gets a cell, or a one-line control of 13 pixels could vanish.
  cells.bottom = std::max(cells.bottom, cells.top + 1);
  cells.right = std::max(cells.right, cells.left + 1);
  return cells;
}

bool TakesFocus(const Control &c) {
  if (!c.visible || !c.enabled) return false;
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
      return true;
    default:
      return false;
  }
}

// An id of 0 means no control, and the first match wins if an id occurs twice. The pointer leads
// into the window's own controls, so do not keep it past a change to them.
const Control *Find(const Window &window, int id) {
  if (id == 0) return nullptr;
  for (const Control &c : window.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// An id goes with the same label wherever it occurs, such as 2 with Cancel and 4 with Retry. The
// order here is the order on screen and the one `boxFocus` counts in.
std::vector<BoxButton> BoxButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return {{1, "OK"}};
    case Buttons::OkCancel: return {{1, "OK"}, {2, "Cancel"}};
    case Buttons::AbortRetryIgnore: return {{3, "&Abort"}, {4, "&Retry"}, {5, "&Ignore"}};
    case Buttons::YesNoCancel: return {{6, "&Yes"}, {7, "&No"}, {2, "Cancel"}};
    case Buttons::YesNo: return {{6, "&Yes"}, {7, "&No"}};
    case Buttons::RetryCancel: return {{4, "&Retry"}, {2, "Cancel"}};
  }
  return {{1, "OK"}};
}

namespace {

std::string Plain(const std::string &label) { return Printable(ParseLabel(label).text); }

// The keys of what has the focus, for the screen's last line: what the focused control takes,
// then the dialog's moves, its Enter and Esc buttons and the letters. Each part is a key and
// what it does; the line is drawn with the keys in bold.
struct KeyPart {
  std::string key, does;
};

std::vector<KeyPart> KeyParts(const Scene &scene) {
  std::vector<KeyPart> parts;
  std::string enter, escape;
  if (scene.box) {
    parts = {{"Tab/Shift-Tab", "move"}, {"Enter/Space", "press"}};
    if (scene.boxScrolls) parts.push_back({"PgUp/PgDn", "scroll"});
    for (const BoxButton &b : BoxButtons(scene.box->buttons)) {
      if (b.id == 2 || (scene.box->buttons == Buttons::Ok && b.id == 1)) escape = Plain(b.label);
    }
    if (!escape.empty()) parts.push_back({"Esc", escape});
    parts.push_back({"a letter", "its button"});
    return parts;
  }
  const Placed *placed = nullptr;
  for (const Placed &p : *scene.windows) {
    if (p.window.handle == scene.input) placed = &p;
  }
  // A window that takes no keys (a please-wait pop-up, the frame) has no line.
  if (!placed || std::none_of(placed->window.controls.begin(), placed->window.controls.end(),
                              TakesFocus)) {
    return parts;
  }
  const Control *focused = Find(placed->window, placed->focus);
  bool inEdit = false, onButton = false;
  if (focused) {
    switch (focused->kind) {
      case ControlKind::CheckBox: parts.push_back({"Space", "toggles"}); break;
      case ControlKind::RadioButton: parts.push_back({"arrows", "pick"}); break;
      case ControlKind::PushButton:
      case ControlKind::DefaultButton:
        parts.push_back({"Space", "presses"});
        onButton = true;
        break;
      case ControlKind::Edit:
        parts.push_back({"type", "the text"});
        inEdit = true;
        break;
      default: break;
    }
  }
  parts.push_back({"Tab/Shift-Tab", "move"});
  for (const Control &c : placed->window.controls) {
    if (!c.visible || !c.enabled) continue;
    if (c.kind == ControlKind::DefaultButton && enter.empty()) enter = Plain(c.text);
    if (c.id == 2 && (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton)) {
      escape = Plain(c.text);
    }
  }
  if (onButton) enter = Plain(focused->text);
  if (!enter.empty()) parts.push_back({"Enter", enter});
  if (!escape.empty()) parts.push_back({"Esc", escape});
  parts.push_back(inEdit ? KeyPart{"Alt+letter", ""} : KeyPart{"Alt+letter", "or the letter alone"});
  return parts;
}

void DrawKeyLine(const Scene &scene, int row, int cols) {
  std::vector<KeyPart> parts = KeyParts(scene);
  auto width = [&](int gap) {
    int total = 0;
    for (const KeyPart &p : parts) {
      total += static_cast<int>(p.key.size() + (p.does.empty() ? 0 : p.does.size() + 1)) + gap;
    }
    return total - gap;
  };
  // Two blanks between parts; the letters' part shortened before the blanks are.
  int gap = 2;
  bool letters = !parts.empty() && parts.back().does == "or the letter alone";
  if (letters && width(gap) > cols) parts.back().does = "or letter";
  if (letters && width(gap) > cols) parts.back() = {"(Alt+)letter", ""};
  if (width(gap) > cols) gap = 1;
  Painter line({row, 0, row + 1, cols});
  line.Put(row, 0, std::string(static_cast<std::size_t>(std::max(cols, 0)), ' '), A_REVERSE);
  int x = 0;
  for (const KeyPart &p : parts) {
    line.Put(row, x, p.key, A_REVERSE | A_BOLD);
    x += static_cast<int>(p.key.size());
    if (!p.does.empty()) {
      line.Put(row, x, " " + p.does, A_REVERSE);
      x += static_cast<int>(p.does.size()) + 1;
    }
    x += gap;
  }
}

}  // namespace

void Paint(const Scene &scene, const Rect &screen) {
  erase();
  if (COLS < kLeastCols || LINES < kLeastRows) {
    // Below the size the screens are made for, nothing is drawn that would be cut.
    std::string text = "This terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                       "; setup needs " + std::to_string(kLeastCols) + " x " +
                       std::to_string(kLeastRows) + ". Enlarge it to go on.";
    Painter({0, 0, LINES, COLS}).Put(0, 0, text, A_BOLD);
    curs_set(0);
    refresh();
    return;
  }
  // The last line names the keys; the windows have the rows above it.
  Scale scale{screen, COLS, LINES - 1};
  Style style = TheStyle();
  int cursorY = -1, cursorX = -1;
  for (Placed &placed : *scene.windows) {
    DrawWindow(scale, placed, placed.window.handle == scene.input && !scene.box, style, cursorY,
               cursorX);
  }
  if (scene.box) DrawBox(scale, *scene.box, scene.boxFocus, scene.boxScroll, style);
  DrawKeyLine(scene, LINES - 1, COLS);
  if (scene.busy) {
    std::string marker = "[busy]";
    Painter({0, 0, scale.rows, scale.cols})
        .Put(0, std::max(0, scale.cols - static_cast<int>(marker.size())), marker,
             A_REVERSE | A_BOLD);
  }
  bool showCursor = cursorY >= 0 && !scene.busy;
  curs_set(showCursor ? 1 : 0);
  if (showCursor) move(cursorY, cursorX);
  refresh();
}

}  // namespace ntui::tui
