// Dial strings and the phone map of the built-in modem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "modem/dial_string.h"

namespace zorvik::modem {
namespace {

// Renders a resolved target as one comparable string: "none" for no target, else host:port, plus "
// raw" or " telnet" when that mode is set; an SSH target is prefixed with "ssh " and, when a user
// is given, "user@". For example, Ssh with user "me", host "::1" and port 2222 gives "ssh
// me@::1:2222"; any other mode gives host:port alone.
std::string show(const std::optional<DialTarget>& t) {
  if (!t) return "none";
  std::string s = t->host + ":" + std::to_string(t->port);
  if (t->mode == LineMode::Raw) s += " raw";
  if (t->mode == LineMode::Telnet) s += " telnet";
  if (t->mode == LineMode::Ssh) s = "ssh " + (t->user.empty() ? "" : t->user + "@") + s;
  return s;
}

// The dial prefixes as the program sends them: padded to 25, then the number
// padded to 25, then the suffix.
std::string sent(const std::string& prefix, const std::string& number) {
  // Example: "ATDT*70" and "bbs.example.org" are each padded to 25 characters, and substr(3) drops
  // "ATD", leaving "T*70" plus 18 spaces, then the host plus 10 spaces.
  std::string p = prefix, n = number;
  p.resize(25, ' ');
  n.resize(25, ' ');
  // What follows "AT" and "D" on the modem's command line.
  return (p + n).substr(3);
}

// Uses an empty map, so only literal addresses can resolve. Host names come back in lower case,
// the port defaults to 23, and it may follow a colon or a space. Leading prefixes such as "*70",
// "9," and "W", and a trailing ";", are dropped. Each of the "none" cases must give no target
// rather than a partial one.
TEST(BuiltinModemDialString, HostsAfterEveryDefaultPrefixAndModifier) {
  const std::vector<PhoneMapEntry> no_map;
  struct Case {
    std::string dial;
    const char* target;
  } cases[] = {
      {sent("ATDT*70", "bbs.example.org"), "bbs.example.org:23"},
      {sent("ATDT 9,", "bbs.example.org"), "bbs.example.org:23"},
      {sent("ATDT 1", "bbs.example.org"), "bbs.example.org:23"},
      {sent("ATDT*70", "127.0.0.1:2323"), "127.0.0.1:2323"},
      {sent("ATDT 1", "BBS.Example.ORG:2323"), "bbs.example.org:2323"},
      {"T 127.0.0.1:2323", "127.0.0.1:2323"},
      {"T127.0.0.1:2323", "127.0.0.1:2323"},
      {"Tbbs.example.org", "bbs.example.org:23"},
      {"Pbbs.example.org", "bbs.example.org:23"},
      {"bbs.example.org", "bbs.example.org:23"},
      {" localhost:2323 ", "localhost:2323"},
      {"T*70bbs.example.org", "bbs.example.org:23"},
      {"T9,bbs.example.org", "bbs.example.org:23"},
      {"T9,W,,bbs.example.org:6400", "bbs.example.org:6400"},
      {"T 1 bbs.example.org;", "bbs.example.org:23"},
      {"T bbs.example.org 2323", "bbs.example.org:2323"},
      {"T 127.0.0.1 2323", "127.0.0.1:2323"},
      {"T [::1]:2323", "::1:2323"},
      {"T ::1", "::1:23"},
      {"T bbs-2.example_host.org", "bbs-2.example_host.org:23"},
      // Not addresses: numbers without a map entry, bad ports, bad names.
      {"T5551234", "none"},
      {"T 1 555 1234", "none"},
      {"T 10.1.2", "none"},
      {"T 999.0.0.1", "none"},
      {"T bbs.example.org:0", "none"},
      {"T bbs.example.org:65536", "none"},
      {"T bbs.example.org:23x", "none"},
      {"T bbs..example.org", "none"},
      {"T -bbs.example.org", "none"},
      {"T bbs.example.org:", "none"},
      {"T [::1", "none"},
      {"T [nothost]:23", "none"},
      // A NUL ends what the address library reads, not the address.
      {std::string("T ::\0junk", 9), "none"},
      {std::string("T [::1\0x]:23", 12), "none"},
      {"T bbs/example", "none"},
      {"", "none"},
      {"T", "none"},
      {"T ;", "none"},
      {std::string(300, 'a') + ".org", "none"},
  };
  // One loop covers every case, so the trace puts the dial string into any failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    EXPECT_EQ(show(resolve_dial_string(c.dial, no_map)), c.target);
  }
}

// Lines starting with ";" or "#" are comments, and so is text after ";" or "#" that follows an
// entry. That makes "#31#555" a comment line rather than a number. Punctuation and spaces in map
// numbers are ignored when matching, and a map name such as MYBBS matches without regard to case.
TEST(BuiltinModemDialString, PhoneMapNumbersWithPrefixesAndPunctuation) {
  const auto map = parse_phone_map(
      "; my boards\n"
      "555-1234 = bbs.example.org:2323\n"
      "1 (800) 555-0000 = 127.0.0.1:6400 raw   ; toll free\n"
      "  95551234=other.example.org   \n"
      "# a comment line\n"
      "MYBBS = [::1]:2323 telnet\n"
      "#31#555 = commented.example.org\n"
      "5550000 = plain.example.org # a comment after the entry\n"
      "7 = seven.example.org\n");
  // Six of the nine lines are entries: the two comment lines and the "#31#555" line are not.
  ASSERT_EQ(map.size(), 6u);
  struct Case {
    std::string dial;
    const char* target;
  } cases[] = {
      {"T5551234", "bbs.example.org:2323"},
      {"T555-1234", "bbs.example.org:2323"},
      {sent("ATDT*70", "555-1234"), "bbs.example.org:2323"},
      {sent("ATDT 1", "555-1234"), "bbs.example.org:2323"},
      {"T*705551234", "bbs.example.org:2323"},
      {"T9,W555 1234", "bbs.example.org:2323"},
      // The longest match wins: "9," is part of this number.
      {sent("ATDT 9,", "555-1234"), "other.example.org:23"},
      {"T18005550000", "127.0.0.1:6400 raw"},
      {"T1-800-555-0000", "127.0.0.1:6400 raw"},
      {"T mybbs", "::1:2323 telnet"},
      {"T#31#555", "none"},
      {"T#31#5550000", "plain.example.org:23"},
      {"T*67,5550000", "plain.example.org:23"},
      {"T7", "seven.example.org:23"},
      {"T 1 7", "seven.example.org:23"},
      {"T77", "none"},
      {"T5551235", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    EXPECT_EQ(show(resolve_dial_string(c.dial, map)), c.target);
  }
}

// Each of the first seven lines is rejected: no "=", no number, no target, a target that is not an
// address, a port above 65535, an "ssh" mark on a plain host, or bytes outside ASCII. Only the
// CRLF-ended last line parses.
TEST(BuiltinModemDialString, PhoneMapSkipsLinesThatDoNotParseAndStaysBounded) {
  const auto map = parse_phone_map(
      "no equals sign here\n"
      "= bbs.example.org\n"
      "5551234 =\n"
      "5551234 = not an address\n"
      "5551234 = bbs.example.org:99999\n"
      "5551234 = bbs.example.org ssh\n"
      "\xff\xfe\x01 = \x80\x81\n"
      "5551234 = good.example.org\r\n");
  // Only the CRLF line survives, and its "\r" does not end up in the host.
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].number, "5551234");
  EXPECT_EQ(map[0].target.host, "good.example.org");

