#include "console/screen_renderer.h"

#include <algorithm>
#include <array>

namespace console {

namespace {

// Code page 437, one code point per byte. Byte 0 shows as a blank; the other
// bytes below 0x20 and 0x7F have the pictures the PC screen shows for them.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Each glyph in UTF-8: at most 3 bytes, as every code point above is below
// 0x10000; the fourth byte holds the length.
struct Utf8Glyph {
  char bytes[3];
  unsigned char length;
};

constexpr Utf8Glyph Encode(char32_t point) {
  Utf8Glyph glyph{};
  if (point < 0x80) {
    glyph.bytes[0] = static_cast<char>(point);
    glyph.length = 1;
  } else if (point < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (point >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (point >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t byte = 0; byte < 256; ++byte) glyphs[byte] = Encode(kCp437[byte]);
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

// Light grey on black, the only attribute the console writes.
constexpr std::string_view kConsoleColours = "\x1b[0;37;40m";
// Attributes and scroll region as the terminal starts, then a cleared
// terminal with the cursor home.
constexpr std::string_view kTakeOver = "\x1b[0m\x1b[r\x1b[H\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kExitSequence = "\x1b[0m\x1b[?25h\x1b[0 q";

// A cell the model never holds: drawn afresh whatever the model says.
constexpr Cell kUnknownCell{'\0', 0};

// An unchanged stretch of at most this many cells between two changed ones
// is drawn again instead of jumping over it: a cursor move costs more.
constexpr int kLongestRedrawnGap = 4;

std::string_view ShapeSequence(CursorShape shape) {
  switch (shape) {
    case CursorShape::Underline:
      return "\x1b[3 q";  // blinking underline, the text screen's own cursor
    case CursorShape::HalfBlock:
      return "\x1b[1 q";  // blinking block; terminals know no half-height block
    case CursorShape::Hidden:
      break;
  }
  return "";
}

void AppendNumber(int value, std::string& out) { out += std::to_string(value); }

}  // namespace

std::string_view Cp437Glyph(unsigned char byte) {
  const Utf8Glyph& glyph = kGlyphs[byte];
  return std::string_view(glyph.bytes, glyph.length);
}

ScreenRenderer::ScreenRenderer(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      visibleColumns_(columns),
      visibleRows_(rows),
      drawn_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {}

std::string_view ScreenRenderer::ExitSequence() { return kExitSequence; }

void ScreenRenderer::Invalidate() { takenOver_ = false; }

void ScreenRenderer::FitTo(int columns, int rows) {
  visibleColumns_ = std::clamp(columns, 1, columns_);
  visibleRows_ = std::clamp(rows, 1, rows_);
}

void ScreenRenderer::MoveTo(int row, int column, std::string& out) {
  if (row == terminalRow_ && column == terminalColumn_) return;
  out += "\x1b[";
  AppendNumber(row, out);
  out += ';';
  AppendNumber(column, out);
  out += 'H';
  terminalRow_ = row;
  terminalColumn_ = column;
}

void ScreenRenderer::HideCursor(std::string& out) {
  if (!cursorShown_) return;
  out += kHideCursor;
  cursorShown_ = false;
}

void ScreenRenderer::ScrollTextArea(long count, std::string& out) {
  HideCursor(out);
  int textRows = rows_ - 1;
  // Scroll region over the text area, scroll up, region back to the whole
  // terminal; both region changes put the cursor home.
  out += "\x1b[1;";
  AppendNumber(textRows, out);
  out += "r\x1b[";
  out += std::to_string(count);
  out += "S\x1b[r";
  terminalRow_ = 1;
  terminalColumn_ = 1;

  auto rowStart = [this](long row) {
    return drawn_.begin() + static_cast<std::ptrdiff_t>((row - 1) * columns_);
  };
  std::copy(rowStart(1 + count), rowStart(textRows + 1), rowStart(1));
  // What the terminal fills the new rows with is its own choice.
  std::fill(rowStart(textRows + 1 - count), rowStart(textRows + 1), kUnknownCell);
}

void ScreenRenderer::Render(const Screen& screen, int bells, std::string& out) {
  bool everything = !takenOver_;
  if (everything) {
    out += kTakeOver;
    out += kHideCursor;
    cursorShown_ = false;
    drawnShape_ = CursorShape::Hidden;  // the shape is sent again when the cursor shows
    terminalRow_ = 1;
    terminalColumn_ = 1;
    takenOver_ = true;
  } else {
    // Scrolled rows are moved by the terminal instead of being drawn again,
    // unless the whole text area has gone. In a window that cuts rows off,
    // the changed cells are drawn instead.
    long scrolled = screen.scrollCount() - drawnScrollCount_;
    bool wholeHeight = visibleRows_ == rows_;
    if (wholeHeight && scrolled > 0 && scrolled < rows_ - 1) ScrollTextArea(scrolled, out);
    if (wholeHeight && scrolled >= rows_ - 1) everything = true;
  }
  drawnScrollCount_ = screen.scrollCount();

  bool coloursSent = false;
  for (int row = 1; row <= visibleRows_; ++row) {
    std::size_t rowStart = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_);
    for (int column = 1; column <= visibleColumns_; ++column) {
      const Cell& cell = screen.CellAt(row, column);
      Cell& drawn = drawn_[rowStart + static_cast<std::size_t>(column - 1)];
      if (!everything && cell == drawn) continue;
      if (!coloursSent) {
        HideCursor(out);
        out += kConsoleColours;
        coloursSent = true;
      }
      int gap = column - terminalColumn_;
      if (row == terminalRow_ && terminalColumn_ > 0 && gap > 0 && gap <= kLongestRedrawnGap) {
        for (int between = terminalColumn_; between < column; ++between) {
          out += Cp437Glyph(static_cast<unsigned char>(screen.CellAt(row, between).byte));
        }
      } else {
        MoveTo(row, column, out);
      }
      out += Cp437Glyph(static_cast<unsigned char>(cell.byte));
      drawn = cell;
      terminalRow_ = row;
      // After the last column the terminal waits to wrap; where its cursor
      // then stands differs between terminals, so the next move is absolute.
      terminalColumn_ = column < visibleColumns_ ? column + 1 : 0;
    }
  }

  out.append(static_cast<std::size_t>(std::max(bells, 0)), '\a');

  // The cursor cannot stand past the end on a terminal; it waits on the
  // row's last column instead. Outside the window it is not shown.
  int cursorColumn = std::min(screen.cursorColumn(), columns_);
  bool cursorInWindow = screen.cursorRow() <= visibleRows_ && cursorColumn <= visibleColumns_;
  if (cursorInWindow) MoveTo(screen.cursorRow(), cursorColumn, out);
  CursorShape shape = screen.cursorShape();
  if (shape == CursorShape::Hidden || !cursorInWindow) {
    HideCursor(out);
  } else {
    if (shape != drawnShape_) {
      out += ShapeSequence(shape);
      drawnShape_ = shape;
    }
    if (!cursorShown_) {
      out += kShowCursor;
      cursorShown_ = true;
    }
  }
}

void ScreenRenderer::Finish(const Screen& screen, std::string& out) {
  if (!takenOver_) return;
  int row = screen.cursorRow();
  int column = screen.cursorColumn();
  if (screen.PastTheEnd()) {
    row = row + 1;
    column = 1;
  }
  MoveTo(std::min(row, visibleRows_), std::min(column, visibleColumns_), out);
  out += kExitSequence;
  cursorShown_ = true;
  drawnShape_ = CursorShape::Hidden;
}

namespace {

void AppendGlyphs(std::string_view bytes, std::string& out) {
  for (char byte : bytes) out += Cp437Glyph(static_cast<unsigned char>(byte));
}

}  // namespace

void LineEcho::Anchor(const Screen& screen) {
  anchored_ = true;
  anchor_ =
      static_cast<long>(screen.cursorRow() - 1) * screen.columns() + screen.cursorColumn() - 1;
  anchorScroll_ = screen.scrollCount();
  shown_.clear();
  cursor_ = 0;
  reached_ = 0;
}

void LineEcho::Render(const Screen& screen, std::string_view rowText, int bells, std::string& out) {
  if (!anchored_) Anchor(screen);
  const long columns = screen.columns();
  const long textCells = static_cast<long>(screen.rows() - 1) * columns;
  long start = std::max(0L, anchor_ - (screen.scrollCount() - anchorScroll_) * columns);
  long cursor = static_cast<long>(screen.cursorRow() - 1) * columns + screen.cursorColumn() - 1;
  long end = std::max(start, cursor);
  for (long cell = start; cell < textCells; ++cell) {
    if (screen.CellAt(static_cast<int>(cell / columns) + 1, static_cast<int>(cell % columns) + 1)
            .byte != ' ') {
      end = std::max(end, cell + 1);
    }
  }
  std::string text;
  for (long cell = start; cell < end; ++cell) {
    text += cell < textCells ? screen
                                   .CellAt(static_cast<int>(cell / columns) + 1,
                                           static_cast<int>(cell % columns) + 1)
                                   .byte
                             : ' ';
  }
  Show(std::move(text), static_cast<std::size_t>(std::max(0L, cursor - start)), rowText,
       screen.columns(), out);
  out.append(static_cast<std::size_t>(std::max(bells, 0)), '\a');
}

void LineEcho::Complete(std::string_view text, std::string_view rowText, int columns,
                        std::string& out) {
  Show(std::string(text), text.size(), rowText, columns, out);
  anchored_ = false;
  shown_.clear();
  cursor_ = 0;
  reached_ = 0;
}

namespace {

// The cells that `rowText` takes on the terminal: one a glyph, whose UTF-8
// form may be several bytes; a bell takes none.
std::size_t CellsOf(std::string_view rowText) {
  std::size_t cells = 0;
  for (char byte : rowText) {
    const auto value = static_cast<unsigned char>(byte);
    if ((value & 0xC0) != 0x80 && value != '\a') ++cells;
  }
  return cells;
}

}  // namespace

// Typing at the end of the line only adds its bytes. Any other change, while
// the row the text began on has held all of it, writes that row again from its
// start, blanks over what grew shorter, and writes the part before the
// cursor once more to leave the cursor there. Once the text runs past that
// row, a CR would reach only the start of the row the cursor is on: the
// change is drawn from its cell instead, with backspaces to reach it, the
// text from there, blanks over what grew shorter, and backspaces back to
// the cursor.
void LineEcho::Show(std::string text, std::size_t at, std::string_view rowText, int columns,
                    std::string& out) {
  if (text == shown_ && at == cursor_) return;
  if (cursor_ == shown_.size() && text.starts_with(shown_) && at == text.size()) {
    AppendGlyphs(std::string_view(text).substr(cursor_), out);
  } else if (CellsOf(rowText) + std::max({reached_, text.size(), shown_.size()}) <=
             static_cast<std::size_t>(columns)) {
    out += '\r';
    out += rowText;
    AppendGlyphs(text, out);
    if (shown_.size() > text.size()) out.append(shown_.size() - text.size(), ' ');
    if (at < text.size() || shown_.size() > text.size()) {
      out += '\r';
      out += rowText;
      AppendGlyphs(std::string_view(text).substr(0, at), out);
    }
  } else {
    std::size_t changed = 0;  // the first cell that shows something else now
    while (changed < text.size() && changed < shown_.size() && text[changed] == shown_[changed]) {
      ++changed;
    }
    const bool same = changed == text.size() && changed == shown_.size();
    std::size_t position = cursor_;  // where the terminal's cursor stands in the text
    const std::size_t from = same ? at : changed;
    if (position > from) {
      out.append(position - from, '\b');
    } else {
      AppendGlyphs(std::string_view(text).substr(position, from - position), out);
    }
    position = from;
    if (!same) {
      AppendGlyphs(std::string_view(text).substr(changed), out);
      if (shown_.size() > text.size()) out.append(shown_.size() - text.size(), ' ');
      position = std::max(text.size(), shown_.size());
    }
    out.append(position - at, '\b');
  }
  reached_ = std::max({reached_, text.size(), shown_.size()});
  shown_ = std::move(text);
  cursor_ = at;
}

}  // namespace console
