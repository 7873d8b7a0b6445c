#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"
#include "records/config_record.h"
#include "records/phone_entry.h"
#include "terminal/ansi_console.h"
#include "terminal/emulation.h"

namespace zorvik {

// Takes the received characters the terminal keeps beyond the screen (session
// capture, scroll-back), in order; a run of text comes in one call.
class CharacterSink {
 public:
  virtual void put(std::span<const uint8_t> chars) = 0;
  // With each character's DOS attribute (0: plain); a sink that keeps no
  // colours takes the characters alone.
  virtual void put(std::span<const uint8_t> chars, std::span<const uint8_t> attrs) {
    (void)attrs;
    put(chars);
  }
  // FALSE while the sink would throw everything away (capture paused or closed):
  // nothing is handed to it then.
  virtual bool taking() const { return true; }

 protected:
  ~CharacterSink() = default;
};

// Text attribute from the configured colours.
uint8_t configured_attr(const ConfigRecord& config);

// What an emulation is made from.
struct EmulationParts {
  Screen& screen;
  Console& console;          // the console layer (the DOS program's own text output)
  AnsiConsole& console_out;  // "CON", with its ANSI driver
  const PhoneEntry& entry;   // read on every show: the character set
  const ConfigRecord& config;  // the configured colours
};

// The emulations a directory entry's TerminalType chooses from: another one is a
// file of its own and a row here.
struct EmulationKind {
  uint8_t terminal_type;
  std::unique_ptr<Emulation> (*make)(const EmulationParts& parts);
};
extern const std::span<const EmulationKind> kEmulations;

// The received-character path: bytes from the line in, the entry's line options
// applied (destructive backspace, XOFF, stripped high bits), shown by the emulation
// of the entry's terminal type, and out the replies the remote side asked for.
// Capture gets every byte that is not dropped, with a line feed added after a
// carriage return when the entry says so; scroll-back gets what the emulation
// calls text. It never touches the line or the machine: the caller sends the
// replies and gives the XOFF notice.
class Terminal final : public EmulationOutput {
 public:
  // The entry and the configuration are read on every feed: a new call or a
  // setup change acts at once.
  Terminal(Screen& screen, Console& console, AnsiConsole& console_out, const PhoneEntry& entry,
           const ConfigRecord& config, CharacterSink& capture, CharacterSink& scroll_back);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  struct Fed {
    // Bytes taken: all of them, or up to and including an XOFF.
    size_t used = 0;
    // The last byte taken was an XOFF; it is never shown, captured or stored.
    bool xoff = false;
    // For the line, in order; valid until the next feed.
    std::string_view replies;
  };
  Fed feed(std::span<const uint8_t> bytes);

  // Resets the ANSI driver's attributes and clears the screen in the configured colours.
  void clear_screen() override;
  // Forgets an escape sequence in progress.
  void reset();

  // The current emulation's sequence for an extended key; empty when the
  // emulation leaves the key to the program.
  std::string key_sequence(uint8_t scan_code);
  // The remote screen's size where the emulation follows the user's window (VT).
  void resize(int cols, int rows);
  // The program's own text shown through the current emulation, as if received
  // but kept from the line, the capture and the scroll-back (VT mode's start
  // screen, which VT must know of to scroll it away).
  void show_locally(std::string_view text);

  bool in_escape() const { return !escape_text().empty(); }
  // The current emulation's sequence so far (ESC ..., at most 255 characters).
  std::string_view escape_text() const;

 private:
  Emulation* emulation() const;
  // A run that needs no line option: to the emulation (or only kept, when the
  // terminal type has none) and to the capture.
  void pass(std::span<const uint8_t> run, Emulation* shown_by);
  void capture(std::span<const uint8_t> run);
  void erase_left();

  void text(std::span<const uint8_t> chars) override;
  void text(std::span<const uint8_t> chars, std::span<const uint8_t> attrs) override;
  void reply(std::string_view bytes) override;

  Screen& screen_;
  Console& console_;
  AnsiConsole& console_out_;
  const PhoneEntry& entry_;
  const ConfigRecord& config_;
  CharacterSink& capture_;
  CharacterSink& scroll_back_;

  // One of each kind, in the order of kEmulations; each keeps its own state when
  // the entry's type changes.
  std::vector<std::unique_ptr<Emulation>> emulations_;
  std::string replies_;
};

}  // namespace zorvik
