#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "records/pstring.h"

namespace zorvik {

// One directory entry: the unit of the phone file and the type of the
// configuration's DefaultEntry and of CurrentEntry. 132 bytes on disk, every
// field at a fixed offset; encode/decode keep every byte, the spare ones too.
struct PhoneEntry {
  static constexpr size_t kBytes = 132;
  // The mark every valid record carries at offset 123.
  static constexpr uint8_t kFormatMark = 6;

  uint16_t CallCount = 0;          //   0
  PString<25> Name;                //   2
  PString<25> Number;              //  28
  uint8_t BaudIndex = 3;           //  54  1..9 into BaudTable
  uint8_t DataBits = 8;            //  55
  char Parity = 'N';               //  56  E O N M S
  uint8_t StopBits = 1;            //  57
  PString<8> SpareText;            //  58  travels with the entry, unread
  uint8_t TerminalType = 2;        //  67  1 TTY, 2 ANSI
  uint8_t DefaultProtocol = 1;     //  68  1..7 built in, 100..105 external
  bool AddLfAfterCr = false;       //  69
  uint8_t SpareByte = 1;           //  70
  bool LocalEcho = false;          //  71
  bool StripHiBits = false;        //  72
  bool DestructiveBs = true;       //  73
  bool BsKeySendsBs = true;        //  74  TRUE: BS (8), FALSE: DEL (127)
  uint8_t DialPrefixNumber = 1;    //  75  1..3
  PString<20> LogonName;           //  76  "|" stands for CR
  PString<10> Password;            //  97  "|" stands for CR
  PString<8> LastCallDate;         // 108  YY/MM/DD, "00/00/00" = never
  PString<5> LastCallTime;         // 117  HH:MM 24-hour, " 9:05", "00:00" = never
  uint8_t FormatMark = kFormatMark;  // 123
  std::array<uint8_t, 8> Spare{};  // 124

  bool operator==(const PhoneEntry&) const = default;
};

// Byte image <-> record. A boolean byte other than 0 reads as TRUE (and is
// written back as 1); everything else is copied as it stands.
void encode(const PhoneEntry& e, uint8_t* out);
void decode(PhoneEntry& e, const uint8_t* in);
std::array<uint8_t, PhoneEntry::kBytes> encode(const PhoneEntry& e);

// The factory values of a new entry (the configuration's defaults for
// DefaultEntry). Bytes after string lengths are zero.
PhoneEntry factory_phone_entry();

inline constexpr const char* kNeverCalledDate = "00/00/00";
inline constexpr const char* kNeverCalledTime = "00:00";

// Stored forms: the date as YY/MM/DD (year modulo 100), whatever the
// configured date style; the time 24-hour, a space before a one-digit hour.
std::string stored_call_date(const CalendarDate& d);
std::string stored_call_time(const TimeOfDay& t);
// Stamps a connected call: date and time as stored forms.
void set_last_call(PhoneEntry& e, const CalendarDate& d, const TimeOfDay& t);
// "Clear last date called and number of calls".
void clear_call_statistics(PhoneEntry& e);

}  // namespace zorvik
