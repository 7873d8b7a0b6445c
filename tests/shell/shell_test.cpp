// The command prompt, its template line editor, the external programs menu and
// external protocols, on the simulated platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/text.h"

namespace zorvik {
namespace {

using testing::ext;
using Step = CommandLineEditor::Step;

// ---- the template line editor -------------------------------------------------------

// Runs keys (ordinary bytes, extended keys as 0 and the scan code) through the editor.
CommandLineEditor edit(std::string_view templ, std::string_view keys,
                       std::vector<Step>* steps = nullptr) {
  // A NUL starts an extended key only when a scan code follows it; a NUL at the very end is passed
  // as the ordinary byte 0.
  CommandLineEditor ed(templ);
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool extended = keys[i] == '\0' && i + 1 < keys.size();
    const Step s = ed.key(static_cast<uint8_t>(extended ? keys[++i] : keys[i]), extended);
    if (steps) steps->push_back(s);
  }
  return ed;
}

TEST(CommandLineEditor, TemplateKeysTable) {
  const std::string F1 = ext(scan::F1), F3 = ext(scan::F3), Left = ext(scan::Left),
                    Right = ext(scan::Right), Ins = ext(scan::Ins), Del = ext(scan::Del);
  struct Case {
    const char* what;
    std::string templ, keys, line;
  };
  const Case cases[] = {
      {"F3 brings the whole template back", "dir", F3, "dir"},
      {"F1 one character at a time", "dir", F1 + F1, "di"},
      {"Right is F1", "dir", Right, "d"},
      {"F1 past the template's end adds nothing", "ab", F1 + F1 + F1, "ab"},
      {"typing moves the template along", "dir", "x" + F3, "xir"},
      {"in insert mode typing leaves the template where it is", "dir", Ins + "x" + F3, "xdir"},
      {"Ins again: typing moves it again", "dir", Ins + Ins + "x" + F3, "xir"},
      {"Del skips a template character", "dir", Del + F3, "ir"},
      {"Del twice", "dir", Del + Del + F1, "r"},
      {"Backspace takes the template position back", "abcd", "xy\b" + F3, "xbcd"},
      {"Left is Backspace", "abcd", "xy" + Left + F3, "xbcd"},
      {"Backspace on an empty line does nothing", "ab", "\b\b" + F1, "a"},
      {"F3 after part of it was taken", "copy a b", F1 + F1 + F1 + F1 + F3, "copy a b"},
      {"an empty template", "", F1 + F3 + "ls", "ls"},
      {"other extended keys do nothing", "ab", ext(scan::Home) + ext(scan::F2) + "x", "x"},
      {"control characters are typed", "", "a\tb", "a\tb"},
      {"Ctrl-C clears the line", "dir", "abc\x03" + F3, "dir"},
      {"Esc clears the line", "dir", "abc\x1b" "x", "x"},
      {"Ctrl-U clears what was typed", "", "ab\x15" "c", "c"},
      {"Ctrl-U takes the template back as Backspaces", "wxyz", "ab\x15" + F3, "wxyz"},
  };
  // Each case starts a fresh editor from its template. After any keys the line still ends with the
  // editor's own space, and c equals the whole line's length.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandLineEditor ed = edit(c.templ, c.keys);
    EXPECT_EQ(ed.result(), c.line);
    EXPECT_EQ(ed.line.back(), ' ');  // the editor's own space stays
    EXPECT_EQ(ed.c, ed.line.size());
  }
}


TEST(CommandLineEditor, UpAndDownStepThroughTheHistory) {
  const std::string Up = ext(scan::Up), Down = ext(scan::Down);
  // Oldest first, so Up starts from the last entry.
  const CommandHistory history = {"make", "ls -l", "git status"};
  struct Case {
    const char* what;
    std::string keys, line;
    int beeps;
  };
  const Case cases[] = {
      {"Up: the newest", Up, "git status", 0},
      {"Up twice", Up + Up, "ls -l", 0},
      {"Up past the oldest beeps and stays", Up + Up + Up + Up, "make", 1},
      {"Down from the newest gives back what was typed", "gi" + Up + Down, "gi", 0},
      {"Down with nothing recalled beeps", Down, "", 1},
      {"a recalled line can be edited", Up + Up + "\b\bh", "ls h", 0},
      {"Esc after recalling clears", Up + "\x1b", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandLineEditor ed("", &history);
    int beeps = 0;
    // Unlike edit(), a NUL is always taken as the start of an extended key, so every case string
    // pairs it with a scan code.
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const bool extended = c.keys[i] == '\0';
      if (ed.key(static_cast<uint8_t>(extended ? c.keys[++i] : c.keys[i]), extended) == Step::Beep)
        ++beeps;
    }
    EXPECT_EQ(ed.result(), c.line);
    EXPECT_EQ(ed.c, ed.line.size());
    EXPECT_EQ(beeps, c.beeps);
  }
  CommandLineEditor alone("");  // no history at all
  // With no history given, Up has nothing to recall and beeps.
  EXPECT_EQ(alone.key(scan::Up, true), Step::Beep);
}

