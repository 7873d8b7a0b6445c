/*
 * Converts directory entries to and from their byte images through the field table, and writes or
 * clears the last-call stamp in its fixed stored forms.
 */
#include "records/phone_entry.h"

#include <cstdio>

namespace zorvik {

void encode(const PhoneEntry& e, uint8_t* out) { encode_record(e, out); }
void decode(PhoneEntry& e, const uint8_t* in) { decode_record(e, in); }
std::array<uint8_t, PhoneEntry::kBytes> encode(const PhoneEntry& e) { return record_image(e); }

std::string stored_call_date(const CalendarDate& d) {
  char buf[16];
  // Adding 100 before the second modulo keeps a negative year's two digits non-negative: year -5
  // gives 95.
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
