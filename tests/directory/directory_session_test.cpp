// The directory in a whole run: read at start-up, reached with Alt-D, written
// back at exit only when it changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "directory/phone_list.h"
#include "platform/keyboard.h"
#include "session/program.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;
namespace key = testing::key;

std::string records(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    PhoneEntry e;
    e.Name.set_padded("Board " + std::to_string(i));
    const auto image = encode(e);
    out.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  return out;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

void press_later(SessionHarness& h, std::initializer_list<uint8_t> keys, int64_t first_ms) {
  int64_t after = first_ms;
  for (uint8_t k : keys) {
    h.machine.keyboard.press(k, after);
    after = 1000;
  }
}

TEST(DirectoryInARun, LoadedAtStartAndSavedAtExitWhenChanged) {
  SessionHarness h;
  const auto phone = h.dir.file("ZORVIK.PHN");
  write_file(phone, records(3));
  h.machine.keyboard.press_extended(scan::AltD, 60000);
  press_later(h, {'T', 'Y', key::Esc}, 1000);  // delete the first board
  h.machine.keyboard.press_extended(scan::AltX, 1000);
  h.machine.keyboard.press(key::Enter, 100);
  EXPECT_EQ(run_program(h.session, h.dir.path()), 0);

  EXPECT_TRUE(h.saw("Dial Screen"));
  EXPECT_TRUE(h.saw("Board 3"));
  EXPECT_EQ(read_file(phone), records(3).substr(PhoneEntry::kBytes));
  EXPECT_EQ(read_file(h.dir.file("PHONE.OLD")), records(3));
  EXPECT_EQ(h.session.phones.list.Head, nullptr);  // freed at exit
}

TEST(DirectoryInARun, AnUnchangedDirectoryIsNotWritten) {
  SessionHarness h;
  const auto phone = h.dir.file("ZORVIK.PHN");
  write_file(phone, records(2));
  h.machine.keyboard.press_extended(scan::AltD, 60000);
  press_later(h, {key::Esc}, 1000);
  h.machine.keyboard.press_extended(scan::AltX, 1000);
  h.machine.keyboard.press(key::Enter, 100);
  run_program(h.session, h.dir.path());
  EXPECT_TRUE(h.saw("Board 2"));
  EXPECT_FALSE(h.saw("Updating Phone File"));
  EXPECT_FALSE(std::filesystem::exists(h.dir.file("PHONE.OLD")));
  EXPECT_EQ(read_file(phone), records(2));
}

// An entry edit whose save failed is not lost: the list stays marked changed and
// the exit saves it, once the file can be written again.
TEST(DirectoryInARun, AnEditWhoseSaveFailedIsSavedAtExit) {
  SessionHarness h;
  const auto phone = h.dir.file("ZORVIK.PHN");
  write_file(phone, records(2));
  std::filesystem::permissions(phone, std::filesystem::perms::owner_read);
  // The user sees the refusal and makes the file writable again.
  bool fixed = false;
  h.seen.also = [&] {
    if (!fixed && h.saw("File access denied")) {
      std::filesystem::permissions(
          phone, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      fixed = true;
    }
  };
  h.machine.keyboard.press_extended(scan::AltD, 60000);
  press_later(h, {'E', key::Enter, 25}, 1000);  // the name, emptied with Ctrl-Y
  for (char c : std::string("Renamed")) h.machine.keyboard.press(static_cast<uint8_t>(c), 100);
  press_later(h, {key::Enter, key::Esc, key::Enter, key::Esc}, 1000);  // Esc, Yes; leave
  h.machine.keyboard.press_extended(scan::AltX, 3000);
  h.machine.keyboard.press(key::Enter, 100);
  EXPECT_EQ(run_program(h.session, h.dir.path()), 0);
  EXPECT_TRUE(fixed);
  PhoneEntry renamed;
  renamed.Name.set_padded("Renamed");
  const auto image = encode(renamed);
  EXPECT_EQ(read_file(phone).substr(0, 28),
            std::string(reinterpret_cast<const char*>(image.data()), 28));
  EXPECT_EQ(read_file(phone).substr(PhoneEntry::kBytes), records(2).substr(PhoneEntry::kBytes));
}

}  // namespace
}  // namespace zorvik