TEST(CommandLineEditor, EnterEndsAndInsTogglesInsertMode) {
  std::vector<Step> steps;
  CommandLineEditor ed = edit("", std::string("ab") + ext(scan::Ins) + "\r", &steps);
  // Ins after the typing leaves insert mode on without changing the line, and Enter ends with
  // Done; the CR is not in the result.
  EXPECT_TRUE(ed.insert);
  EXPECT_EQ(steps.back(), Step::Done);
  EXPECT_EQ(ed.result(), "ab");
}

TEST(CommandLineEditor, TypingStopsAt128ButTheTemplateStillAdds) {
  const std::string full(128, 'a');
  std::vector<Step> steps;
  // Outside insert mode each of the 128 typed characters moves the template position on, so the
  // 129th key, b, beeps.
  CommandLineEditor ed = edit("xyz", full + "b", &steps);
  EXPECT_EQ(steps.back(), Step::Beep);
  EXPECT_EQ(ed.result(), full);
  // The 128 typed characters moved the template past its end: F1 adds nothing.
  ed.key(scan::F1, true);
  EXPECT_EQ(ed.result(), full);

  // Ins is built by hand as NUL plus the scan code. In insert mode the template stays at its start
  // while the 128 characters are typed.
  ed = edit("xyz", std::string(1, '\0') + static_cast<char>(scan::Ins) + full);
  ASSERT_EQ(ed.result().size(), 128u);
  EXPECT_EQ(ed.key('b', false), Step::Beep);
  ed.key(scan::F1, true);
  // The template is not held to 128: F1 adds x as the 129th character, and F3 then brings yz, 131
  // in all.
  EXPECT_EQ(ed.result(), full + "x");
  ed.key(scan::F3, true);
  EXPECT_EQ(ed.result(), full + "xyz");
  EXPECT_EQ(ed.key('b', false), Step::Beep);
  ed.key(8, false);
  EXPECT_EQ(ed.key('b', false), Step::Beep);  // 130 characters: still too many
}

TEST(ExitCommand, Table) {
  // Case is ignored and surrounding spaces are allowed. A tab, a second word, or EXIT inside other
  // letters ends nothing.
  const std::pair<const char*, bool> cases[] = {
      {"EXIT", true}, {"exit", true},   {"  eXiT  ", true}, {"EXIT X", false}, {"exits", false},
      {"", false},    {"xexit", false}, {"E XIT", false},   {"exit\t", false}, {"ex it", false},
  };
  for (const auto& [line, ends] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(is_exit_command(line), ends);
  }
}

// ---- external protocol command lines ------------------------------------------------

TEST(ExternalProtocolCommand, FileNamesAreOneQuotedArgument) {
  // Program, port, baud and file name come in that order. The name is wrapped in single quotes,
  // and its own quote is written as quote, backslash, quote, quote, so $HOME, ; and * reach the
  // program as plain text.
  EXPECT_EQ(external_protocol_command("zsend.sh", 2, 2400, "/up/my file's $HOME;*.txt"),
            "zsend.sh 2 2400 '/up/my file'\\''s $HOME;*.txt'");
  EXPECT_EQ(external_protocol_command("r", 1, 115200, ""), "r 1 115200 ''");
  const std::string long_names(100, 'x');
  // A 100-character name is cut to 79.
  EXPECT_EQ(external_protocol_command("r", 4, 300, long_names),
            "r 4 300 '" + std::string(79, 'x') + "'");
}

// ---- the command prompt and the menu on the simulated machine --------------------------

