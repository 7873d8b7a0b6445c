// Alt-U in terminal mode: the setup menus, and what the session takes from them.
#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

TEST(SetupCommand, AltUOpensTheSetupAndTheNewColoursApplyAfterIt) {
  SessionHarness h;
  h.prepare_terminal();
  Session& s = h.session;
  s.platform.console.write("before");
  const std::string screen_before = h.screen_text();
  // Misc. options, text colour E (Yellow), back, exit.
  for (const std::string& k : {std::string("O"), testing::ext(scan::Down) + "\r", std::string("E"),
                               std::string("\x1b"), std::string("X")})
    h.machine.keyboard.type(k, 1000);

  run_command(s, scan::AltU);
  EXPECT_TRUE(h.saw("Update Configuration"));
  EXPECT_TRUE(h.saw("Misc. Options Setup"));
  EXPECT_EQ(s.config.TextColor, 14);
  EXPECT_EQ(s.platform.console.text_attr, 0x0E) << "text from now on is yellow on black";
  EXPECT_EQ(h.screen_text(), screen_before) << "the terminal screen as it was";
  EXPECT_EQ(window_depth(s.ui), 0);
}

}  // namespace
}  // namespace zorvik
