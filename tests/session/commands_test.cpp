/*
 * Tests how keystrokes and command keys reach the session. send_typed_character takes single
 * bytes: it translates them for the line's character set, echoes them when local echo is on,
 * records them in TypedText and queues them for the line. run_command takes scan codes: it either
 * opens a window or sends an escape sequence that depends on the terminal type. Each test gets a
 * fresh SessionHarness with its terminal prepared. Keys that a command will wait for are queued on
 * the harness keyboard with a delay in ms before the command runs, so the command reads them while
 * it waits.
 */
#include "session/commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

// Fixture shared by the single-session tests; every test starts from a prepared terminal.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override { h.prepare_terminal(); }
  // Services the driver before reading the fake line, so bytes the session has queued are handed
  // over before the check.
  std::string sent() {
    s.driver.service();
    return h.line.sent_text();
  }
  SessionHarness h;
  // Bound to the harness's session; it is declared after h, so h is already constructed when the
  // reference is bound.
  Session& s = h.session;
};

// The session lends the transfer the shell's runner: PgDn with an external
// protocol runs its batch with the port, the speed and the download directory,
// on the line.
TEST_F(Commands, ExternalProtocolRunsItsBatchOnTheLine) {
  // Only the first external protocol slot is filled, and AskFileName is off, so PgDn should start
  // the batch without prompting for a file name.
  ExternalProtocol& x = s.config.Transfer.ExternalProtocols[0];
  x.Name.set_padded("Ext");
  x.DownloadBatch.set_padded("zrecv.sh");
  x.AskFileName = false;
  s.config.ComPort = 2;
  // TypedText is seeded so the last check can show that starting the transfer empties it.
  s.TypedText = "abc";
  // The "1" is queued 10 ms ahead so the download window finds it while it waits for input.
  h.machine.keyboard.type("1", 10);
  run_command(s, scan::PgDn);
  ASSERT_EQ(h.machine.children.started.size(), 1u);
  // The command is the batch name, then the COM port number (2), the speed (2400) and the download
  // directory in single quotes.
  EXPECT_EQ(h.machine.children.started[0].command,
            "zrecv.sh 2 2400 '" + s.config.Transfer.DownloadDir.value() + "'");
  // line_given shows the child process was handed the session's line.
  EXPECT_TRUE(h.machine.children.started[0].line_given);
  EXPECT_EQ(s.TypedText, "");
}

// With BsKeySendsBs off, 0x08 goes out as 0x7F; with it on, 0x08 goes out as itself. 0x7F goes out
// as 0x7F in both settings.
TEST_F(Commands, BackspaceKeySendsBsOrDelAndDelAlwaysDel) {
  struct Case {
    bool bs_sends_bs;
    uint8_t key;
    uint8_t sent;
  } cases[] = {{false, 0x08, 0x7F}, {true, 0x08, 0x08}, {false, 0x7F, 0x7F}, {true, 0x7F, 0x7F}};
  for (const auto& c : cases) {
    // Clears the line between cases so each check sees only that case's byte.
    h.line.clear_sent();
    s.CurrentEntry.BsKeySendsBs = c.bs_sends_bs;
    send_typed_character(s, c.key);
    EXPECT_EQ(sent(), std::string(1, static_cast<char>(c.sent)));
  }
}

// 0xE1 with the high bit stripped is 0x61, "a". That byte is both sent and echoed on row 1.
TEST_F(Commands, StrippedHighBitIsSentAndEchoed) {
  s.CurrentEntry.StripHiBits = true;
  s.LocalEchoOn = true;
  send_typed_character(s, 0xE1);
  EXPECT_EQ(sent(), "a");
  EXPECT_EQ(h.row(1).substr(0, 1), "a");
}

// The VT type alone makes the line UTF-8, so PC byte 0x82 goes out as the two-byte UTF-8 form.
// Setting CharacterSet to CP437 overrides this, and the raw byte goes out.
TEST_F(Commands, APcCharacterTypedOnAUtf8LineGoesOutAsUtf8) {
  s.CurrentEntry.TerminalType = kTerminalVt;  // UTF-8 by type
  send_typed_character(s, 0x82);                // e acute
  EXPECT_EQ(sent(), "\xc3\xa9");
  h.line.clear_sent();
  s.CurrentEntry.CharacterSet = kCharsetCp437;
  send_typed_character(s, 0x82);
  EXPECT_EQ(sent(), "\x82");
}