struct ShellTest : ::testing::Test {
  sim::SimMachine m;
  sim::LoopbackSerial line{m.clock};
  Toolkit ui{m.platform};
  SerialDriver driver{m.platform};
  testing::ScreenRecorder seen{m};
  // The loopback line is attached as port 2, the port open_line opens.
  ShellTest() { m.ports.attach(2, &line); }

  void open_line() {
    PortParams p;
    p.Port = 2;
    p.BaudIndex = 3;
    line.set_carrier(true);
    ASSERT_EQ(driver.open_port(p), 0);
  }
  // Drains the driver's receive ring byte by byte.
  std::string ring() {
    std::string out;
    while (driver.receive_waiting()) out += static_cast<char>(get_byte(driver.ReceiveBuffer));
    return out;
  }
  void paint() {
    // Each cell gets a letter from its row and column, so a screen that comes back with rows or
    // columns shifted would not match.
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c)
        m.platform.screen.at(c, r) = Cell{static_cast<uint8_t>('a' + (r + c) % 26), 0x17};
  }
  CommandHistory history;
  // The command line of every child started so far, in start order.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& s : m.children.started) out.push_back(s.command);
    return out;
  }
};

TEST_F(ShellTest, PromptRunsLinesRecallsWithF3ChangesDirectoryAndRestoresIt) {
  paint();
  const Screen before = m.platform.screen;
  m.keyboard.type("ls -l\r", 10);
  // F3 recalls the line before, so ls -l runs a second time.
  m.keyboard.type(ext(scan::F3) + "\r", 10);
  // The prompt handles cd itself: no child starts for it, and pwd's child then starts in /tmp.
  m.keyboard.type("cd /tmp\r", 10);
  m.keyboard.type("pwd\r", 10);
  // A cd to a missing directory prints Invalid directory and starts nothing, which is why only
  // three commands ran.
  m.keyboard.type("cd /nowhere\r", 10);
  // Spaces around EXIT still end the prompt.
  m.keyboard.type(" Exit \r", 10);
  dos_shell(ui, "Zorvik", history);

  EXPECT_EQ(commands(), (std::vector<std::string>{"ls -l", "ls -l", "pwd"}));
  const auto& started = m.children.started;
  for (const auto& s : started) {
    EXPECT_TRUE(s.display_suspended);
    EXPECT_FALSE(s.text_mode);  // the child gets the terminal in its own mode
    EXPECT_FALSE(s.line_given);
  }
  EXPECT_EQ(started[2].directory, "/tmp");  // cd changed our own directory
  EXPECT_EQ(m.children.cwd, "/home/user");  // and leaving put it back
  const std::string& text = m.children.text;
  EXPECT_NE(text.find("Enter DOS command or type EXIT to return to Zorvik...\r\n\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("/home/user>ls -l"), std::string::npos);
  EXPECT_NE(text.find("/tmp>pwd"), std::string::npos);
  EXPECT_NE(text.find("Invalid directory"), std::string::npos);
  // Back: full-screen drawing, and the screen exactly as it was.
  EXPECT_FALSE(m.display.suspended);
  EXPECT_FALSE(m.children.text_on);
  // Both the program's screen and the last frame the display drew match the painted screen.
  EXPECT_EQ(m.platform.screen.to_text(), before.to_text());
  EXPECT_EQ(m.display.last.to_text(), before.to_text());
}

TEST_F(ShellTest, TheHistoryOutlivesThePromptAndKeepsNoExitNorRepeats) {
  const std::string Up = ext(scan::Up);
  m.keyboard.type("ls\r", 10);
  m.keyboard.type("ls\r", 10);
  // A blank line still runs as typed but is not kept in the history. Neither is a repeat of the
  // newest entry, nor the exit line.
  m.keyboard.type("   \r", 10);
  m.keyboard.type("pwd\r", 10);
  m.keyboard.type("exit\r", 10);
  dos_shell(ui, "Zorvik", history);
  EXPECT_EQ(history, (CommandHistory{"ls", "pwd"}));
  // Another visit: Up brings back the last command of the earlier one, and a
  // Ctrl-C'd line runs nothing.
  m.keyboard.type("rm -rf x\x03", 10);
  // The history holds ls then pwd, so Up gives pwd and a second Up gives ls. ls is kept again
  // because the newest entry is pwd.
  m.keyboard.type(Up + Up + "\r", 10);
  m.keyboard.type("exit\r", 10);
  dos_shell(ui, "Zorvik", history);
  EXPECT_EQ(commands(), (std::vector<std::string>{"ls", "ls", "   ", "pwd", "ls"}));
  EXPECT_EQ(history, (CommandHistory{"ls", "pwd", "ls"}));
  EXPECT_EQ(m.children.text.find("rm -rf x?"), std::string::npos);
}

TEST_F(ShellTest, ShellLinesThatOnlyLookLikeCdGoToTheInterpreter) {
  m.keyboard.type("cd /tmp && ls\rcdrom\rcd a b\rexit\r", 10);
  dos_shell(ui, "Zorvik", history);
  // Only cd with a single argument is taken by the prompt. The rest are run by the interpreter,
  // and the directory stays put.
  EXPECT_EQ(commands(), (std::vector<std::string>{"cd /tmp && ls", "cdrom", "cd a b"}));
  EXPECT_EQ(m.children.cwd, "/home/user");
}

TEST_F(ShellTest, EmptyLineAndExitFollowedByMoreGoToTheInterpreter) {
  m.keyboard.type("\rEXIT X\rexit\r", 10);
  dos_shell(ui, "Zorvik", history);
  // An empty line runs as an empty command, and EXIT with more after it is no exit.
  EXPECT_EQ(commands(), (std::vector<std::string>{"", "EXIT X"}));
}

TEST_F(ShellTest, AStartFailureIsSaidAtOnceAndAgainAfterLeaving) {
  m.children.start_code = 2;
  m.keyboard.type("ls\r", 10);
  m.keyboard.type("exit\r", 10);
  dos_shell(ui, "Zorvik", history);
  EXPECT_NE(m.children.text.find("\r\nBad Command or Filename\r\n"), std::string::npos);
  // Said again on the terminal screen after the prompt has gone.
  EXPECT_NE(m.platform.screen.to_text().find("Bad Command or Filename"), std::string::npos);
}

TEST_F(ShellTest, ALongLineWrapsAndIsRedrawnFromItsFirstRow) {
  m.children.width = 20;
  m.keyboard.type(std::string(30, 'a') + "\rexit\r", 10);
  dos_shell(ui, "Zorvik", history);
  // The prompt "/home/user>" is 11 wide; with 30 characters and the editor's space
  // the line reaches row 3 of the prompt, so redrawing climbs back two rows.
  EXPECT_NE(m.children.text.find("\x1b[2A\r\x1b[J/home/user>"), std::string::npos);
  // One child, running the 30 characters without the editor's space.
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0], std::string(30, 'a'));
}

