#include "directory/phone_list.h"

#include <vector>

#include "platform/files.h"
#include "screen/messages.h"
#include "screen/window.h"

namespace zorvik {

namespace {

constexpr size_t kRecord = PhoneEntry::kBytes;

// The character at 1-based position pos, a space past the end (a damaged
// record may hold a short text).
char at(std::string_view s, size_t pos) { return pos <= s.size() ? s[pos - 1] : ' '; }

// Keeps the file on disk as PHONE.OLD before it is replaced, a copy written
// the same safe way, over a link there rather than through it. No phone file
// yet: no backup either, as a fresh directory has no history. Returns the
// DOS code of the phone file that could not be read (the save must not go on),
// and leaves the backup's own failure in backup_code.
int keep_backup(const std::string& path, const std::string& backup, int& backup_code) {
  backup_code = 0;
  std::vector<uint8_t> old;
  bool longer = false;
  const int code = read_regular_file(path, kMaxPhoneFileBytes, old, &longer);
  if (code == dos::kFileNotFound) {
    erase_file(backup);
    return 0;
  }
  if (code != 0) return code;
  // Too long to be kept whole, so not to be replaced either.
  if (longer) return dos::kAccessDenied;
  backup_code = write_file_atomically(backup, old.data(), old.size(), 0600, LinkRule::ReplaceLink);
  return 0;
}

}  // namespace

PhoneDirectory::~PhoneDirectory() { free_phone_list(list); }

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

PhoneFileStatus build_phone_list(std::span<const uint8_t> bytes, PhoneList& list,
                                 const PhoneEntry& blank) {
  free_phone_list(list);
  insert_entry_after(list, nullptr, blank);
  if (bytes.empty()) return PhoneFileStatus::Ok;
  // Not even one whole record, or a first record that is no phone entry: only
  // the first record is looked at, it tells a phone file from anything else.
  if (bytes.size() < kRecord || bytes[123] != PhoneEntry::kFormatMark)
    return PhoneFileStatus::Invalid;
  decode(list.Head->Entry, bytes.data());
  size_t at = kRecord;
  for (; at + kRecord <= bytes.size() && list.Count < kMaxLoadedEntries; at += kRecord)
    decode(insert_entry_after(list, list.Tail, blank)->Entry, bytes.data() + at);
  // What the list cannot hold stays with it, to go back into the file.
  list.Unloaded.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  if (list.Unloaded.empty()) return PhoneFileStatus::Ok;
  return list.Unloaded.size() >= kRecord ? PhoneFileStatus::Cut : PhoneFileStatus::PartRecord;
}

PhoneFileRead read_phone_file(const std::string& path, PhoneList& list, const PhoneEntry& blank) {
  PhoneFileRead got;
  std::vector<uint8_t> bytes;
  bool longer = false;
  got.code = read_regular_file(path, kMaxPhoneFileBytes, bytes, &longer);
  if (got.code != 0) bytes.clear();
  got.status = build_phone_list(bytes, list, blank);
  if (longer && got.status != PhoneFileStatus::Invalid) got.status = PhoneFileStatus::TooLarge;
  const bool unreadable = got.code != 0 && got.code != dos::kFileNotFound;
  if (unreadable || got.status == PhoneFileStatus::Invalid ||
      got.status == PhoneFileStatus::TooLarge)
    list.NotLoadedFile = path;
  return got;
}

void report_phone_file(Toolkit& ui, const PhoneFileRead& read) {
  if (read.code != 0 && read.code != dos::kFileNotFound) {
    show_dos_error(ui, read.code);
    return;
  }
  switch (read.status) {
    case PhoneFileStatus::Ok: break;
    case PhoneFileStatus::Invalid: show_error(ui, kInvalidPhoneListText); break;
    case PhoneFileStatus::Cut: show_error(ui, kPhoneListCutText); break;
    case PhoneFileStatus::PartRecord: show_error(ui, kPartRecordText); break;
    case PhoneFileStatus::TooLarge: show_error(ui, kPhoneFileTooLargeText); break;
  }
}

void load_phone_list(Toolkit& ui, PhoneDirectory& phones, const ConfigRecord& config) {
  report_phone_file(
      ui, read_phone_file(config.PhoneFilePath.value(), phones.list, config.DefaultEntry));
  phones.view.Top = phones.view.Current = phones.list.Head;
  phones.view.Row = 1;
}

int save_phone_list(Toolkit& ui, PhoneList& list, const ConfigRecord& config, bool quiet) {
  if (!quiet) {
    open_window(ui, 30, 8, 55, 12, 1, true, "");
    write_at(ui, 3, 3, kNormal, "Updating Phone File");
    cursor_hidden(ui);
  }
  const std::string path = config.PhoneFilePath.value();
  int code = 0;
  if (!list.NotLoadedFile.empty() && list.NotLoadedFile == path) {
    // What is there was never read: a save would lose it.
    code = dos::kAccessDenied;
    if (!quiet) show_error(ui, kPhoneFileNotReplacedText);
  } else {
    std::vector<uint8_t> image;
    image.reserve(static_cast<size_t>(list.Count) * kRecord + list.Unloaded.size());
    for (const PhoneNode* n = list.Head; n; n = n->Next) {
      const auto rec = encode(n->Entry);
      image.insert(image.end(), rec.begin(), rec.end());
    }
    image.insert(image.end(), list.Unloaded.begin(), list.Unloaded.end());

    // The backup failing is said but does not stop the save (the new file is
    // written beside the old one and renamed over it); a phone file that cannot
    // be read now is not replaced.
    // A phone file that cannot be replaced is found out first, so that a failed
    // save does not move the backup on either.
    int backup_code = 0;
    code = check_save_target(path);
    if (code == 0) code = keep_backup(path, directory_of(path) + kBackupName, backup_code);
    if (backup_code != 0 && !quiet) show_dos_error(ui, backup_code);
    if (code == 0) {
      code = write_file_atomically(path, image.data(), image.size(), 0600);
      // The same cause twice (a read-only directory) is said once.
      if (code != 0 && code != backup_code && !quiet) show_dos_error(ui, code);
    } else if (!quiet) {
      show_dos_error(ui, code);
    }
  }
  if (!quiet) close_window(ui);
  // Still different from the file when the save failed, whatever was changed
  // before (an edit saves at once): the exit tries again.
  list.Modified = code != 0;
  return code;
}

void free_phone_list(PhoneList& list) {
  for (PhoneNode* n = list.Head; n;) {
    PhoneNode* next = n->Next;
    delete n;
    n = next;
  }
  list.Head = list.Tail = nullptr;
  list.Count = 0;
  list.Unloaded.clear();
  list.NotLoadedFile.clear();
}

void free_phone_list(Toolkit& ui, PhoneList& list, bool show_invalid) {
  if (show_invalid) show_error(ui, kInvalidPhoneListText);
  free_phone_list(list);
}

PhoneNode* insert_entry_after(PhoneList& list, PhoneNode* anchor, const PhoneEntry& default_entry) {
  // Count and Index are one byte: a full list takes no more.
  if (list.Count >= kMaxLoadedEntries) return nullptr;
  auto* node = new PhoneNode;
  node->Entry = default_entry;
  ++list.Count;
  if (!list.Head) {
    list.Head = list.Tail = node;
    node->Index = list.Count;
    return node;
  }
  if (!anchor) {
    // Not used by the program: in front of the first node.
    node->Next = list.Head;
    list.Head->Prev = node;
    list.Head = node;
    node->Index = 1;
    renumber_from(node);
    return node;
  }
  node->Prev = anchor;
  node->Next = anchor->Next;
  anchor->Next = node;
  node->Index = static_cast<uint8_t>(anchor->Index + 1);
  if (node->Next) {
    node->Next->Prev = node;
    renumber_from(node);
  } else {
    list.Tail = node;
  }
  return node;
}

void delete_current_entry(PhoneDirectory& phones, const PhoneEntry& default_entry) {
  PhoneList& list = phones.list;
  ListView& view = phones.view;
  PhoneNode* c = view.Current;
  if (!c) return;
  if (!c->Prev && !c->Next) {
    c->Entry = default_entry;
    list.Head = list.Tail = c;
  } else {
    PhoneNode* prev = c->Prev;
    PhoneNode* next = c->Next;
    if (prev)
      prev->Next = next;
    else
      list.Head = next;
    if (next)
      next->Prev = prev;
    else
      list.Tail = prev;
    if (next) {
      next->Index = c->Index;
      renumber_from(next);
    }
    PhoneNode* now = next ? next : prev;
    if (view.Top == c) view.Top = now;
    --list.Count;
    delete c;
    view.Current = now;
  }
  list.Modified = true;
}

void renumber_from(PhoneNode* node) {
  for (PhoneNode* p = node; p && p->Next; p = p->Next)
    p->Next->Index = static_cast<uint8_t>(p->Index + 1);
}

std::string format_entry_date(std::string_view stored, uint8_t style) {
  auto pick = [&](size_t a, size_t b) { return std::string{at(stored, a), at(stored, b)}; };
  switch (style) {
    case 1: return pick(4, 5) + at(stored, 3) + pick(7, 8) + at(stored, 6) + pick(1, 2);
    case 2: return pick(7, 8) + at(stored, 3) + pick(4, 5) + at(stored, 6) + pick(1, 2);
    default: return std::string(stored);
  }
}

std::string format_entry_time(std::string_view stored, bool twelve_hour) {
  if (!twelve_hour) return std::string(stored);
  // A space (or anything else that is not a digit) counts as 0.
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
  int h = (digit(at(stored, 1)) * 10 + digit(at(stored, 2))) % 24;
  const char* suffix = h < 12 ? " Am" : " Pm";
  if (h == 0)
    h = 12;
  else if (h > 12)
    h -= 12;
  std::string out = h < 10 ? " " + std::to_string(h) : std::to_string(h);
  out += ':';
  out += at(stored, 4);
  out += at(stored, 5);
  return out + suffix;
}

}  // namespace zorvik