// What the user's UTF-8 terminal sends, through the key decoder, to the line: a
// UTF-8 line gets every character as typed, the PC characters included; a CP437
// line gets the PC byte, or "?" for what the PC set lacks.
TEST_F(Commands, TypedUnicodeGoesOutAsUtf8OnAUtf8Line) {
  struct TypedCase {
    const char* name;
    std::string typed;
    std::string on_utf8_line;
    std::string on_cp437_line;
  };
  // Each case gives the UTF-8 bytes the user types and what each kind of line should receive.
  const TypedCase cases[] = {
      {"e acute (PC 0x82)", "\xc3\xa9", "\xc3\xa9", "\x82"},
      {"euro sign (no PC place)", "\xe2\x82\xac", "\xe2\x82\xac", "?"},
      {"box drawing (PC 0xC4)", "\xe2\x94\x80", "\xe2\x94\x80", "\xc4"},
      {"CJK (no PC place)", "\xe6\x97\xa5", "\xe6\x97\xa5", "?"},
      {"a question mark stays one", "?", "?", "?"},
      {"astral plane", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "?"},
  };
  // The decoder maps typed Unicode back to PC codes through the CP437 table.
  KeyDecoder::Options options;
  options.charset = &kCp437ToUnicode;
  s.CurrentEntry.TerminalType = kTerminalVt;
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is run once on a UTF-8 line and once on a CP437 line.
    for (uint8_t charset : {kCharsetUtf8, kCharsetCp437}) {
      s.CurrentEntry.CharacterSet = charset;
      h.line.clear_sent();
      // A new decoder for each pass, so no partial sequence is carried from one case into the
      // next.
      KeyDecoder keys(options);
      keys.feed(c.typed, 0);
      while (keys.key_waiting()) {
        const uint8_t code = keys.read_key();
        // Both the PC code and the decoded character are passed. This lets a UTF-8 line send
        // characters that have no PC code, while a CP437 line gets "?" for them.
        send_typed_character(s, code, keys.character());
      }
      EXPECT_EQ(sent(), charset == kCharsetUtf8 ? c.on_utf8_line : c.on_cp437_line);
    }
  }
}

// In VT mode each key sends its own sequence (F1 as ESC O P, PgUp as ESC [5~) and opens no help or
// upload window.
TEST_F(Commands, InVtModeTheFunctionAndPageKeysGoToTheLine) {
  s.CurrentEntry.TerminalType = kTerminalVt;
  for (uint8_t code : {scan::F1, scan::PgUp, scan::PgDn, scan::F2, scan::Up}) run_command(s, code);
  s.driver.service();
  EXPECT_EQ(h.line.sent_text(), "\x1bOP\x1b[5~\x1b[6~\x1bOQ\x1b[A");
  EXPECT_FALSE(h.saw("Zorvik Commands"));
  EXPECT_FALSE(h.saw("Up Load"));
}

// A paste goes out marked at both ends only in VT mode and only once the
// remote side asked for it; otherwise its text goes out alone.
TEST_F(Commands, APasteIsMarkedWhereTheRemoteAskedForIt) {
  // Clears the line, then sends one "x" between PasteBegin and PasteEnd and returns what reached
  // the line.
  auto paste = [this] {
    h.line.clear_sent();
    run_command(s, scan::PasteBegin);
    send_typed_character(s, 'x');
    run_command(s, scan::PasteEnd);
    return sent();
  };
  // The order of checks matters. First a non-VT paste, then a VT paste before any request, then a
  // VT paste after the remote sends ESC [?2004h, then an ANSI paste after that request.
  EXPECT_EQ(paste(), "x");
  s.CurrentEntry.TerminalType = kTerminalVt;
  EXPECT_EQ(paste(), "x");
  const std::string_view ask = "\x1b[?2004h";
  // Fed in as received bytes, the way the remote's request would arrive.
  handle_received_characters(s, {reinterpret_cast<const uint8_t*>(ask.data()), ask.size()});
  EXPECT_EQ(paste(), "\x1b[200~x\x1b[201~");
  s.CurrentEntry.TerminalType = kTerminalAnsi;
  // The remote's request does not carry over once the terminal type is no longer VT.
  EXPECT_EQ(paste(), "x");
  EXPECT_EQ(h.screen_text().find("Zorvik Commands"), std::string::npos);
}