  std::string huge;
  for (int i = 0; i < 20000; ++i)
    huge += std::to_string(i) + " = h" + std::to_string(i) + ".example.org\n";
  // 20000 well-formed lines: the result is capped at kPhoneMapMaxEntries rather than growing with
  // the input.
  EXPECT_LE(parse_phone_map(huge).size(), kPhoneMapMaxEntries);
  // A mebibyte of "=" alone gives lines with neither number nor target, so the map is empty.
  EXPECT_TRUE(parse_phone_map(std::string(1 << 20, '=')).empty());
}

// Gives each test a fresh temporary directory. dir_ is that path without its final "/", so a test
// can name the directory both with and without the slash.
class BuiltinModemPhoneMap : public ::testing::Test {
 protected:
  // An empty path means no directory was made; stopping here keeps the test from writing files
  // relative to "".
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  zorvik::testing::TempDir tmp_;
  // dir_ is declared after tmp_, so tmp_ is built first and its path is ready when dir_ is
  // initialised.
  const std::string dir_ = tmp_.path().substr(0, tmp_.path().size() - 1);  // without the "/"
};

TEST_F(BuiltinModemPhoneMap, IsReadFromTheProgramDirectoryWithOrWithoutTheSlash) {
  // The temporary ofstream is flushed and closed at the end of this statement, before
  // load_phone_map reads the file.
  std::ofstream(dir_ + "/" + kPhoneMapName) << "5551234 = bbs.example.org:2323\n";
  EXPECT_EQ(load_phone_map(dir_ + "/").size(), 1u);
  EXPECT_EQ(load_phone_map(dir_).size(), 1u);
  EXPECT_TRUE(load_phone_map(dir_ + "/missing/").empty());
}

// A FIFO with no writer at the map's path could block a plain open or read; here it and a
// directory must both give an empty map.
TEST_F(BuiltinModemPhoneMap, AFifoOrADirectoryInItsPlaceIsAnEmptyMapNotAHang) {
  const std::string path = dir_ + "/" + kPhoneMapName;
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(load_phone_map(dir_).empty());
  // The FIFO is unlinked first, so the same path is free for mkdir.
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_TRUE(load_phone_map(dir_).empty());
  rmdir(path.c_str());
}

TEST(BuiltinModemDialString, SshAddressesWithAndWithoutUserAndPort) {
  const std::vector<PhoneMapEntry> map = parse_phone_map(
      "5551234 = ssh://sysop@bbs.example.org:2222\n"
      "5550000 = ssh://bbs.example.org telnet\n"  // a mark means nothing to SSH: skipped
      "5550001 = ssh://bad user@bbs.example.org\n");
  ASSERT_EQ(map.size(), 1u);
  struct Case {
    std::string dial;
    const char* target;
  } cases[] = {
      {"T ssh://bbs.example.org", "ssh bbs.example.org:22"},
      {"Tssh://Guest_1@BBS.Example.org:2222", "ssh Guest_1@bbs.example.org:2222"},
      {sent("ATDT*70", "SSH://sysop@bbs.zorvik.io"), "ssh sysop@bbs.zorvik.io:22"},
      {sent("ATDT 9,", "ssh://127.0.0.1:2222"), "ssh 127.0.0.1:2222"},
      {"T ssh://me@[::1]:2222", "ssh me@::1:2222"},
      {"T 555-1234", "ssh sysop@bbs.example.org:2222"},
      // Broken SSH addresses are no call, never a guess at a host in them.
      {"T ssh://", "none"},
      {"T ssh://@bbs.example.org", "none"},
      {"T ssh://-oProxyCommand=x@bbs.example.org", "none"},
      {"T ssh://user@bbs.example.org:0", "none"},
      {"T ssh://user@bbs..org", "none"},
      {"T ssh://" + std::string(33, 'u') + "@bbs.example.org", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    EXPECT_EQ(show(resolve_dial_string(c.dial, map)), c.target);
  }
}

}  // namespace
}  // namespace zorvik::modem
