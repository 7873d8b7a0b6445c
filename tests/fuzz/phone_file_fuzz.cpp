// Arbitrary bytes as a phone file. Besides the sanitizers' checks: the list is
// never empty and never longer than 255 entries; its links, numbers, count and
// tail agree; a file that starts with a phone entry gives one entry per whole
// record (up to 255), each the record it came from (a boolean byte reads as 0
// or 1), and keeps every byte after them as it was; anything else gives the one
// blank entry and keeps nothing; and the list written out again, with what it
// kept, builds the same list and keeps the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "directory/phone_list.h"
#include "records/phone_entry.h"

namespace {
using zorvik::PhoneEntry;
using zorvik::PhoneFileStatus;
using zorvik::PhoneList;
using zorvik::PhoneNode;

void check(bool ok) {
  if (!ok) abort();
}

constexpr size_t kRecord = PhoneEntry::kBytes;
constexpr size_t kBooleans[] = {69, 71, 72, 73, 74};

void check_links(const PhoneList& list) {
  const PhoneNode* prev = nullptr;
  int index = 0;
  for (const PhoneNode* n = list.Head; n; prev = n, n = n->Next) {
    check(n->Prev == prev);
    check(n->Index == ++index);
  }
  check(list.Tail == prev);
  check(list.Count == index);
  check(index >= 1 && index <= zorvik::kMaxLoadedEntries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PhoneEntry blank;
  blank.Name.set_padded("blank");
  PhoneList list;
  const PhoneFileStatus status = zorvik::build_phone_list({data, size}, list, blank);
  check_links(list);

  const bool phone_file = size >= kRecord && data[123] == PhoneEntry::kFormatMark;
  if (!phone_file) {
    check(status == (size == 0 ? PhoneFileStatus::Ok : PhoneFileStatus::Invalid));
    check(list.Count == 1 && list.Head->Entry == blank);
    check(list.Unloaded.empty());
  } else {
    const size_t records = size / kRecord;
    const size_t loaded = std::min<size_t>(records, zorvik::kMaxLoadedEntries);
    check(list.Count == loaded);
    check((status == PhoneFileStatus::Cut) == (records > zorvik::kMaxLoadedEntries));
    check((status == PhoneFileStatus::PartRecord) ==
          (records <= zorvik::kMaxLoadedEntries && size % kRecord != 0));
    check(list.Unloaded.size() == size - loaded * kRecord);
    check(std::equal(list.Unloaded.begin(), list.Unloaded.end(), data + loaded * kRecord));
    size_t at = 0;
    for (const PhoneNode* n = list.Head; n; n = n->Next, at += kRecord) {
      const auto image = zorvik::encode(n->Entry);
      for (size_t i = 0; i < kRecord; ++i) {
        uint8_t want = data[at + i];
        if (std::find(std::begin(kBooleans), std::end(kBooleans), i) != std::end(kBooleans))
          want = want != 0;
        check(image[i] == want);
      }
    }
  }

  // What a save writes builds the same list again and keeps the same bytes.
  std::vector<uint8_t> again;
  for (const PhoneNode* n = list.Head; n; n = n->Next) {
    const auto image = zorvik::encode(n->Entry);
    again.insert(again.end(), image.begin(), image.end());
  }
  again.insert(again.end(), list.Unloaded.begin(), list.Unloaded.end());
  PhoneList reread;
  const PhoneFileStatus second = zorvik::build_phone_list(again, reread, blank);
  if (list.Head->Entry.FormatMark == PhoneEntry::kFormatMark) {
    // (The blank entry an invalid file gave is a phone file of its own.)
    check(second == (status == PhoneFileStatus::Invalid ? PhoneFileStatus::Ok : status));
    check(reread.Unloaded == list.Unloaded);
    check(reread.Count == list.Count);
    for (const PhoneNode *a = list.Head, *b = reread.Head; a; a = a->Next, b = b->Next)
      check(a->Entry == b->Entry);
  }
  zorvik::free_phone_list(list);
  zorvik::free_phone_list(reread);
  return 0;
}