// Control bytes pass through untranslated. Enter goes out as CR alone.
TEST_F(Commands, CtrlCAndEnterGoToTheLineUnchanged) {
  send_typed_character(s, 3);
  send_typed_character(s, 13);
  EXPECT_EQ(sent(), "\x03\r");
}

// Types 300 letters cycling a..z. Only the last 248 are kept, i.e. typed.substr(52).
TEST_F(Commands, TypedTextKeepsTheLast248Characters) {
  std::string typed;
  for (int i = 0; i < 300; ++i) {
    char c = static_cast<char>('a' + i % 26);
    typed += c;
    send_typed_character(s, static_cast<uint8_t>(c));
  }
  EXPECT_EQ(s.TypedText, typed.substr(300 - 248));
}

// With the port closed, nothing reaches the line, but the echo and TypedText still happen.
TEST_F(Commands, WithoutAnOpenPortTypingIsEchoedAndKeptButNotSent) {
  s.driver.close_port();
  s.LocalEchoOn = true;
  send_typed_character(s, 'x');
  EXPECT_EQ(h.line.sent_text(), "");
  EXPECT_EQ(h.row(1).substr(0, 1), "x");
  EXPECT_EQ(s.TypedText, "x");
}

// Echo starts off, so the first Alt-E turns it on. The second message must appear later in the
// harness history than the first.
TEST_F(Commands, AltETogglesEchoTwiceWithBothMessages) {
  run_command(s, scan::AltE);
  EXPECT_TRUE(s.LocalEchoOn);
  run_command(s, scan::AltE);
  EXPECT_FALSE(s.LocalEchoOn);
  int on = h.first_seen("Local Echo On"), off = h.first_seen("Local Echo Off");
  ASSERT_GE(on, 0);
  EXPECT_GT(off, on);
}

// Esc queued at 100 ms answers the exit prompt No. The Enter queued for the second run takes the
// default Yes.
TEST_F(Commands, AltXTakesYesByDefaultAndEscMeansNo) {
  h.machine.keyboard.press(testing::key::Esc, 100);
  run_command(s, scan::AltX);
  EXPECT_FALSE(s.QuitRequested);
  EXPECT_TRUE(h.saw("Exit from Zorvik?"));
  h.machine.keyboard.press(testing::key::Enter, 100);
  run_command(s, scan::AltX);
  EXPECT_TRUE(s.QuitRequested);
}

// F2 and F3 end their text with CR; F4 sends its text with no CR.
TEST_F(Commands, SignOnKeysSendTheEntryTextsWithMarksPaced) {
  run_command(s, scan::F2);
  EXPECT_EQ(h.line.sent_text(), "Your Name\r");
  // 2,400 baud: 17 ms after each character.
  EXPECT_EQ(h.line.sent[1].at_ms - h.line.sent[0].at_ms, 17);
  h.line.clear_sent();
  run_command(s, scan::F3);
  EXPECT_EQ(h.line.sent_text(), "LogonWord\r");
  h.line.clear_sent();
  run_command(s, scan::F4);
  EXPECT_EQ(h.line.sent_text(), "Witty quote goes here...................");
}

// on_wait samples the break flag each time the clock waits, which proves the break was raised
// during the command. It is cleared afterwards, and the command took 2500 ms in all.
TEST_F(Commands, BreakLastsAsLongAsItsStatusBox) {
  h.line.no_modem_lines = false;
  bool break_seen_on = false;
  h.machine.clock.on_wait = [&] { break_seen_on |= h.line.brk; };
  int64_t before = h.machine.clock.now_ms();
  run_command(s, scan::AltB);
  EXPECT_TRUE(break_seen_on);
  EXPECT_FALSE(h.line.brk);
  EXPECT_EQ(h.machine.clock.now_ms() - before, 2500);
}

