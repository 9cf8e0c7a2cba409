// Where a window's parts lie on the terminal. A dialog is laid out in the cells its pixels
// scale to, then given room where a text needs more than that: the dialog font's character is
// narrower than a cell of 80 x 24 and its line lower than a cell's row, so a text that fits
// its pixels may not fit its cells. What needs room pushes what lies right of it (a label's
// edit) or below it (the next text, the buttons) on, and the dialog grows, within the screen;
// only when the screen itself is too small is a text cut.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "tui.h"

namespace ntui::tui {

namespace {

// The dialog font, as the templates are drawn on Win32: a line is 13 pixels, and a text is
// taken for one line when its rectangle holds no second one.
constexpr int kLinePixels = 13;

// One axis of a dialog's client area: pixel edges to cells. Edges scale, then move on by the
// room inserted at or before them, so the order of edges (and so what lies beside or below
// what) is kept.
class Axis {
 public:
  Axis(int pixels, int cells) : pixels_(std::max(pixels, 1)), cells_(std::max(cells, 0)) {}

  // The cell an edge at `pixel` falls on, rounded to the nearer one.
  int At(int pixel) const {
    long long scaled = (static_cast<long long>(pixel) * cells_ * 2 + pixels_) / (2LL * pixels_);
    return static_cast<int>(scaled) + Moved(pixel);
  }

  // The cell holding `pixel`.
  int Holding(int pixel) const {
    return static_cast<int>(static_cast<long long>(pixel) * cells_ / pixels_) + Moved(pixel);
  }

  // At least `need` cells from pixel `from` to pixel `to`; with `exact`, exactly that many.
  void Need(int from, int to, int need, bool exact = false) {
    int have = At(to) - At(from);
    if (have < need || (exact && have > need)) inserted_.emplace_back(to, need - have);
  }

 private:
  int pixels_;
  int cells_;
  int Moved(int pixel) const {
    int moved = 0;
    for (const auto &[edge, by] : inserted_) {
      if (edge <= pixel) moved += by;
    }
    return moved;
  }

  std::vector<std::pair<int, int>> inserted_;  // (pixel edge, cells inserted there)
};

// The text as drawn: without its '&' marks, unless it shows them as they are.
std::string Shown(const Control &c) { return c.noPrefix ? c.text : ParseLabel(c.text).text; }

bool OneLineKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::Gauge:
    case ControlKind::Icon:
    case ControlKind::Bitmap:
      return true;
    default:
      return false;
  }
}

int Height(const Rect &r) { return r.bottom - r.top; }
int Width(const Rect &r) { return r.right - r.left; }

bool Inside(const Rect &inner, const Rect &outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom && !(inner.left == outer.left && inner.right == outer.right &&
                                           inner.top == outer.top && inner.bottom == outer.bottom);
}

// The cells a one-line control's text takes, with a blank after it so that the next control
// on its row stands apart.
int OneLineNeed(const Control &c) {
  int label = static_cast<int>(Shown(c).size());
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return label + 5;  // "< X >" or "[x] X", and the blank
    case ControlKind::Static: return label + 1;
    case ControlKind::GroupBox: return label + 4;
    case ControlKind::Icon: return 4;
    default: return 1;
  }
}

struct Attempt {
  std::vector<Cells> controls;
  std::vector<int> middles;  // the row holding each control's middle pixel
  int width = 0;   // of the client area, in cells
  int height = 0;
};

