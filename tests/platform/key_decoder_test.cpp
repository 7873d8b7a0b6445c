/*
 * Feeds terminal input bytes to KeyDecoder with timestamps and checks the PC key codes it queues:
 * plain bytes as themselves, extended keys as 0 followed by a scan code, UTF-8 characters as their
 * code-page byte or '?', and high bytes as Alt keys when UTF-8 is off. Bytes that might begin a
 * longer sequence, such as a lone Esc or a UTF-8 lead, are held until the sequence completes or
 * timeout passes their deadline, 50 ms after the last byte. Table cases are decoded whole, split
 * at every point and byte by byte, and must give the same codes.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keys.h"
#include "platform/keyboard.h"
#include "platform/cp437.h"

namespace zorvik {
namespace {

using Codes = std::vector<uint8_t>;

// An extended key as read_key hands it out: a 0 code, then the scan code on the next read.
Codes ext(uint8_t scan_code) { return {0, scan_code}; }

// Reads only while key_waiting holds, so it returns settled keys alone; held bytes stay behind.
Codes drain(KeyDecoder& d) {
  Codes out;
  while (d.key_waiting()) out.push_back(d.read_key());
  return out;
}

// The table lets a decoded character be turned into the byte whose entry matches, as the é to 0x82
// case below needs.
KeyDecoder::Options utf8_options() {
  KeyDecoder::Options o;
  o.charset = &kCp437ToUnicode;
  return o;
}

struct Case {
  const char* name;
  std::string input;
  Codes expected;
};

// Everything arrives at time 0; a later timeout settles what is still held.
Codes decode_whole(const KeyDecoder::Options& o, const std::string& in) {
  KeyDecoder d(o);
  d.feed(in, 0);
  d.timeout(1000);
  return drain(d);
}

Codes decode_split(const KeyDecoder::Options& o, const std::string& in, size_t at) {
  KeyDecoder d(o);
  d.feed(in.substr(0, at), 0);
  d.feed(in.substr(at), 0);
  d.timeout(1000);
  return drain(d);
}

Codes decode_bytewise(const KeyDecoder::Options& o, const std::string& in) {
  KeyDecoder d(o);
  for (char c : in) d.feed(std::string(1, c), 0);
  d.timeout(1000);
  return drain(d);
}

// A case passes only if whole, every two-part split and byte-by-byte feeding all give the same
// codes, so no read boundary may change a key.
void check_table(const KeyDecoder::Options& o, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_whole(o, c.input), c.expected);
    for (size_t at = 1; at < c.input.size(); ++at) {
      SCOPED_TRACE("split at " + std::to_string(at));
      EXPECT_EQ(decode_split(o, c.input, at), c.expected);
    }
    EXPECT_EQ(decode_bytewise(o, c.input), c.expected);
  }
}

Codes cat(std::initializer_list<Codes> parts) {
  Codes out;
  for (const Codes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(KeyDecoder, TerminalKeySequencesGiveThePcCodes) {
  using namespace scan;
  // Some cases need a reason: a NUL byte becomes 0 then 3, since a 0 code announces a scan code;
  // Esc O with nothing after settles as Alt-O; a sequence cut by a control byte is dropped and the
  // control byte kept; unknown sequences vanish.
  std::vector<Case> cases = {
      {"plain letter", "a", {'a'}},
      {"enter", "\r", {13}},
      {"tab", "\t", {9}},
      {"ctrl-c is a byte", "\x03", {3}},
      {"ctrl-s and ctrl-q", "\x13\x11", {0x13, 0x11}},
      {"backspace as DEL", "\x7f", {8}},
      {"backspace as BS", "\x08", {8}},
      {"ctrl-@ as the BIOS gives it", std::string(1, '\0'), {0, 3}},
      {"lone esc", "\x1b", {27}},
      {"esc esc", "\x1b\x1b", {27, 27}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", cat({ext(F1), ext(F2), ext(F3), ext(F4)})},
      {"vt220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       cat({ext(F1), ext(F2), ext(F3), ext(F4), ext(F5)})},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       cat({ext(F6), ext(F7), ext(F8), ext(F9), ext(F10)})},
      {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       cat({ext(F1), ext(F2), ext(F3), ext(F4), ext(F5)})},
      {"modified F keys", "\x1b[1;5P\x1b[15;2~\x1bO5S", cat({ext(F1), ext(F5), ext(F4)})},
      {"arrows normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D",
       cat({ext(Up), ext(Down), ext(Right), ext(Left)})},
      {"arrows application mode", "\x1bOA\x1bOB\x1bOC\x1bOD",
       cat({ext(Up), ext(Down), ext(Right), ext(Left)})},
      {"modified arrows", "\x1b[1;5A\x1b[1;3D\x1b[b", cat({ext(Up), ext(Left), ext(Down)})},
      {"home and end, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF",
       cat({ext(Home), ext(End), ext(Home), ext(End)})},
      {"home and end, vt220 and tmux", "\x1b[1~\x1b[4~", cat({ext(Home), ext(End)})},
      {"home and end, rxvt", "\x1b[7~\x1b[8~\x1b[7^", cat({ext(Home), ext(End), ext(Home)})},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       cat({ext(Ins), ext(Del), ext(PgUp), ext(PgDn)})},
      {"modified editing keys", "\x1b[3;5~\x1b[5;2~\x1b[2$", cat({ext(Del), ext(PgUp), ext(Ins)})},
      {"shift-tab", "\x1b[Z", ext(testing::scan_more::ShiftTab)},
      {"alt-x by esc prefix", "\x1bx", ext(AltX)},
      {"alt-shift-x by esc prefix", "\x1bX", ext(AltX)},
      {"alt-1 and alt-0",
       "\x1b"
       "1\x1b"
       "0",
       cat({ext(testing::scan_more::Alt1), ext(testing::scan_more::Alt0)})},
      {"esc then space", "\x1b ", {27, ' '}},
      {"esc then '[' alone", "\x1b[", {27, '['}},
      {"alt-shift-o alone", "\x1bO", ext(AltO)},
      {"alt-shift-o then a key", "\x1bO\r", cat({ext(AltO), {13}})},
      {"type-ahead keeps its order", "ab\x1b[Acd\x1bxe",
       cat({{'a', 'b'}, ext(Up), {'c', 'd'}, ext(AltX), {'e'}})},
      {"unknown and private sequences are dropped", "\x1b[?1;2c\x1b[99~\x1b[202~x", {'x'}},
      {"a paste marked at both ends, F11 and F12", "\x1b[200~a\x1b[A\x1b[201~\x1b[23~\x1b[24~",
       cat({ext(PasteBegin), {'a'}, ext(Up), ext(PasteEnd), ext(F11), ext(F12)})},
      {"keypad in application mode", "\x1bOp\x1bOy\x1bOM\x1bOk", {'0', '9', 13, '+'}},
      {"cut sequence then a key", "\x1b[1;\x03", {3}},
      {"utf-8 with a cp437 place", "\xc3\xa9\xe2\x94\x82\xc3\x9f", {0x82, 0xB3, 0xE1}},
      {"utf-8 without a cp437 place is a question mark",
       "\xe2\x82\xacz\xf0\x9f\x98\x80",
       {'?', 'z', '?'}},
      {"overlong utf-8 is no character", "\xe0\x81\x81q", {'q'}},
      {"meta bit on an invalid lead", "\xc1", ext(AltA)},
      {"meta bit on a lead with no continuation", "\xe1", ext(AltA)},
      {"meta lead followed by a key", "\xf8x", cat({ext(AltX), {'x'}})},
  };
  check_table(utf8_options(), cases);
}

// A '?' read for a character the PC lacks knows that character; every other key,
// a typed '?' and F5 (scan code 0x3F, the byte of '?') included, knows none.
TEST(KeyDecoder, AQuestionMarkStandingInKnowsItsCharacter) {
  const std::string typed = "\xe2\x82\xac?\x1b[15~\xe6\x97\xa5\xc3\xa9";
  // The euro sign and 日 have no byte, so each gives '?' with its code point; é has a byte, 0x82,
  // and reports none.
  const std::vector<std::pair<uint8_t, char32_t>> expected = {
      {'?', U'\u20ac'}, {'?', 0}, {0, 0}, {scan::F5, 0}, {'?', U'\u65e5'}, {0x82, 0}};
  // at runs from 0 to the full length, so an empty first or last feed is tried too.
  for (size_t at = 0; at <= typed.size(); ++at) {
    SCOPED_TRACE(at);
    KeyDecoder d(utf8_options());
    d.feed(typed.substr(0, at), 0);
    d.feed(typed.substr(at), 0);
    std::vector<std::pair<uint8_t, char32_t>> got;
    while (d.key_waiting()) {
      const uint8_t code = d.read_key();
      // character() is asked right after each read_key, so it belongs to the code just read; the 0
      // of F5 and its scan code both report 0.
      got.emplace_back(code, d.character());
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(KeyDecoder, AltGivesTheScanCodeOfEveryLetter) {
  const uint8_t expected[26] = {
      scan::AltA, scan::AltB, scan::AltC, scan::AltD, scan::AltE, scan::AltF, scan::AltG,
      scan::AltH, scan::AltI, scan::AltJ, scan::AltK, scan::AltL, scan::AltM, scan::AltN,
      scan::AltO, scan::AltP, scan::AltQ, scan::AltR, scan::AltS, scan::AltT, scan::AltU,
      scan::AltV, scan::AltW, scan::AltX, scan::AltY, scan::AltZ};
  KeyDecoder::Options latin1;
  latin1.utf8 = false;
  for (int i = 0; i < 26; ++i) {
    SCOPED_TRACE(std::string(1, static_cast<char>('a' + i)));
    std::string prefix = std::string("\x1b") + static_cast<char>('a' + i);
    // Meta sets the top bit: 'a' (0x61) arrives as 0xE1.
    std::string meta(1, static_cast<char>(0x80 | ('a' + i)));
    EXPECT_EQ(decode_whole(utf8_options(), prefix), ext(expected[i]));
    EXPECT_EQ(decode_whole(latin1, meta), ext(expected[i]));
  }
  // Scan codes as the PC keyboard has them, not alphabetical.
  EXPECT_EQ(scan::AltA, 0x1E);
  EXPECT_EQ(scan::AltQ, 0x10);
  EXPECT_EQ(scan::AltZ, 0x2C);
}

TEST(KeyDecoder, WithoutUtf8HighBytesAreMeta) {
  KeyDecoder::Options o;
  o.utf8 = false;
  // Each high byte is read as Alt with its low seven bits: 0xC3 is Alt-C, while 0xA0 (a space) and
  // the 0xA9 after 0xC3 have no Alt code and give nothing.
  check_table(o, {
                     {"meta letter", "\xe1", ext(scan::AltA)},
                     {"meta digit", "\xb1", ext(testing::scan_more::Alt1)},
                     {"meta of a byte with no alt code", "\xa0", {}},
                     {"utf-8 bytes are meta keys here", "\xc3\xa9", ext(scan::AltC)},
                 });
}

TEST(KeyDecoder, DelIsCtrlBackspaceWhenTheTerminalErasesWithBs) {
  KeyDecoder::Options o;
  // With BS as the terminal's erase character, DEL is left over and comes out as 127; by default
  // both give 8.
  o.erase = 0x08;
  check_table(o, {{"bs is backspace", "\x08", {8}}, {"del is ctrl-backspace", "\x7f", {127}}});
}

TEST(KeyDecoder, LoneEscComesAfterFiftyMilliseconds) {
  KeyDecoder d;
  d.feed("\x1b", 1000);
  // Fed at 1000, the Esc may still begin a sequence until 1050.
  EXPECT_EQ(d.next_event_ms(), 1050);
  d.timeout(1049);
  EXPECT_FALSE(d.key_waiting());
  d.timeout(1050);
  EXPECT_EQ(drain(d), Codes{27});
  EXPECT_EQ(d.next_event_ms(), kNever);
}

TEST(KeyDecoder, SequenceCompletedWithinTheTimeIsOneKey) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("[", 30);
  d.feed("A", 79);  // each byte gives the rest of the sequence another 50 ms
  // Esc at 0, '[' at 30 moves the deadline to 80, and 'A' at 79 is in time, so Up is complete
  // without any timeout call.
  EXPECT_EQ(drain(d), ext(scan::Up));
}

TEST(KeyDecoder, BytesAfterTheTimeAreSeparateKeys) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("x", 50);  // not Alt-X: the Esc was settled first
  EXPECT_EQ(drain(d), (Codes{27, 'x'}));

  KeyDecoder late;
  late.feed("\x1b", 0);
  // 49 is before the 50 ms deadline, so the x still joins the Esc.
  late.feed("x", 49);
  EXPECT_EQ(drain(late), ext(scan::AltX));
}

TEST(KeyDecoder, HeldUtf8LeadSettlesAsMetaOnTimeout) {
  KeyDecoder d(utf8_options());
  d.feed("\xe1", 0);
  EXPECT_FALSE(d.key_waiting());
  // The lead 0xE1 waits for continuation bytes until 50; with none it is taken as meta 'a'.
  EXPECT_EQ(d.next_event_ms(), 50);
  d.timeout(50);
  EXPECT_EQ(drain(d), ext(scan::AltA));
}

TEST(KeyDecoder, RunawayInputIsBoundedAndNeverSplitsAnExtendedKey) {
  KeyDecoder d;
  // One slot short of full: the two codes of Up cannot both fit, while the single 'b' takes the
  // last slot.
  std::string flood(KeyDecoder::kMaxQueued - 1, 'a');
  d.feed(flood, 0);
  d.feed("\x1b[A", 0);  // no room for both codes: dropped whole
  d.feed("b", 0);
  EXPECT_EQ(d.queued(), KeyDecoder::kMaxQueued);
  Codes all = drain(d);
  EXPECT_EQ(all.back(), 'b');
  // No 0 in the output shows no half of an extended key was queued.
  EXPECT_EQ(std::count(all.begin(), all.end(), 0), 0);
}

}  // namespace
}  // namespace zorvik