// What each command key is seen to do. Every row of the table must be here, and
// every key here in the table, each doing its own command and no other's.
struct KeyCase {
  uint8_t code;
  const char* name;
  // Predicate run after the command; it returns true when the command's visible effect is present.
  std::function<bool(SessionHarness&)> did;
  // Keys typed in place of the default Esc, for commands that Esc does not close.
  const char* keys = nullptr;  // what backs out of it, when Esc does not
};

// Same as the fixture's sent(), for a harness made inside a test.
std::string sent_now(SessionHarness& h) {
  h.session.driver.service();
  return h.line.sent_text();
}

// Expected effects per key. Alt-C leaves 24 empty rows. Alt-V turns the status line off. The
// cursor and editing keys send ANSI sequences, with Del as 0x7F. Alt-Z, Alt-T and Alt-G open the
// same windows as F1, PgUp and PgDn.
const KeyCase kKeyCases[] = {
    {scan::F2, "F2", [](SessionHarness& h) { return sent_now(h) == "Your Name\r"; }},
    {scan::F3, "F3", [](SessionHarness& h) { return sent_now(h) == "LogonWord\r"; }},
    {scan::F4, "F4",
     [](SessionHarness& h) { return sent_now(h) == "Witty quote goes here..................."; }},
    {scan::AltB, "Alt-B", [](SessionHarness& h) { return h.saw("Sending BREAK Signal"); }},
    {scan::AltC, "Alt-C",
     [](SessionHarness& h) { return h.screen_text() == std::string(24, '\n'); }},
    {scan::AltD, "Alt-D", [](SessionHarness& h) { return h.saw("Dial Screen"); }},
    {scan::AltE, "Alt-E",
     [](SessionHarness& h) { return h.session.LocalEchoOn && h.saw("Local Echo On"); }},
    {scan::AltH, "Alt-H", [](SessionHarness& h) { return h.saw("Hang Up Modem?"); }},
    {scan::AltI, "Alt-I",
     [](SessionHarness& h) { return h.saw("Send...") && h.saw("Attention String"); }},
    {scan::AltM, "Alt-M", [](SessionHarness& h) { return h.saw("Manual Dial"); }},
    {scan::AltP, "Alt-P", [](SessionHarness& h) { return h.saw("Change Port Paramenters"); }},
    {scan::AltU, "Alt-U", [](SessionHarness& h) { return h.saw("Update Configuration"); }},
    {scan::AltQ, "Alt-Q", [](SessionHarness& h) { return h.saw("ReDial Queue is Empty"); }},
    {scan::AltX, "Alt-X", [](SessionHarness& h) { return h.saw("Exit from Zorvik?"); }},
    {scan::AltK, "Alt-K", [](SessionHarness& h) { return h.saw("Scroll Back Buffer"); }},
    {scan::AltS, "Alt-S",
     [](SessionHarness& h) { return h.saw("Enter [Drive:][Path\\]Filename"); }},
    {scan::AltW, "Alt-W", [](SessionHarness& h) { return h.saw("Sent screen to file"); }},
    {scan::AltO, "Alt-O",
     [](SessionHarness& h) {
       // The shell's banner is looked for in the child's text, not on screen; "exit\r" is then
       // typed to leave the shell.
       return h.machine.children.text.find("type EXIT to return to Zorvik...") != std::string::npos;
     },
     "exit\r"},
    {scan::AltR, "Alt-R", [](SessionHarness& h) { return h.saw("Run External Program"); }},
    {scan::F1, "F1", [](SessionHarness& h) { return h.saw("Zorvik Commands"); }},
    {scan::AltA, "Alt-A", [](SessionHarness& h) { return h.saw("Chat Mode, Hit Esc to Exit"); }},
    {scan::AltL, "Alt-L", [](SessionHarness& h) { return h.saw("Present Line Status"); }},
    {scan::PgUp, "PgUp", [](SessionHarness& h) { return h.saw("Up Load"); }},
    {scan::PgDn, "PgDn", [](SessionHarness& h) { return h.saw("Down Load"); }},
    {scan::AltZ, "Alt-Z", [](SessionHarness& h) { return h.saw("Zorvik Commands"); }},
    {scan::AltT, "Alt-T", [](SessionHarness& h) { return h.saw("Up Load"); }},
    {scan::AltG, "Alt-G", [](SessionHarness& h) { return h.saw("Down Load"); }},
    {scan::AltV, "Alt-V", [](SessionHarness& h) { return h.session.config.StatusLineShown == 0; }},
    {scan::Up, "Up", [](SessionHarness& h) { return sent_now(h) == "\x1b[A"; }},
    {scan::Down, "Down", [](SessionHarness& h) { return sent_now(h) == "\x1b[B"; }},
    {scan::Right, "Right", [](SessionHarness& h) { return sent_now(h) == "\x1b[C"; }},
    {scan::Left, "Left", [](SessionHarness& h) { return sent_now(h) == "\x1b[D"; }},
    {scan::Home, "Home", [](SessionHarness& h) { return sent_now(h) == "\x1b[H"; }},
    {scan::End, "End", [](SessionHarness& h) { return sent_now(h) == "\x1b[K"; }},
    {scan::Ins, "Ins", [](SessionHarness& h) { return sent_now(h) == "\x1b[@"; }},
    {scan::Del, "Del", [](SessionHarness& h) { return sent_now(h) == "\x7f"; }},
};

