// What a download is stored under, whichever batch protocol brings it: a board
// that pushes a file can neither plant a hidden file (.profile) nor write one of
// the program's own files, even when the user made the program directory the
// download directory. Zorvik's own senders play the board, on one virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "sealink_link.h"
#include "transfer/file_helpers.h"
#include "transfer/sealink.h"
#include "transfer/zmodem.h"

namespace zorvik::transfer_test {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

struct ReceivedNames : ::testing::Test, SealinkPair {
  zorvik::testing::TempDir scratch;
  ReceivedNames() { root = scratch.path(); }
};

using Transfer = bool (*)(TransferContext&, const std::string&);

TEST_F(ReceivedNames, NoBatchReceiverPlantsAHiddenFileOrWritesOneOfTheProgramsOwn) {
  struct Protocol {
    const char* name;
    Transfer send, receive;
  };
  const Protocol protocols[] = {
      {"SEAlink", sealink_send, sealink_receive},
      {"YModem", [](TransferContext& t, const std::string& s) { return ymodem_send(t, s, false); },
       [](TransferContext& t, const std::string& d) { return ymodem_receive(t, d, false); }},
      {"Zmodem", zmodem_send, zmodem_receive},
  };
  struct Pushed {
    std::string name, stored;
  };
  const Pushed pushed[] = {
      {".profile", "profile"},  // no hidden file
      {"..bashrc", "bashrc"},
      {"ZORVIK.MAP", "ZORVIK0.MAP"},    // no map yet: the name is still the program's
      {"zorvik.phn", "zorvik0.phn"},    // letter case aside
      {"PHONE.OLD", "PHONE0.OLD"},      // the phone file's backup, before the first save
      {"session.log", "session0.log"},  // the capture file the configuration names
      {"ZORVIK.CFG", "ZORVIK0.CFG"},    // present: renamed as any existing file is
  };
  for (const Protocol& p : protocols) {
    for (const Pushed& f : pushed) {
      SCOPED_TRACE(std::string(p.name) + " " + f.name);
      connect(38400);
      Side& board = *a;
      Side& user = *b;
      // The user made the program directory the download directory.
      user.t.ProgramDir = user.dir;
      user.config.SessionCapturePath.set_padded(user.dir + "session.log");
      put(user.dir + "ZORVIK.CFG", "configuration");
      const std::string data = "pushed by the board: " + f.name;
      put(board.dir + f.name, data);

      ASSERT_TRUE(run_both([&](TransferContext& t) { return p.send(t, board.dir + f.name); },
                           [&](TransferContext& t) { return p.receive(t, trim_right(user.dir)); }));
      EXPECT_TRUE(user.result);
      EXPECT_EQ(contents(user.dir + f.stored), data);
      EXPECT_EQ(contents(user.dir + "ZORVIK.CFG"), "configuration");
      if (f.name != "ZORVIK.CFG") {
        EXPECT_FALSE(fs::exists(user.dir + f.name));
      }
    }
  }
}

}  // namespace
}  // namespace zorvik::transfer_test
