// The built-in modem's SSH calls against OpenSSH's sshd on 127.0.0.1: host keys
// as OpenSSH checks them, authentication and its failures, the board's banner and
// echo, Zmodem both ways over the channel, and the hang-up the far end sees.
// Skipped where sshd is not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "interop/ssh_server.h"
#include "interop/tcp_peer.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

size_t line_count(const fs::path& p) {
  const std::string t = text_of(p);
  return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

class SshModem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SshBoard::available()) GTEST_SKIP() << "OpenSSH's sshd is not installed";
    ASSERT_TRUE(board.start()) << board.log();
    home = dir.sub("home");
  }

  ModemOptions options() {
    ModemOptions o = loopback_modem_options(home);
    o.ssh.ssh_dir = board.client_dir().string();
    o.ssh.global_known_hosts = dir.file("no_global_known_hosts").string();
    o.ssh.use_agent = false;
    o.ssh_questions = &questions;
    return o;
  }

  // Reads what the call sends until text arrives (bounded); all of it is kept.
  bool read_until(ModemEnd& z, const std::string& text, int bound_ms = 10000) {
    const int64_t until = z.platform.now_ms() + bound_ms;
    while (z.platform.now_ms() < until) {
      uint8_t b = 0;
      if (receive_timed(z.driver, b, 1)) seen += static_cast<char>(b);
      if (seen.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The far end's reason and the result, after a dial that failed.
  void expect_refused(ModemEnd& z, const std::string& reason) {
    EXPECT_FALSE(z.dial_address(board.address())) << z.said;
    if (z.said.find("NO CARRIER\r\n") == std::string::npos) read_until(z, "NO CARRIER\r\n", 3000);
    const std::string all = z.said + seen;
    EXPECT_NE(all.find("\r\n" + reason + "\r\n"), std::string::npos) << all;
    EXPECT_NE(all.find("NO CARRIER"), std::string::npos) << all;
    EXPECT_FALSE(z.modem.in_call());
  }

  zorvik::testing::TempDir dir;
  SshBoard board;
  ScriptedQuestions questions;
  fs::path home;
  std::string seen;
};

TEST_F(SshModem, ANewHostKeyIsAskedAboutOnceRememberedAndTheBoardAnswers) {
  questions.trust = true;
  const std::string fingerprint = board.host_fingerprint();
  ASSERT_FALSE(fingerprint.empty());
  {
    ModemEnd z(options());
    ASSERT_EQ(z.open_result, 0);
    ASSERT_TRUE(z.dial_address(board.address())) << z.said << board.log();
    EXPECT_EQ(z.modem.line_mode(), modem::LineMode::Ssh);
    EXPECT_EQ(questions.trust_asked, 1);
    EXPECT_EQ(questions.asked_fingerprint, fingerprint);
    // known_hosts: made for the owner alone, with exactly the one line.
    struct stat st;
    ASSERT_EQ(::stat(board.known_hosts().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(line_count(board.known_hosts()), 1u);
    EXPECT_EQ(text_of(board.known_hosts()).rfind("[127.0.0.1]:" + std::to_string(board.port), 0), 0u);

    // The banner in CP437 bytes, unchanged, and the terminal the call announced.
    ASSERT_TRUE(read_until(z, "Board> ")) << seen;
    EXPECT_NE(seen.find("\033[1;33m\311\315\315\315\273 Zorvik SSH Test Board"), std::string::npos);
    EXPECT_NE(seen.find("TERM=ansi SIZE=25 80"), std::string::npos) << seen;
    send_modem_string(z.driver, "hello there|");
    EXPECT_TRUE(read_until(z, "echo: hello there")) << seen;
    EXPECT_TRUE(questions.prompts.empty());  // the key file was enough

    // The far end sees the hang-up at once when DTR drops.
    ASSERT_TRUE(z.hang_up(500));
    EXPECT_TRUE(board.saw_hang_up(500)) << board.log();
  }
  {
    // Known now: no question, nothing added.
    ModemEnd z(options());
    ASSERT_TRUE(z.dial_address(board.address())) << z.said;
    EXPECT_EQ(questions.trust_asked, 1);
    EXPECT_EQ(line_count(board.known_hosts()), 1u);
    EXPECT_TRUE(z.hang_up());
  }
}

TEST_F(SshModem, AChangedHostKeyEndsTheCallAfterTheKeyExchangeWithBothFingerprints) {
  // known_hosts holds another key for the board's address.
  const fs::path other = dir.file("other_key");
  command_output("ssh-keygen -q -t ed25519 -N '' -f '" + other.string() + "'");
  std::istringstream pub(text_of(other.string() + ".pub"));
  std::string type, blob;
  pub >> type >> blob;
  fs::create_directories(board.client_dir());
  const std::string line =
      "[127.0.0.1]:" + std::to_string(board.port) + " " + type + " " + blob + "\n";
  std::ofstream(board.known_hosts()) << line;
  questions.trust = true;  // would be taken, were it asked: it must not be

  ModemEnd z(options());
  expect_refused(z, "Host key for [127.0.0.1]:" + std::to_string(board.port) + " has changed");
  EXPECT_EQ(questions.trust_asked, 0);
  EXPECT_EQ(questions.changes_reported, 1);
  EXPECT_EQ(questions.known_fingerprint, fingerprint_of(other.string() + ".pub"));
  EXPECT_EQ(questions.offered_fingerprint, board.host_fingerprint());
  EXPECT_EQ(text_of(board.known_hosts()), line);
  // Nothing but the key exchange reached the server: no user, no key offered.
  board.stop();
  const std::string log = board.log();
  EXPECT_EQ(log.find("authenticating user"), std::string::npos) << log;
  EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Starting session"), std::string::npos) << log;
}

TEST_F(SshModem, AnUntrustedHostKeyIsNoCallAndNotRemembered) {
  questions.trust = false;
  ModemEnd z(options());
  expect_refused(z, "Host key verification failed");
  EXPECT_EQ(questions.trust_asked, 1);
  EXPECT_FALSE(fs::exists(board.known_hosts()));
}

TEST_F(SshModem, ARefusedKeyAndWrongPasswordsEndAsNoCarrierWithTheReason) {
  // The client's key is not the authorised one any more.
  command_output("ssh-keygen -q -t ed25519 -N '' -f '" + dir.file("stranger").string() + "'");
  fs::copy_file(dir.file("stranger.pub"), board.path("authorized_keys"),
                fs::copy_options::overwrite_existing);
  questions.trust = true;
  questions.secrets = {"wrong", "also wrong", "still wrong"};

  ModemEnd z(options());
  expect_refused(z, "Permission denied (publickey,password)");
  ASSERT_EQ(questions.prompts.size(), 3u);
  for (const auto& p : questions.prompts) EXPECT_NE(p.find("password"), std::string::npos) << p;
  EXPECT_TRUE(questions.secrets.empty());
}

TEST_F(SshModem, DeclinedPasswordStopsAtOnce) {
  command_output("ssh-keygen -q -t ed25519 -N '' -f '" + dir.file("stranger").string() + "'");
  fs::copy_file(dir.file("stranger.pub"), board.path("authorized_keys"),
                fs::copy_options::overwrite_existing);
  questions.trust = true;  // and no secrets: the first password question is declined

  ModemEnd z(options());
  expect_refused(z, "Permission denied (publickey,password)");
  EXPECT_EQ(questions.prompts.size(), 1u);
}

TEST_F(SshModem, ZmodemRunsBothWaysOverTheChannel) {
  if (!have_program("sz") || !have_program("rz")) GTEST_SKIP() << "lrzsz is not installed";
  questions.trust = true;
  // Every byte value, and the ones a line might take for its own.
  std::vector<uint8_t> data = interop::random_data(300 * 1024, 25);
  for (size_t i = 0; i < data.size(); i += 97) data[i] = (i / 97) % 2 ? 0x18 : 0xFF;
  write_file(board.files() / "down.bin", data, 1600000000);
  const fs::path in = dir.sub("in");
  const fs::path out = dir.sub("out");
  write_file(out / "up.bin", interop::random_data(200 * 1024, 52), 1500000000);

  ModemEnd z(options());
  ASSERT_TRUE(z.dial_address(board.address())) << z.said;
  ASSERT_TRUE(read_until(z, "Board> ")) << seen;
  send_modem_string(z.driver, "sz down.bin|");
  EXPECT_TRUE(z.receive(in));
  EXPECT_TRUE(read_file(in / "down.bin") == data);

  ASSERT_TRUE(read_until(z, "Board> ")) << seen;
  send_modem_string(z.driver, "rz|");
  EXPECT_TRUE(z.send((out / "up.bin").string()));
  EXPECT_TRUE(read_until(z, "Board> ")) << seen;
  EXPECT_TRUE(read_file(board.files() / "up.bin") == read_file(out / "up.bin"));
  EXPECT_TRUE(z.hang_up());
  EXPECT_TRUE(board.saw_hang_up(2000));
}

}  // namespace
