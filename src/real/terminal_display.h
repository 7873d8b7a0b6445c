#pragma once
// The user's terminal as the program's 80 x 25 screen, through ncursesw.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace zorvik {

class TerminalDisplay : public Display {
 public:
  enum class Start { Ok, NotATerminal, TooSmall, Failed };

  TerminalDisplay() = default;
  ~TerminalDisplay() override { restore(); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Takes the terminal: locale, raw mode without echo, colours, the alternate
  // screen. On anything but Ok the terminal is as it was and message says why.
  Start start(std::string& message);

  // Draws the cells that changed since the last frame, places the cursor and sets
  // its shape. The screen sits at the top left of a larger terminal.
  void present(const Screen& screen) override;
  // The terminal's size, at least 80 x 25, as of the last SIGWINCH.
  WindowSize window_size() override;
  Waitable* window_changes() override { return &resize_source_; }
  void bell() override;
  // Around a child program: the terminal in the mode we found it, then ours again
  // with everything redrawn.
  void suspend() override;
  void resume() override;

  // Gives the terminal back in its original mode (cursor shape included). Safe to
  // call twice, after a failed start, and from the exit chain on any way out.
  // With final_screen, its rows above the cursor are then printed, so that the
  // last screen (the exit screen) stays on the user's terminal as it did on DOS.
  void restore(const Screen* final_screen = nullptr);

  // Learned at start: whether the terminal speaks UTF-8, and the byte its
  // Backspace key sends (the erase character it had when we started).
  bool utf8() const { return utf8_; }
  uint8_t erase_char() const { return erase_; }

 private:
  void draw_cell(int row, int col, Cell cell);
  void apply_shape(CursorShape shape);
  void reset_shape();
  void check_resize();

  struct ResizeSource : Waitable {
    bool ready() const override;
    void wait_fds(std::vector<WaitFd>& out) const override;
  };
  ResizeSource resize_source_;

  void* term_ = nullptr;  // the curses SCREEN
  bool active_ = false;
  bool restored_ = false;
  bool utf8_ = true;
  bool colours_ = false;
  bool sixteen_ = false;  // bright foregrounds as colours 8..15, not bold
  uint8_t erase_ = 0x7F;
  std::string shape_cap_;        // DECSCUSR (terminfo Ss), when the terminal has it
  std::string shape_reset_cap_;  // terminfo Se
  bool shape_sent_ = false;

  bool have_last_ = false;
  Screen last_;
};

}  // namespace zorvik