// The client area laid out with `cols` x `rows` cells for its pixels, before the room texts
// need is added.
Attempt Try(const Window &w, const std::vector<bool> &oneLine, int cols, int rows) {
  int pixelsX = Width(w.client), pixelsY = Height(w.client);
  Axis x(pixelsX, cols), y(pixelsY, rows);
  const std::vector<Control> &controls = w.controls;

  // Across: each one-line text its room, each group box room for its border around what it
  // holds. By right edge, so that room made for one control is there before the next asks.
  std::vector<std::size_t> order(controls.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return controls[a].rect.right < controls[b].rect.right;
  });
  for (std::size_t i : order) {
    const Control &c = controls[i];
    if (!c.visible) continue;
    if (oneLine[i]) x.Need(c.rect.left, c.rect.right, OneLineNeed(c));
    for (const Control &box : controls) {
      if (box.kind != ControlKind::GroupBox || !box.visible || !Inside(c.rect, box.rect)) continue;
      // A text that wraps fills its width: a blank keeps it off the box's edge.
      x.Need(box.rect.left, c.rect.left, 1);
      x.Need(c.rect.right, box.rect.right, oneLine[i] ? 1 : 2);
    }
  }

  // Down: each text its lines at the width it now has, a text that another one continues
  // (stacked with no gap between, one passage in two statics) exactly its lines, so that no
  // blank row splits the passage; group boxes as across.
  std::vector<std::size_t> down(controls.size());
  for (std::size_t i = 0; i < down.size(); ++i) down[i] = i;
  std::sort(down.begin(), down.end(), [&](std::size_t a, std::size_t b) {
    return controls[a].rect.bottom < controls[b].rect.bottom;
  });
  for (std::size_t i : down) {
    const Control &c = controls[i];
    if (!c.visible) continue;
    int lines = 1;
    if (c.kind == ControlKind::Static && !oneLine[i]) {
      int width = x.At(c.rect.right) - x.At(c.rect.left);
      lines = std::max<int>(1, static_cast<int>(Wrap(Printable(Shown(c), true), width).size()));
    }
    bool continued = false;
    if (c.kind == ControlKind::Static && !oneLine[i]) {
      for (const Control &next : controls) {
        continued |= next.visible && next.kind == ControlKind::Static &&
                     next.rect.top == c.rect.bottom && next.rect.left == c.rect.left;
      }
    }
    if (c.kind != ControlKind::GroupBox) y.Need(c.rect.top, c.rect.bottom, lines, continued);
    for (const Control &box : controls) {
      if (box.kind != ControlKind::GroupBox || !box.visible || !Inside(c.rect, box.rect)) continue;
      y.Need(box.rect.top, c.rect.top, 1);
      y.Need(c.rect.bottom, box.rect.bottom, 1);
    }
  }

  Attempt attempt;
  attempt.width = x.At(pixelsX);
  attempt.height = y.At(pixelsY);
  for (const Control &c : controls) {
    Cells cells{y.At(c.rect.top), x.At(c.rect.left), y.At(c.rect.bottom), x.At(c.rect.right)};
    cells.bottom = std::max(cells.bottom, cells.top + 1);
    cells.right = std::max(cells.right, cells.left + 1);
    attempt.width = std::max(attempt.width, cells.right);
    attempt.height = std::max(attempt.height, cells.bottom);
    attempt.controls.push_back(cells);
    attempt.middles.push_back(y.Holding((c.rect.top + c.rect.bottom - 1) / 2));
  }
  return attempt;
}

// A window's place on a screen of `cols` x `rows`: `width` x `height` around the centre its
// pixels give, moved in where it would leave the screen.
Cells Centred(const Scale &scale, const Rect &rect, int width, int height) {
  int centreX = (scale.Col(rect.left) + scale.ColEnd(rect.right)) / 2;
  int centreY = (scale.Row(rect.top) + scale.RowEnd(rect.bottom)) / 2;
  Cells cells;
  cells.left = std::clamp(centreX - width / 2, 0, std::max(0, scale.cols - width));
  cells.top = std::clamp(centreY - height / 2, 0, std::max(0, scale.rows - height));
  cells.right = cells.left + std::min(width, scale.cols);
  cells.bottom = cells.top + std::min(height, scale.rows);
  return cells;
}

// Push buttons in a row that is centred in the dialog's pixels (OK and Cancel under a text)
// stay centred in its cells: room made for the texts to their right would push them left of
// the middle. Only a row that nothing else shares is moved.
void CentreButtonRows(const Window &w, Attempt &attempt) {
  const std::vector<Control> &controls = w.controls;
  auto isButton = [](const Control &c) {
    return c.visible && (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton);
  };
  std::vector<bool> done(controls.size(), false);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (done[i] || !isButton(controls[i])) continue;
    std::vector<std::size_t> row;
    int left = controls[i].rect.left, right = controls[i].rect.right;
    for (std::size_t j = i; j < controls.size(); ++j) {
      if (isButton(controls[j]) && controls[j].rect.top == controls[i].rect.top) {
        row.push_back(j);
        done[j] = true;
        left = std::min(left, controls[j].rect.left);
        right = std::max(right, controls[j].rect.right);
      }
    }
    int slack = std::abs(left - (Width(w.client) - right));
    if (slack > Width(w.client) / 50 + 2) continue;
    int cellsLeft = attempt.width, cellsRight = 0, top = attempt.height, bottom = 0;
    for (std::size_t j : row) {
      cellsLeft = std::min(cellsLeft, attempt.controls[j].left);
      cellsRight = std::max(cellsRight, attempt.controls[j].right);
      top = std::min(top, attempt.controls[j].top);
      bottom = std::max(bottom, attempt.controls[j].bottom);
    }
    bool alone = true;
    for (std::size_t k = 0; k < controls.size(); ++k) {
      const Cells &c = attempt.controls[k];
      bool inRow = std::find(row.begin(), row.end(), k) != row.end();
      alone &= inRow || !controls[k].visible || controls[k].kind == ControlKind::GroupBox ||
               c.bottom <= top || c.top >= bottom;
    }
    int by = (attempt.width - cellsRight - cellsLeft) / 2;
    if (!alone || by <= 0) continue;
    for (std::size_t j : row) {
      attempt.controls[j].left += by;
      attempt.controls[j].right += by;
    }
  }
}

}  // namespace