// For each command_keys() row, finds its case (the last matching case wins) and runs it on its own
// new harness, so no command's leftovers affect the next.
TEST(CommandKeys, EveryKeyRunsItsOwnCommand) {
  for (const CommandKey& key : command_keys()) {
    const KeyCase* c = nullptr;
    for (const KeyCase& k : kKeyCases)
      if (k.code == key.code) c = &k;
    if (!c) {
      ADD_FAILURE() << "scan code " << int(key.code) << " has a row but no case here";
      continue;
    }
    SessionHarness h;
    h.prepare_terminal();
    // Gives Alt-C visible text to clear.
    h.machine.platform.console.write("text from before");
    if (c->keys)
      h.machine.keyboard.type(c->keys, 100);
    else
      h.machine.keyboard.press(27, 100);  // backs out of whatever the command opens
    run_command(h.session, key.code);
    EXPECT_TRUE(c->did(h)) << c->name << " did not run its command";
  }
  // Reverse check: each case's code must appear in exactly one row. This catches duplicate rows
  // and cases whose key has no row.
  for (const KeyCase& k : kKeyCases) {
    int rows = 0;
    for (const CommandKey& key : command_keys()) rows += key.code == k.code;
    EXPECT_EQ(rows, 1) << k.name;
  }
}

// Each key runs first in TTY mode, then in ANSI mode. The expected text holds one sequence per
// key, so TTY mode sent nothing. None of these keys adds to TypedText.
TEST_F(Commands, CursorAndEditingKeysSendNothingInTtyModeAndAreNotTypedText) {
  for (uint8_t code : {scan::Up, scan::Down, scan::Right, scan::Left, scan::Home, scan::End,
                       scan::Ins, scan::Del}) {
    s.CurrentEntry.TerminalType = kTerminalTty;
    run_command(s, code);
    s.CurrentEntry.TerminalType = kTerminalAnsi;
    run_command(s, code);
  }
  s.driver.service();
  EXPECT_EQ(h.line.sent_text(), "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K\x1b[@\x7f");
  EXPECT_EQ(s.TypedText, "");
}

// F10 has no command: it only resets the text attribute to 0x07 and the cursor to normal, and
// sends nothing.
TEST_F(Commands, UnassignedKeysOnlyResetAttributeAndCursor) {
  s.platform.console.text_attr = 0x4F;
  s.platform.screen.cursor_shape = CursorShape::Hidden;
  run_command(s, scan::F10);
  EXPECT_EQ(s.platform.console.text_attr, 0x07);
  EXPECT_EQ(s.platform.screen.cursor_shape, CursorShape::Normal);
  EXPECT_EQ(h.line.sent_text(), "");
}

}  // namespace
}  // namespace zorvik
