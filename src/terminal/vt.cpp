#include "terminal/vt.h"

#include <vterm.h>

#include <algorithm>
#include <string>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace zorvik {

namespace {

// The libvterm key of a scan code; VTERM_KEY_NONE for one VT leaves alone.
VTermKey vterm_key(uint8_t scan_code) {
  switch (scan_code) {
    case scan::Up: return VTERM_KEY_UP;
    case scan::Down: return VTERM_KEY_DOWN;
    case scan::Left: return VTERM_KEY_LEFT;
    case scan::Right: return VTERM_KEY_RIGHT;
    case scan::Home: return VTERM_KEY_HOME;
    case scan::End: return VTERM_KEY_END;
    case scan::Ins: return VTERM_KEY_INS;
    case scan::Del: return VTERM_KEY_DEL;
    case scan::PgUp: return VTERM_KEY_PAGEUP;
    case scan::PgDn: return VTERM_KEY_PAGEDOWN;
    case scan::F11: return static_cast<VTermKey>(VTERM_KEY_FUNCTION(11));
    case scan::F12: return static_cast<VTermKey>(VTERM_KEY_FUNCTION(12));
    default:
      if (scan_code >= scan::F1 && scan_code <= scan::F10)
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(scan_code - scan::F1 + 1));
      return VTERM_KEY_NONE;
  }
}

// The nearest of the sixteen DOS colours: a channel counts from half
// intensity, and any channel past three quarters makes the colour bright.
int dos_colour_of_rgb(uint8_t r, uint8_t g, uint8_t b) {
  const int ansi = (r >= 0x80 ? 1 : 0) | (g >= 0x80 ? 2 : 0) | (b >= 0x80 ? 4 : 0);
  const bool bright = std::max({r, g, b}) >= 0xC0 && ansi != 0;
  if (ansi == 0 && std::max({r, g, b}) >= 0x40) return 8;  // dark grey
  return dos_colour_of_ansi(ansi) | (bright ? 8 : 0);
}