bool IsOneLine(const Control &c) {
  if (OneLineKind(c.kind)) return true;
  if (c.kind != ControlKind::Static) return false;
  // A static text is of one line where its rectangle holds no second line, or where its
  // words fit the rectangle's width in the dialog font (5.5 pixels a character, on average).
  if (Height(c.rect) < 2 * kLinePixels) return true;
  std::string text = Shown(c);
  if (text.find('\n') != std::string::npos) return false;
  return static_cast<double>(text.size()) * 5.5 <= Width(c.rect);
}

Layout LayOut(const Window &w, const Scale &scale) {
  Layout layout;
  Cells outer = scale.Of(w.rect);
  if (w.kind == WindowKind::Frame) {
    // The frame is the screen: its title is its first row, its controls where they scale.
    layout.outer = outer;
    layout.inner = {outer.top + 1, outer.left, outer.bottom, outer.right};
    for (const Control &c : w.controls) {
      Rect onScreen{w.client.left + c.rect.left, w.client.top + c.rect.top,
                    w.client.left + c.rect.right, w.client.top + c.rect.bottom};
      layout.controls.push_back(scale.Of(onScreen));
    }
  } else {
    std::vector<bool> oneLine;
    for (const Control &c : w.controls) oneLine.push_back(IsOneLine(c));
    // The client area's own scale first; wider where that leaves the dialog too tall for the
    // screen (its texts then wrap into fewer lines), then with less of the pixels' blank
    // space, down to none; a one-line text too long for the screen wraps as a last resort.
    int baseCols = std::max(1, outer.Width() - 2);
    int baseRows = std::max(1, outer.Height() - 2);
    int roomX = scale.cols - 2, roomY = scale.rows - 2;
    Attempt best = Try(w, oneLine, baseCols, baseRows);
    int chosen = baseCols;
    for (; best.width > roomX && chosen > 1; --chosen) best = Try(w, oneLine, chosen - 1, baseRows);
    for (std::size_t i = 0; best.width > roomX && i < oneLine.size(); ++i) {
      if (w.controls[i].kind == ControlKind::Static && oneLine[i]) {
        oneLine[i] = false;
        best = Try(w, oneLine, chosen, baseRows);
      }
    }
    for (int cols = chosen + 1; best.height > roomY && cols <= roomX; ++cols) {
      Attempt wider = Try(w, oneLine, cols, baseRows);
      if (wider.width > roomX) break;
      best = std::move(wider);
      chosen = cols;
    }
    for (int rows = baseRows - 1; best.height > roomY && rows >= 0; --rows) {
      best = Try(w, oneLine, chosen, rows);
    }
    CentreButtonRows(w, best);
    layout.outer = Centred(scale, w.rect, best.width + 2, best.height + 2);
    layout.inner = {layout.outer.top + 1, layout.outer.left + 1, layout.outer.bottom - 1,
                    layout.outer.right - 1};
    for (std::size_t i = 0; i < best.controls.size(); ++i) {
      const Cells &c = best.controls[i];
      layout.controls.push_back({c.top + layout.inner.top, c.left + layout.inner.left,
                                 c.bottom + layout.inner.top, c.right + layout.inner.left});
      layout.rows.push_back(best.middles[i] + layout.inner.top);
    }
  }
  // A one-line control's text is on the row holding its rectangle's middle pixel, so that
  // controls side by side in pixels (a label and its edit) share a row. A static text is
  // drawn from its top, as Win32 draws it, unless it is a label of one line's height.
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    const Cells &cells = layout.controls[i];
    const Control &c = w.controls[i];
    if (layout.rows.size() <= i) {
      Rect onScreen{w.client.left + c.rect.left, w.client.top + c.rect.top,
                    w.client.left + c.rect.right, w.client.top + c.rect.bottom};
      layout.rows.push_back(scale.Row((onScreen.top + onScreen.bottom - 1) / 2));
    }
    int &row = layout.rows[i];
    if (c.kind == ControlKind::Static && !(IsOneLine(c) && Height(c.rect) < 2 * kLinePixels)) {
      row = cells.top;
    }
    row = std::clamp(row, cells.top, cells.bottom - 1);
  }
  // One-line controls side by side (their pixels overlap by half the lower one) share the row
  // of the taller: a label beside its edit is read with it, whatever row boundary falls
  // between their middles.
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    const Control &a = w.controls[i];
    if (!a.visible || !IsOneLine(a) || Height(a.rect) >= 2 * kLinePixels) continue;
    for (std::size_t j = 0; j < w.controls.size(); ++j) {
      const Control &b = w.controls[j];
      if (j == i || !b.visible || !IsOneLine(b) || Height(b.rect) <= Height(a.rect)) continue;
      int overlap = std::min(a.rect.bottom, b.rect.bottom) - std::max(a.rect.top, b.rect.top);
      if (overlap * 2 < Height(a.rect) || Height(b.rect) >= 2 * kLinePixels) continue;
      Cells &cells = layout.controls[i];
      layout.rows[i] = layout.rows[j];
      cells.top = std::min(cells.top, layout.rows[j]);
      cells.bottom = std::max(cells.bottom, layout.rows[j] + 1);
    }
  }
  return layout;
}

}  // namespace ntui::tui