TEST_F(ShellTest, TheLineIsReadIntoTheRingWhileAChildRuns) {
  open_line();
  m.children.duration_ms = 10'000;
  // The ring holds 1,024 bytes: all of them arrive, in order, none lost.
  std::string sent;
  for (int i = 0; i < 1024; ++i) sent += static_cast<char>('A' + i % 26);
  // Both deliveries fall inside the 10 s the child runs: 500 bytes at 1 s and the other 524 at 4
  // s.
  line.deliver(sent.substr(0, 500), 1000);
  line.deliver(sent.substr(500), 4000);
  const int64_t start = m.clock.now_ms();
  EXPECT_EQ(run_child(ui, "sleep 10"), 0);
  // run_child returns after exactly the child's simulated run time, having read the line into the
  // ring meanwhile.
  EXPECT_EQ(m.clock.now_ms(), start + 10'000);
  EXPECT_EQ(ring(), sent);
}

TEST_F(ShellTest, AnExternalProtocolsLineIsNotReadWhileItRuns) {
  open_line();
  m.children.duration_ms = 5000;
  line.deliver("for the child", 1000);
  // Counted after the delivery is queued; an unchanged count shows the driver left the line alone
  // while the child had it.
  const int reads = line.reads;
  ExternalProtocol x;
  x.DownloadBatch.set("zrecv.sh");
  // Download batch, port 2, 2400 baud, the directory /dl/ and no tune; the directory is quoted
  // like a file name.
  EXPECT_TRUE(run_external_protocol(ui, driver.device(), x, true, 2, 2400, "/dl/", false));
  EXPECT_EQ(line.reads, reads);
  ASSERT_EQ(m.children.started.size(), 1u);
  EXPECT_EQ(m.children.started[0].command, "zrecv.sh 2 2400 '/dl/'");
  EXPECT_TRUE(m.children.started[0].line_given);
}

TEST_F(ShellTest, ExternalProtocolTuneAndPromptFollowHowItEnded) {
  open_line();
  ExternalProtocol x;
  x.UploadBatch.set("zsend.sh");
  struct Case {
    const char* what;
    int start_code, status;
    bool pause_always, noise;
    bool ok, prompt;
  };
  // A prompt follows any failure (a start failure, a non-zero status or a signal), and follows a
  // success only when pause_always asks for it.
  const Case cases[] = {
      {"ended well", 0, 0, false, true, true, false},
      {"ended well, a key asked for", 0, 0, true, true, true, true},
      {"a failed batch", 0, 1, false, true, false, true},
      {"killed", 0, 128 + 9, false, true, false, true},
      {"not started", 2, 0, false, true, false, true},
      {"quiet", 0, 1, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.children.start_code = c.start_code;
    m.children.exit_status = c.status;
    m.children.text.clear();
    const int bells = m.display.bells;
    // A key is queued only where a prompt is expected, and pending() falling to 0 shows the prompt
    // took it; where no prompt comes, nothing is left unread.
    if (c.prompt) m.keyboard.type("q", 10);
    EXPECT_EQ(run_external_protocol(ui, driver.device(), x, false, 2, 2400, "a b", c.noise,
                                    c.pause_always),
              c.ok);
    EXPECT_EQ(m.display.bells - bells, c.noise ? 1 : 0);  // success or failure tune
    const std::string prompt = after_child_prompt(c.start_code, c.status);
    EXPECT_EQ(m.children.text.find(prompt) != std::string::npos, c.prompt) << m.children.text;
    EXPECT_EQ(m.keyboard.pending(), 0u) << "the key answered the prompt";
    EXPECT_FALSE(m.display.suspended);
    EXPECT_FALSE(m.children.text_on);
    EXPECT_EQ(window_depth(ui), 0);
  }
  EXPECT_EQ(m.children.started.back().command, "zsend.sh 2 2400 'a b'");
}

TEST_F(ShellTest, TheAfterChildPrompts) {
  struct Case {
    int code, status;
    const char* text;
  };
  // A status of 128 plus n is reported as signal n, and any other non-zero status as an exit
  // status. Start code 2 and other start codes each have their own wording.
  for (const Case& c : {
           Case{0, 0, "Press any key to return to Zorvik"},
           Case{0, 127, "Exit status 127. Press any key to return to Zorvik"},
           Case{0, 128 + 15, "Ended by signal 15. Press any key to return to Zorvik"},
           Case{2, 0, "Bad Command or Filename. Press any key to return to Zorvik"},
           Case{5, 0, "The program could not be started. Press any key to return to Zorvik"},
       })
    EXPECT_EQ(after_child_prompt(c.code, c.status), c.text);
}

TEST_F(ShellTest, AnExternalProtocolWithoutAnOpenPortSaysSoAndRunsNothing) {
  ExternalProtocol x;
  x.UploadBatch.set("zsend.sh");
  // A null device: kNoPortForProtocol is shown, nothing starts, and every window is closed again.
  EXPECT_FALSE(run_external_protocol(ui, nullptr, x, false, 2, 2400, "a", true));
  EXPECT_TRUE(m.children.started.empty());
  EXPECT_TRUE(seen.ever_shown(kNoPortForProtocol));
  EXPECT_EQ(window_depth(ui), 0);
}

TEST_F(ShellTest, ProgramsMenuRunsTheChosenLineAsStored) {
  ConfigRecord config;
  // Padded to 40 characters, and the menu runs the entry with that padding.
  config.ProgramPath[0].set_padded("vi notes");
  config.ProgramPath[2].set_padded("mc");
  paint();
  const Screen before = m.platform.screen;
  // The moves end on the entry at index 2, whose title reads 2: mc.
  m.keyboard.type(ext(scan::Down) + ext(scan::Down) + ext(scan::Up) + ext(scan::Up) +
                      ext(scan::Up) + ext(scan::Up) + "\r",
                  10);
  external_programs_menu(ui, config);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0], config.ProgramPath[2].str());  // trailing spaces included
  EXPECT_EQ(commands()[0].size(), 40u);
  EXPECT_TRUE(m.children.started[0].display_suspended);
  EXPECT_TRUE(seen.ever_shown("Back from DOS"));
  EXPECT_TRUE(seen.ever_shown("Run External Program - 2: mc"));
  EXPECT_EQ(m.platform.screen.to_text(), before.to_text());
  // The cursor shape is back to Normal after the child.
  EXPECT_EQ(m.platform.screen.cursor_shape, CursorShape::Normal);
}

