// temporary: dumps screens
#include <fstream>
#include "config/setup_fixture.h"
#include "config/transfer_options.h"
namespace zorvik { namespace {
using namespace testing;
struct Dump : SetupTest {};
// Writes every recorded screen of one pass through the menus to a text file.
TEST_F(Dump, All) {
  // Sets a fixed home directory so the dumped paths are the same on every run.
  set_config_defaults(config, "/home/user/.zorvik/");
  SetupContext s = context();
  // Visits each submenu, leaves it with Esc, then ends with X.
  steps({"M", kEscKey, "P", kEscKey, "O", kEscKey, "O", kDownKey + "\r", kEscKey, kEscKey, "F", "A", kDownKey+kDownKey+"\r", kEscKey, kEscKey, "Z", kEscKey, "E", kEscKey, kEscKey, "X"});
  update_configuration(s);
  std::ofstream o("/tmp/setup/dump.txt");
  // Each shot is written with its frame in ASCII and followed by a separator line.
  for (auto& sh : shown.shots) o << plain_text(sh) << "\n=========\n";
}
}}