// How many bytes at the end of text begin a UTF-8 sequence that the text does
// not finish (0 to 3).
size_t unfinished_utf8(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<uint8_t>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

class Vt final : public Emulation {
 public:
  Vt(const EmulationParts& parts)
      : screen_(parts.screen), console_(parts.console), entry_(parts.entry),
        config_(parts.config), vt_(vterm_new(rows_, cols_)) {
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Vt::on_output, this);
    vt_screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        .damage = &Vt::on_damage,
        .moverect = nullptr,
        .movecursor = &Vt::on_move_cursor,
        .settermprop = &Vt::on_term_prop,
        .bell = &Vt::on_bell,
        .resize = nullptr,
        .sb_pushline = &Vt::on_push_line,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(vt_screen_, &callbacks, this);
    static const VTermParserCallbacks unrecognised = {
        .text = nullptr,
        .control = nullptr,
        .escape = nullptr,
        .csi = &Vt::on_other_csi,
        .osc = nullptr,
        .dcs = nullptr,
        .resize = nullptr,
    };
    vterm_screen_set_unrecognised_fallbacks(vt_screen_, &unrecognised, this);
    vterm_screen_set_damage_merge(vt_screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(vt_screen_, 1);
    vterm_screen_reset(vt_screen_, 1);
  }
  ~Vt() override { vterm_free(vt_); }
  Vt(const Vt&) = delete;
  Vt& operator=(const Vt&) = delete;

  void show(std::span<const uint8_t> bytes, bool add_lf_after_cr, EmulationOutput& out) override {
    out_ = &out;
    const bool cp437 = character_set(entry_) == Charset::Cp437;
    {
      // The PC character set arrives as the UTF-8 of its glyphs, so libvterm's
      // control sequences (all in ASCII) are untouched. libvterm takes each write
      // as whole characters: a character split between two runs waits for the
      // rest of it here.
      std::string input = std::move(unfinished_);
      unfinished_.clear();
      input.reserve(input.size() + bytes.size() * 2);
      for (uint8_t c : bytes) {
        if (cp437 && c >= 0x80)
          append_utf8(input, cp437_char(c));
        else
          input += static_cast<char>(c);
        if (add_lf_after_cr && c == '\r') input += '\n';
      }
      const size_t held = cp437 ? 0 : unfinished_utf8(input);
      unfinished_.assign(input, input.size() - held, held);
      vterm_input_write(vt_, input.data(), input.size() - held);
    }
    vterm_screen_flush_damage(vt_screen_);
    place_cursor();
    if (!replies_.empty()) {
      out.reply(replies_);
      replies_.clear();
    }
    out_ = nullptr;
  }

  // As an xterm sends the key, in the cursor-key mode the remote side chose. The
  // two ends of a paste are marked only when the remote side asked for it
  // (bracketed paste), and are otherwise nothing.
  std::string key_sequence(uint8_t scan_code) override {
    const VTermKey key = vterm_key(scan_code);
    const bool paste = scan_code == scan::PasteBegin || scan_code == scan::PasteEnd;
    if (key == VTERM_KEY_NONE && !paste) return {};
    std::string pending = std::move(replies_);
    replies_.clear();
    if (scan_code == scan::PasteBegin)
      vterm_keyboard_start_paste(vt_);
    else if (scan_code == scan::PasteEnd)
      vterm_keyboard_end_paste(vt_);
    else
      vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
    std::swap(pending, replies_);
    return pending;
  }

  // The remote screen takes the size given and is drawn again whole.
  void resize(int cols, int rows) override {
    if (cols == cols_ && rows == rows_) return;
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows_, cols_);
    vterm_screen_flush_damage(vt_screen_);
    copy({0, rows_, 0, cols_});
    place_cursor();
  }

 private:
  // xterm's window questions that full-screen programs and resize(1) ask: the
  // text area's size in characters (18 t) and on the screen (19 t).
  static int on_other_csi(const char* leader, const long args[], int argcount,
                          const char* intermed, char command, void* user) {
    auto* self = static_cast<Vt*>(user);
    if (command != 't' || leader || intermed || argcount < 1) return 0;
    const long question = CSI_ARG(args[0]);
    if (question != 18 && question != 19) return 0;
    self->replies_ += "\x1b[" + std::to_string(question == 18 ? 8 : 9) + ";" +
                      std::to_string(self->rows_) + ";" + std::to_string(self->cols_) + "t";
    return 1;
  }
  static void on_output(const char* s, size_t len, void* user) {
    static_cast<Vt*>(user)->replies_.append(s, len);
  }
  static int on_damage(VTermRect rect, void* user) {
    static_cast<Vt*>(user)->copy(rect);
    return 1;
  }
  static int on_move_cursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<Vt*>(user);
    self->cursor_ = pos;
    self->cursor_visible_ = visible != 0;
    return 1;
  }
  static int on_term_prop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Vt*>(user)->cursor_visible_ = val->boolean;
    return 1;
  }
  static int on_bell(void* user) {
    static_cast<Vt*>(user)->console_.write(uint8_t{7});
    return 1;
  }
  // A line leaving the top: its characters with their colours, trailing plain
  // blanks dropped, go to the scroll-back as one line of text. Plain colours are
  // kept as 0, so that they look like the rest of the scroll-back.
  static int on_push_line(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Vt*>(user);
    if (!self->out_) return 0;
    const uint8_t plain = configured_attr(self->config_);
    std::string& line = self->pushed_;
    std::string& attrs = self->pushed_attrs_;
    line.clear();
    attrs.clear();
    size_t kept = 0;
    for (int c = 0; c < cols; ++c) {
      const uint32_t ch = cells[c].chars[0];
      if (ch == 0xFFFFFFFFu) continue;  // the right half of a wide character
      const uint8_t attr = self->attr_of(cells[c]);
      line += static_cast<char>(ch == 0 ? ' ' : cp437_byte(ch));
      attrs += static_cast<char>(attr == plain ? 0 : attr);
      if (line.back() != ' ' || attrs.back() != 0) kept = line.size();
    }
    line.resize(kept);
    attrs.resize(kept);
    line += "\r\n";
    attrs.append(2, '\0');
    self->out_->text({reinterpret_cast<const uint8_t*>(line.data()), line.size()},
                     {reinterpret_cast<const uint8_t*>(attrs.data()), attrs.size()});
    return 1;
  }

  uint8_t attr_of(const VTermScreenCell& cell) const {
    const uint8_t plain = configured_attr(config_);
    int fg = plain & 15, bg = (plain >> 4) & 7;
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) fg = dos_colour(cell.fg);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) bg = dos_colour(cell.bg) & 7;
    if (cell.attrs.bold && fg < 8) fg |= 8;
    if (cell.attrs.reverse) std::swap(fg, bg), bg &= 7;
    return static_cast<uint8_t>((cell.attrs.blink ? 0x80 : 0) | (bg << 4) | (fg & 15));
  }
  int dos_colour(VTermColor colour) const {
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16)
      return dos_colour_of_ansi(colour.indexed.idx) | (colour.indexed.idx & 8);
    vterm_screen_convert_color_to_rgb(vt_screen_, &colour);
    return dos_colour_of_rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
  }

  void copy(VTermRect rect) {
    VTermScreenCell cell;
    const int rows = std::min({rect.end_row, rows_, screen_.rows});
    const int cols = std::min({rect.end_col, cols_, screen_.cols});
    for (int row = std::max(rect.start_row, 0); row < rows; ++row)
      for (int col = std::max(rect.start_col, 0); col < cols; ++col) {
        vterm_screen_get_cell(vt_screen_, {row, col}, &cell);
        const uint32_t ch = cell.chars[0];
        // The right half of a wide character holds nothing of its own.
        const char32_t shown = ch == 0 || ch == 0xFFFFFFFFu || ch > 0x10FFFF ? U' ' : ch;
        screen_.at(col, row) = Cell{.ch = shown, .attr = attr_of(cell)};
      }
  }

  void place_cursor() {
    screen_.cursor_col = std::clamp(cursor_.col, 0, std::min(cols_, screen_.cols) - 1);
    screen_.cursor_row = std::clamp(cursor_.row, 0, std::min(rows_, screen_.rows) - 1);
    screen_.cursor_shape = cursor_visible_ ? CursorShape::Normal : CursorShape::Hidden;
  }

  Screen& screen_;
  Console& console_;
  const PhoneEntry& entry_;
  const ConfigRecord& config_;
  int cols_ = Screen::kCols;
  int rows_ = Screen::kRows;
  VTerm* vt_;
  VTermScreen* vt_screen_ = nullptr;
  EmulationOutput* out_ = nullptr;  // during show()
  std::string replies_;
  std::string unfinished_;  // the start of a UTF-8 character the last run ended in
  std::string pushed_, pushed_attrs_;  // a line leaving the top; kept to reuse the room
  VTermPos cursor_{0, 0};
  bool cursor_visible_ = true;
};

}  // namespace

std::unique_ptr<Emulation> make_vt(const EmulationParts& parts) {
  return std::make_unique<Vt>(parts);
}

}  // namespace zorvik