TEST_F(ShellTest, ProgramsMenuEscRunsNothingAndAFailureWaitsBelowTheOutput) {
  ConfigRecord config;
  // Esc leaves the menu without starting anything.
  m.keyboard.type("\x1b", 10);
  external_programs_menu(ui, config);
  EXPECT_TRUE(m.children.started.empty());
  EXPECT_EQ(window_depth(ui), 0);

  struct Case {
    int start_code, status;
    bool return_at_once;
    bool prompt, back;
  };
  // Start failure 8 and exit status 127 both prompt even with return-at-once set. A success goes
  // straight to Back from DOS, or prompts first when ReturnAfterPrograms is off.
  for (const Case& c : {Case{8, 0, true, true, false}, Case{0, 127, true, true, false},
                        Case{0, 0, true, false, true}, Case{0, 0, false, true, true}}) {
    SCOPED_TRACE(std::to_string(c.start_code) + " " + std::to_string(c.status));
    m.children.start_code = c.start_code;
    m.children.exit_status = c.status;
    m.children.duration_ms = 1000;
    m.children.text.clear();
    config.ReturnAfterPrograms = c.return_at_once;
    seen.clear();
    m.keyboard.type("\r", 10);
    if (c.prompt) {
      // Typed while the child ran and left over: not the prompt's answer.
      if (c.start_code == 0) m.keyboard.type("left over", 500);
      // F10 answers the prompt. The elapsed time checked below shows the prompt waited for it
      // rather than taking the left-over keys, and pending() shows those were not left behind.
      m.keyboard.type(ext(scan::F10), 5000);
    }
    const int64_t start = m.clock.now_ms();
    external_programs_menu(ui, config);
    EXPECT_EQ(m.children.text.find(after_child_prompt(c.start_code, c.status)) !=
                  std::string::npos,
              c.prompt)
        << m.children.text;
    if (c.prompt) {
      EXPECT_GE(m.clock.now_ms() - start, 5010);
    }
    EXPECT_EQ(seen.ever_shown("Back from DOS"), c.back);
    EXPECT_EQ(m.keyboard.pending(), 0u);
    EXPECT_EQ(window_depth(ui), 0);
    EXPECT_FALSE(m.display.suspended);
  }
}

