#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // What the phone file held past the records loaded (records beyond the 255 the
  // list holds, a part-record at the end): written back unchanged after them.
  std::vector<uint8_t> Unloaded;
  // The phone file this list was to come from, when it is there but was not
  // loaded (it could not be read, is no phone list, or is too large to hold):
  // no save replaces it. Empty otherwise.
  std::string NotLoadedFile;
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

// The largest phone file read: 1 MiB, the 255 records the list holds and some
// 7,700 more kept for it. A larger one (or a device's endless bytes) is never
// read whole.
inline constexpr size_t kMaxPhoneFileBytes = size_t{1} << 20;

inline constexpr const char* kInvalidPhoneListText = "Invalid Phone List Format!";
inline constexpr const char* kPhoneListCutText =
    "Phone List Too Long: 255 Entries Loaded, the Rest Kept in the File";
inline constexpr const char* kPartRecordText =
    "Phone File Ends in a Part-Record: It Is Kept as It Is";
inline constexpr const char* kPhoneFileTooLargeText =
    "Phone File Too Large: Only Loaded in Part, Never Saved Over";
inline constexpr const char* kPhoneFileNotReplacedText =
    "Phone File Not Replaced: It Could Not Be Loaded";
inline constexpr const char* kBackupName = "PHONE.OLD";

// What a phone file's bytes made: a list; a list of 255 entries with more
// records kept; a list with a part-record kept; (not a phone file) one blank
// entry; or, read from a file larger than kMaxPhoneFileBytes, a list of its
// start only.
enum class PhoneFileStatus { Ok, Cut, PartRecord, Invalid, TooLarge };
// The list of the records in bytes (emptied first): one entry per whole
// record, at least one, at most 255; the bytes after the records loaded go to
// Unloaded. Touches nothing but the list.
PhoneFileStatus build_phone_list(std::span<const uint8_t> bytes, PhoneList& list,
                                 const PhoneEntry& blank);

// What reading a phone file gave. code: 0 when it was read, 2 when there is
// none (a new, empty directory), else the DOS code of a file that is there but
// cannot be read.
struct PhoneFileRead {
  int code = 0;
  PhoneFileStatus status = PhoneFileStatus::Ok;
};
// Builds list (emptied first) from the phone file at path, read without
// blocking and no further than kMaxPhoneFileBytes: a FIFO or device is not read
// at all. A file that cannot be read, is no phone list or is too large to hold
// is noted in NotLoadedFile. Shows nothing.
PhoneFileRead read_phone_file(const std::string& path, PhoneList& list, const PhoneEntry& blank);
// Says what a load found, once: the DOS text of a file that cannot be read,
// "Invalid Phone List Format!", or what was kept of a file too long to load.
void report_phone_file(Toolkit& ui, const PhoneFileRead& read);

// (Re)builds the list from the file named by PhoneFilePath and says what it
// found (report_phone_file). A missing file gives one blank entry without a
// word, as do (with their message) one that cannot be read and one whose first
// record is not a phone entry or that is too short to hold one; none of these
// is touched, and no save replaces the ones that are there. Leaves the view on
// the first entry; Modified is not changed.
void load_phone_list(Toolkit& ui, PhoneDirectory& phones, const ConfigRecord& config);

// Writes the list, and after it what it kept unloaded, to the phone file: the
// previous file is kept as PHONE.OLD in the same directory (a link there is
// replaced, never written through), and the new one is written beside it and
// renamed into place, owner-only (it holds passwords); a symbolic link to a
// regular file is written through. A phone file that was not loaded, or that
// cannot be read now, is not replaced. A failure is shown with its text and
// leaves the file on disk as it was and Modified TRUE, so the exit tries
// again. quiet: no window and no message (the program is ending on a signal
// and can show nothing). Returns the DOS code of the failure, 0 on success.
int save_phone_list(Toolkit& ui, PhoneList& list, const ConfigRecord& config, bool quiet = false);

// Releases every node and what the list kept of its file; with show_invalid,
// first "Invalid Phone List Format!".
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
