#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "records/field_table.h"
#include "records/pstring.h"

namespace zorvik {

// One directory entry: the unit of the phone file and the type of the
// configuration's DefaultEntry and of CurrentEntry. 132 bytes on disk, every
// field at the offset its table gives; encode/decode keep every byte, the spare
// ones too.
struct PhoneEntry {
  static constexpr size_t kBytes = 132;
  // The mark every valid record carries at offset 123.
  static constexpr uint8_t kFormatMark = 6;

  // A new entry holds the factory values of the table below.
  PhoneEntry();

  uint16_t CallCount{};
  PString<25> Name;
  PString<25> Number;
  uint8_t BaudIndex{};  // into BaudTable (line_speeds.h)
  uint8_t DataBits{};
  char Parity{};  // E O N M S
  uint8_t StopBits{};
  PString<8> SpareText;       // travels with the entry, unread
  uint8_t TerminalType{};     // 1 TTY, 2 ANSI, 4 VT; 0 and 3 show nothing
  uint8_t DefaultProtocol{};  // 1..7 built in, 100..105 external
  bool AddLfAfterCr{};
  uint8_t SpareByte{};
  bool LocalEcho{};
  bool StripHiBits{};
  bool DestructiveBs{};
  bool BsKeySendsBs{};         // TRUE: BS (8), FALSE: DEL (127)
  uint8_t DialPrefixNumber{};  // 1..3
  PString<20> LogonName;       // "|" stands for CR
  PString<10> Password;        // "|" stands for CR
  PString<8> LastCallDate;     // YY/MM/DD, "00/00/00" = never
  PString<5> LastCallTime;     // HH:MM 24-hour, " 9:05", "00:00" = never
  uint8_t FormatMark{};
  // Once a spare byte: 0 (every older file) means the terminal type's own
  // character set, so stored entries keep their meaning.
  uint8_t CharacterSet{};
  std::array<uint8_t, 7> Spare{};

  bool operator==(const PhoneEntry&) const = default;
};

// TerminalType values. 3 is not VT: stored files may hold it meaning "show
// nothing" (as 0 does), so it keeps that meaning.
inline constexpr uint8_t kTerminalTty = 1, kTerminalAnsi = 2, kTerminalVt = 4;

// CharacterSet values: what received and typed text is encoded in.
inline constexpr uint8_t kCharsetByType = 0, kCharsetCp437 = 1, kCharsetUtf8 = 2;
enum class Charset : uint8_t { Cp437, Utf8 };
// The entry's character set: VT speaks UTF-8 unless told otherwise, the board
// terminals CP437.
inline Charset character_set(const PhoneEntry& e) {
  if (e.CharacterSet == kCharsetUtf8) return Charset::Utf8;
  if (e.CharacterSet == kCharsetCp437) return Charset::Cp437;
  return e.TerminalType == kTerminalVt ? Charset::Utf8 : Charset::Cp437;
}

inline constexpr const char* kNeverCalledDate = "00/00/00";
inline constexpr const char* kNeverCalledTime = "00:00";

template <>
struct RecordLayout<PhoneEntry> {
  using E = PhoneEntry;
  static constexpr auto fields = std::tuple{
      field(0, &E::CallCount, uint16_t{0}),
      field(2, &E::Name, padded("")),
      field(28, &E::Number, padded("")),
      field(54, &E::BaudIndex, uint8_t{3}),  // 2,400
      field(55, &E::DataBits, uint8_t{8}),
      field(56, &E::Parity, 'N'),
      field(57, &E::StopBits, uint8_t{1}),
      field(58, &E::SpareText, padded("")),
      field(67, &E::TerminalType, kTerminalAnsi),
      field(68, &E::DefaultProtocol, uint8_t{1}),  // ASCII
      field(69, &E::AddLfAfterCr, false),
      field(70, &E::SpareByte, uint8_t{1}),
      field(71, &E::LocalEcho, false),
      field(72, &E::StripHiBits, false),
      field(73, &E::DestructiveBs, true),
      field(74, &E::BsKeySendsBs, true),
      field(75, &E::DialPrefixNumber, uint8_t{1}),
      field(76, &E::LogonName, padded("Your Name|")),
      field(97, &E::Password, unpadded("LogonWord|")),
      field(108, &E::LastCallDate, unpadded(kNeverCalledDate)),
      field(117, &E::LastCallTime, unpadded(kNeverCalledTime)),
      field(123, &E::FormatMark, PhoneEntry::kFormatMark),
      field(124, &E::CharacterSet, kCharsetByType),
      field(125, &E::Spare, std::array<uint8_t, 7>{}),
  };
};
static_assert(fields_tile_record<PhoneEntry>());

inline PhoneEntry::PhoneEntry() { apply_factory_values(*this, ""); }

// Byte image <-> record. A boolean byte other than 0 reads as TRUE (and is
// written back as 1); everything else is copied as it stands.
void encode(const PhoneEntry& e, uint8_t* out);
void decode(PhoneEntry& e, const uint8_t* in);
std::array<uint8_t, PhoneEntry::kBytes> encode(const PhoneEntry& e);

// The factory values of a new entry (the configuration's defaults for
// DefaultEntry). Bytes after string lengths are zero.
inline PhoneEntry factory_phone_entry() { return PhoneEntry{}; }

// Stored forms: the date as YY/MM/DD (year modulo 100), whatever the
// configured date style; the time 24-hour, a space before a one-digit hour.
std::string stored_call_date(const CalendarDate& d);
std::string stored_call_time(const TimeOfDay& t);
// Stamps a connected call: date and time as stored forms.
void set_last_call(PhoneEntry& e, const CalendarDate& d, const TimeOfDay& t);
// "Clear last date called and number of calls".
void clear_call_statistics(PhoneEntry& e);

}  // namespace zorvik
