#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/config_record.h"
#include "records/phone_entry.h"

namespace zorvik {

struct Toolkit;

// One directory entry in memory.
struct PhoneNode {
  PhoneEntry Entry;  // exactly the 132 bytes the phone file stores
  PhoneNode* Prev = nullptr;
  PhoneNode* Next = nullptr;
  bool Marked = false;  // marked for dialing; never stored
  uint8_t Index = 0;    // 1-based position, shown as the entry's number
};

// The in-memory directory. Its nodes are owned by the list: free_phone_list
// releases them, and so does the owning PhoneDirectory when it goes.
struct PhoneList {
  PhoneNode* Head = nullptr;
  PhoneNode* Tail = nullptr;
  uint8_t Count = 0;
  bool Modified = false;  // differs from the phone file; saved at exit
};

// The dial screen's selection, saved and restored whole by the Move command.
struct ListView {
  PhoneNode* Top = nullptr;
  PhoneNode* Current = nullptr;
  uint8_t Row = 1;  // 1..15, the row of Current in the list window
};

// The list and its selection: one instance for the whole run.
struct PhoneDirectory {
  PhoneDirectory() = default;
  ~PhoneDirectory();
  PhoneDirectory(const PhoneDirectory&) = delete;
  PhoneDirectory& operator=(const PhoneDirectory&) = delete;

  PhoneList list;
  ListView view;
};

// The list holds at most this many entries: Count and Index are one byte each.
inline constexpr int kMaxLoadedEntries = 255;
// The dial screen's Add stops here.
inline constexpr int kMaxAddedEntries = 99;

inline constexpr const char* kInvalidPhoneListText = "Invalid Phone List Format!";
inline constexpr const char* kPhoneListCutText =
    "Phone List Too Long: Only the First 255 Entries Loaded";
inline constexpr const char* kBackupName = "PHONE.OLD";

// What a phone file's bytes made: a list, a list cut at 255 entries, or (not a
// phone file) one blank entry.
enum class PhoneFileStatus { Ok, Cut, Invalid };
// The list of the records in bytes (emptied first): one entry per whole
// record, at least one, at most 255. Touches nothing but the list.
PhoneFileStatus build_phone_list(std::span<const uint8_t> bytes, PhoneList& list,
                                 const PhoneEntry& blank);

// (Re)builds the list from the file named by PhoneFilePath; expects an empty
// list. A missing or unreadable file gives one blank entry without a word; a
// file whose first record is not a phone entry, or too short to hold one, gives
// one blank entry and "Invalid Phone List Format!" (the file is not touched).
// Past 255 records the rest is left in the file and said once. Leaves the view
// on the first entry; Modified is not changed.
void load_phone_list(Toolkit& ui, PhoneDirectory& phones, const ConfigRecord& config);

// Writes the list to the phone file: the previous file is kept as PHONE.OLD in
// the same directory, and the new one is written beside it and renamed into
// place, owner-only (it holds passwords); a symbolic link is written through.
// A failure is shown with its DOS text and leaves the file on disk as it was
// and Modified TRUE, so the exit tries again. quiet: no window and no message
// (the program is ending on a signal and can show nothing). Returns the DOS
// code of the failure, 0 on success.
int save_phone_list(Toolkit& ui, PhoneList& list, const ConfigRecord& config, bool quiet = false);

// Releases every node; with show_invalid, first "Invalid Phone List Format!".
void free_phone_list(Toolkit& ui, PhoneList& list, bool show_invalid);
// The same without a message (exit, and the destructor).
void free_phone_list(PhoneList& list);

// A new node holding a copy of default_entry, linked after anchor (or the
// only node of an empty list); nodes behind it are renumbered.
PhoneNode* insert_entry_after(PhoneList& list, PhoneNode* anchor, const PhoneEntry& default_entry);

// Removes the view's Current node; the only node is blanked instead (a copy of
// default_entry, keeping its mark and number). The successor, else the
// predecessor, becomes current; Modified is set.
void delete_current_entry(PhoneDirectory& phones, const PhoneEntry& default_entry);

// Recomputes Index of every node after node.
void renumber_from(PhoneNode* node);

// Display forms of the stored YY/MM/DD and HH:MM: style 1 MM/DD/YY, 2 DD/MM/YY,
// anything else unchanged; the time unchanged, or "hh:mm Am"/"hh:mm Pm".
std::string format_entry_date(std::string_view stored, uint8_t style);
std::string format_entry_time(std::string_view stored, bool twelve_hour);

// The directory part of a path, ending in "/" (empty for a bare name).
std::string directory_of(const std::string& path);

}  // namespace zorvik