TEST_F(ShellTest, TheFactoryEditorIsTheUsersOwn) {
  struct Case {
    const char* visual;
    const char* editor;
    const char* stored;  // ProgramPath[1], padded
    const char* runs;
  };
  // A stored / in the first slot means the user's editor: VISUAL if set, else EDITOR, else vi.
  // Anything else stored runs as it is.
  for (const Case& c : {Case{"", "", "/", "vi"}, Case{"", "nano", "/", "nano"},
                        Case{"emacs -nw", "nano", "/", "emacs -nw"},
                        Case{"emacs", "", "/usr/bin/joe", "/usr/bin/joe"}}) {
    SCOPED_TRACE(c.runs);
    m.children.environment = {{"VISUAL", c.visual}, {"EDITOR", c.editor}};
    ConfigRecord config;
    config.ProgramPath[0].set_padded(c.stored);
    // program_line numbers slots from 1, so slot 1 reads ProgramPath[0].
    EXPECT_EQ(trim_right(program_line(ui, config, 1)), c.runs);
    seen.clear();
    // Enter on the menu runs the first slot, titled Run Editor with its command.
    m.keyboard.type("\r", 10);
    external_programs_menu(ui, config);
    EXPECT_EQ(trim_right(commands().back()), c.runs);
    EXPECT_TRUE(seen.ever_shown(std::string("Run Editor:               ") + c.runs));
  }
  // The other slots are run as stored, "/" included.
  ConfigRecord config;
  EXPECT_EQ(trim_right(program_line(ui, config, 2)), "/");
}

}  // namespace
}  // namespace zorvik
