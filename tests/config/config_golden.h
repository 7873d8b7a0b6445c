/*
 * Gives the factory configuration as a list of expected byte runs, shared by the record test and
 * the file test. config_defaults builds its spans in three parts: the top-level fields and the
 * transfer settings, six external protocol slots computed in a loop, and the default phone entry
 * at offset 1023. pstring makes each length-prefixed string the way the record stores it. The
 * directory arguments go into the path fields, so one table covers every program directory and
 * download folder under test. A test slices an encoded image at each span's offset and compares,
 * reporting the failure through what.
 */
#pragma once
// The configuration's factory values as (offset, bytes) pairs, written out
// from the layout tables by hand, so the encoder is checked against them
// rather than against itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::golden {

// offset is the first byte in the file, bytes is the exact content expected there, and what is the
// field name used in failure messages.
struct Span {
  size_t offset;
  std::vector<uint8_t> bytes;
  std::string what;
};

// A string[n] holding text padded with spaces to width (width 0: not padded).
inline std::vector<uint8_t> pstring(const std::string& text, size_t width = 0) {
  // Text is padded only up to the width, never cut. For example pstring("ATZ", 5) gives {5, 'A',
  // 'T', 'Z', ' ', ' '}: the length byte counts the padded size.
  std::string s = text;
  if (s.size() < width) s.append(width - s.size(), ' ');
  std::vector<uint8_t> out{static_cast<uint8_t>(s.size())};
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// D is the default directory the paths are built on, downloads the user's
// download folder.
inline std::vector<Span> config_defaults(const std::string& d, const std::string& downloads) {
  // Strings with 25 characters take 26 bytes (0, 26, 52) and those with 40 take 41 (160, 201,
  // 242). SpareText at 78 fills only 78 to 103; bytes 104 to 118 of its field are not listed, and
  // the record test checks those separately.
  std::vector<Span> g = {
      {0, pstring("ATDT*70", 25), "DialPrefix[1]"},
      {26, pstring("ATDT 9,", 25), "DialPrefix[2]"},
      {52, pstring("ATDT 1", 25), "DialPrefix[3]"},
      {78, pstring("                         "), "SpareText"},
      {119, pstring("ATM1X4Q0V1S0=0S11=50&D1&C1S7=50|        "), "InitString"},
      {160, pstring(d, 40), "HomeDir"},
      {201, pstring(d + "ZORVIK.PHN", 40), "PhoneFilePath"},
      {242, pstring(d + "ZORVIK.SCR", 40), "ScreenCapturePath"},
      {283, pstring("/", 40), "ProgramPath[1]"},
      {324, pstring("/", 40), "ProgramPath[2]"},
      {365, pstring("/", 40), "ProgramPath[3]"},
      {406, pstring("/", 40), "ProgramPath[4]"},
      {447, pstring("Witty quote goes here..................."), "TagLine"},
      {488, pstring(d + "ZORVIK.LOG", 40), "LogFilePath"},
      {529, pstring(d + "ZORVIK.SES", 40), "SessionCapturePath"},
      {570, pstring("+++        "), "AttentionString"},
      {582, pstring("ATH0|      "), "HangUpString"},
      {594, pstring("ATA|       "), "AnswerString"},
      {606, pstring("|          "), "CancelDialString"},
      {618, pstring("|          "), "DialSuffix"},
      {630, {1}, "GuessFilenames"},
      {631, {0}, "BackgroundColor"},
      {632, {7}, "TextColor"},
      {633, {2}, "ComPort"},
      {634, {3}, "PortIrq"},
      {635, {11}, "PortVector"},
      {636, {45}, "DialWaitSeconds"},
      {637, {4}, "RedialPauseSeconds"},
      {638, {1}, "DateFormat"},
      {639, {0xF8, 0x02}, "PortBase"},
      {641, {25}, "MessageHoldTenths"},
      {642, {1}, "Use12HourClock"},
      {643, {0}, "LocalEchoDefault"},
      {644, {1}, "NoiseOnConnect"},
      {645, {1}, "ReturnAfterPrograms"},
      {646, {1}, "HangUpWithDtr"},
      {647, {1, 1}, "spare 647"},
      {649, {1}, "DirectVideo"},
      {650, {1, 1, 1, 1, 1, 1}, "spare 650"},
      // Transfer, file offsets.
      {656, pstring(downloads, 40), "DownloadDir"},
      {697, pstring(d, 40), "UploadDir"},
      {738, {0}, "spare 738"},
      {739, {1}, "NoiseAfterTransfer"},
      {740, {1, 1}, "spare 740"},
      {742, {0}, "DeleteFailedDownloads"},
      {743, {1}, "XonXoff"},
      {744, {0}, "CtsRts"},
      {745, {0}, "DsrDtr"},
      {746, {1, 1, 1, 1, 1, 1}, "spare 746"},
      {998, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Ascii"},
      {1009, {1}, "spare 1009"},
      {1010, {90, 0}, "spare word 1010"},
      {1012, {0, 0}, "spare 1012"},
      {1014, {35}, "spare 1014"},
      {1015, {1}, "spare 1015"},
      {1016, {13}, "spare 1016"},
      {1017, {0}, "ZmodemRecvCrashRecovery"},
      {1018, {0}, "ZmodemSendCrashRecovery"},
      {1019, {1}, "ZmodemCrc32"},
      {1020, {1}, "ZmodemAutoDownload"},
      {1021, {0, 0}, "spare 1021"},
  };
  // Six slots of 41 bytes each from offset 752: three 13-byte strings, a flag and a spare byte.
  // The last slot starts at 957, and the Ascii block follows at 998.
  for (size_t k = 0; k < 6; ++k) {
    const size_t base = 752 + k * 41;
    const std::string n = "ExternalProtocols[" + std::to_string(k + 1) + "]";
    g.push_back({base, pstring("            "), n + ".Name"});
    g.push_back({base + 13, pstring("            "), n + ".UploadBatch"});
    g.push_back({base + 26, pstring("            "), n + ".DownloadBatch"});
    g.push_back({base + 39, {1}, n + ".AskFileName"});
    g.push_back({base + 40, {1}, n + " spare"});
  }
  // DefaultEntry, at file offset 1023.
  const size_t e = 1023;
  // Offsets are relative to e. The entry's 132 bytes run to 1154, the last byte of the 1155-byte
  // record.
  const std::vector<Span> entry = {
      {e + 0, {0, 0}, "CallCount"},
      {e + 2, pstring("", 25), "Name"},
      {e + 28, pstring("", 25), "Number"},
      {e + 54, {3}, "BaudIndex"},
      {e + 55, {8}, "DataBits"},
      {e + 56, {'N'}, "Parity"},
      {e + 57, {1}, "StopBits"},
      {e + 58, pstring("        "), "entry spare string"},
      {e + 67, {2}, "TerminalType"},
      {e + 68, {1}, "DefaultProtocol"},
      {e + 69, {0}, "AddLfAfterCr"},
      {e + 70, {1}, "entry spare byte"},
      {e + 71, {0}, "LocalEcho"},
      {e + 72, {0}, "StripHiBits"},
      {e + 73, {1}, "DestructiveBs"},
      {e + 74, {1}, "BsKeySendsBs"},
      {e + 75, {1}, "DialPrefixNumber"},
      {e + 76, pstring("Your Name|          "), "LogonName"},
      {e + 97, pstring("LogonWord|"), "Password"},
      {e + 108, pstring("00/00/00"), "LastCallDate"},
      {e + 117, pstring("00:00"), "LastCallTime"},
      {e + 123, {6}, "FormatMark"},
      {e + 124, {0, 0, 0, 0, 0, 0, 0, 0}, "entry spare bytes"},
  };
  // The entry spans are added after the protocol spans, so the list is not sorted by offset;
  // callers compare each span on its own.
  g.insert(g.end(), entry.begin(), entry.end());
  return g;
}

}  // namespace zorvik::golden
