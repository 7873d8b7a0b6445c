#include "records/phone_entry.h"

#include <cstdio>

namespace zorvik {

void encode(const PhoneEntry& e, uint8_t* out) {
  store_word(out + 0, e.CallCount);
  e.Name.store(out + 2);
  e.Number.store(out + 28);
  out[54] = e.BaudIndex;
  out[55] = e.DataBits;
  out[56] = static_cast<uint8_t>(e.Parity);
  out[57] = e.StopBits;
  e.SpareText.store(out + 58);
  out[67] = e.TerminalType;
  out[68] = e.DefaultProtocol;
  out[69] = e.AddLfAfterCr ? 1 : 0;
  out[70] = e.SpareByte;
  out[71] = e.LocalEcho ? 1 : 0;
  out[72] = e.StripHiBits ? 1 : 0;
  out[73] = e.DestructiveBs ? 1 : 0;
  out[74] = e.BsKeySendsBs ? 1 : 0;
  out[75] = e.DialPrefixNumber;
  e.LogonName.store(out + 76);
  e.Password.store(out + 97);
  e.LastCallDate.store(out + 108);
  e.LastCallTime.store(out + 117);
  out[123] = e.FormatMark;
  for (size_t i = 0; i < e.Spare.size(); ++i) out[124 + i] = e.Spare[i];
}

void decode(PhoneEntry& e, const uint8_t* in) {
  e.CallCount = load_word(in + 0);
  e.Name.load(in + 2);
  e.Number.load(in + 28);
  e.BaudIndex = in[54];
  e.DataBits = in[55];
  e.Parity = static_cast<char>(in[56]);
  e.StopBits = in[57];
  e.SpareText.load(in + 58);
  e.TerminalType = in[67];
  e.DefaultProtocol = in[68];
  e.AddLfAfterCr = in[69] != 0;
  e.SpareByte = in[70];
  e.LocalEcho = in[71] != 0;
  e.StripHiBits = in[72] != 0;
  e.DestructiveBs = in[73] != 0;
  e.BsKeySendsBs = in[74] != 0;
  e.DialPrefixNumber = in[75];
  e.LogonName.load(in + 76);
  e.Password.load(in + 97);
  e.LastCallDate.load(in + 108);
  e.LastCallTime.load(in + 117);
  e.FormatMark = in[123];
  for (size_t i = 0; i < e.Spare.size(); ++i) e.Spare[i] = in[124 + i];
}

std::array<uint8_t, PhoneEntry::kBytes> encode(const PhoneEntry& e) {
  std::array<uint8_t, PhoneEntry::kBytes> image{};
  encode(e, image.data());
  return image;
}

PhoneEntry factory_phone_entry() {
  PhoneEntry e;
  e.CallCount = 0;
  e.Name.set_padded("");
  e.Number.set_padded("");
  e.BaudIndex = 3;  // 2,400
  e.DataBits = 8;
  e.Parity = 'N';
  e.StopBits = 1;
  e.SpareText.set_padded("");
  e.TerminalType = 2;     // ANSI
  e.DefaultProtocol = 1;  // ASCII
  e.AddLfAfterCr = false;
  e.SpareByte = 1;
  e.LocalEcho = false;
  e.StripHiBits = false;
  e.DestructiveBs = true;
  e.BsKeySendsBs = true;
  e.DialPrefixNumber = 1;
  e.LogonName.set_padded("Your Name|");
  e.Password.set("LogonWord|");
  e.LastCallDate.set(kNeverCalledDate);
  e.LastCallTime.set(kNeverCalledTime);
  e.FormatMark = PhoneEntry::kFormatMark;
  e.Spare.fill(0);
  return e;
}

std::string stored_call_date(const CalendarDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", ((d.year % 100) + 100) % 100, d.month % 100,
                d.day % 100);
  return buf;
}

std::string stored_call_time(const TimeOfDay& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d", t.hour % 100, t.minute % 100);
  return buf;
}

void set_last_call(PhoneEntry& e, const CalendarDate& d, const TimeOfDay& t) {
  e.LastCallDate.set(stored_call_date(d));
  e.LastCallTime.set(stored_call_time(t));
}

void clear_call_statistics(PhoneEntry& e) {
  e.LastCallDate.set(kNeverCalledDate);
  e.LastCallTime.set(kNeverCalledTime);
  e.CallCount = 0;
}

}  // namespace zorvik
