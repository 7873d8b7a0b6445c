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

// Reads what the phone file holds now, to keep it as the backup. 0 when it was
// read (or there is none: then *exists is FALSE), else the DOS code.
int read_whole_file(const std::string& path, std::vector<uint8_t>& out, bool& exists) {
  exists = false;
  File f;
  if (!f.open(path, OpenMode::Read)) {
    const int code = f.last_error;
    return code == dos::kFileNotFound ? 0 : code;
  }
  exists = true;
  uint8_t buf[8192];
  for (;;) {
    const size_t n = f.read(buf, sizeof buf);
    if (f.last_error != 0) return f.last_error;
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  f.close();
  return 0;
}

// Keeps the file on disk as PHONE.OLD before it is replaced. No phone file
// yet: no backup either, as a fresh directory has no history.
int keep_backup(const std::string& path, const std::string& backup) {
  std::vector<uint8_t> old;
  bool exists = false;
  const int code = read_whole_file(path, old, exists);
  if (code != 0) return code;
  if (!exists) {
    erase_file(backup);
    return 0;
  }
  return write_file_atomically(backup, old.data(), old.size(), 0600);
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
  // A part-record at the end is left out.
  for (size_t at = kRecord; at + kRecord <= bytes.size(); at += kRecord) {
    PhoneNode* n = insert_entry_after(list, list.Tail, blank);
    if (!n) return PhoneFileStatus::Cut;
    decode(n->Entry, bytes.data() + at);
  }
  return PhoneFileStatus::Ok;
}

void load_phone_list(Toolkit& ui, PhoneDirectory& phones, const ConfigRecord& config) {
  PhoneList& list = phones.list;
  // One record more than the list holds tells that the file goes on.
  std::vector<uint8_t> bytes((kMaxLoadedEntries + 1) * kRecord);
  size_t got = 0;
  File f;
  if (f.open(config.PhoneFilePath.value(), OpenMode::Read)) {
    while (got < bytes.size()) {
      const size_t n = f.read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    f.close();
  }
  // Unreadable or missing: one blank entry, without a word.
  const PhoneFileStatus status =
      build_phone_list(std::span<const uint8_t>(bytes.data(), got), list, config.DefaultEntry);
  if (status == PhoneFileStatus::Invalid) {
    // The file is not touched: only the next save replaces it.
    free_phone_list(ui, list, true);
    insert_entry_after(list, nullptr, config.DefaultEntry);
  } else if (status == PhoneFileStatus::Cut) {
    show_error(ui, kPhoneListCutText);
  }
  phones.view.Top = phones.view.Current = list.Head;
  phones.view.Row = 1;
}

int save_phone_list(Toolkit& ui, PhoneList& list, const ConfigRecord& config, bool quiet) {
  if (!quiet) {
    open_window(ui, 30, 8, 55, 12, 1, true, "");
    write_at(ui, 3, 3, kNormal, "Updating Phone File");
    cursor_hidden(ui);
  }
  const std::string path = config.PhoneFilePath.value();
  std::vector<uint8_t> image;
  image.reserve(static_cast<size_t>(list.Count) * kRecord);
  for (const PhoneNode* n = list.Head; n; n = n->Next) {
    const auto rec = encode(n->Entry);
    image.insert(image.end(), rec.begin(), rec.end());
  }

  // The backup failing is said but does not stop the save: the new file is
  // written beside the old one and renamed over it, so nothing is lost either way.
  const int backup_code = keep_backup(path, directory_of(path) + kBackupName);
  if (backup_code != 0 && !quiet) show_dos_error(ui, backup_code);
  const int code = write_file_atomically(path, image.data(), image.size(), 0600);
  // The same cause twice (a read-only directory) is said once.
  if (code != 0 && code != backup_code && !quiet) show_dos_error(ui, code);

  if (!quiet) close_window(ui);
  // Still different from the file when the write failed: the exit tries again.
  if (code == 0) list.Modified = false;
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
