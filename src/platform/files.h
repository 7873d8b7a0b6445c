#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {

// DOS result codes, as the program's messages know them.
namespace dos {
constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpen = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;
constexpr int kFileNotOpen = 103;
// A device or FIFO where the program wants a file of its own.
constexpr int kDeviceInvalidHere = 300;
constexpr int kDiskFull = 301;
}  // namespace dos

// The one table from a failed POSIX call's errno to the DOS code whose text fits.
// not_found is 2 or 3 as the caller's operation means (a file or a path).
int dos_code_from_errno(int err, int not_found = dos::kFileNotFound);

enum class OpenMode { Read, ReadWrite, Write };

// A file opened, used and closed within one operation; every call leaves a DOS
// result code in last_error (0 on success).
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool open(const std::string& path, OpenMode mode);
  // Opens an existing regular file, links followed, for one of the program's own
  // files. Nothing else is opened at all: a FIFO could hold the program for ever
  // and opening a device can act on it, so either is refused with 300 (a
  // directory with 5), and the descriptor is checked again once open.
  bool open_regular(const std::string& path, OpenMode mode);
  // Creates a file that does not exist yet (O_EXCL): never through a link, never
  // over anything already there (both refused with 5).
  bool create_new(const std::string& path, unsigned mode_bits = 0644);
  // Creates or truncates; mode_bits as for creat (0600 for files that hold passwords).
  bool create(const std::string& path, unsigned mode_bits = 0644);
  bool is_open() const { return fd_ >= 0; }
  // Reads up to len bytes; returns the count (short at the end of the file).
  size_t read(void* buf, size_t len);
  // Writes all or reports; returns the count written.
  size_t write(const void* buf, size_t len);
  bool seek(int64_t pos);
  int64_t size();
  bool truncate_here();
  // Sets the permission bits exactly (fchmod: on the open file, not by name).
  bool set_mode(unsigned mode_bits);
  // Puts what was written on the disk (fsync).
  bool sync();
  bool close();
  // A character device or FIFO (a device where the program refuses devices).
  bool is_device();

  int last_error = 0;

 private:
  int fd_ = -1;
};

// The whole of a regular file (open_regular's rules), at most limit bytes: a
// file of the program's own is never read without bound. *longer, when given,
// tells whether the file holds more than that. Returns 0, or the DOS code
// (2 when it does not exist).
int read_regular_file(const std::string& path, size_t limit, std::vector<uint8_t>& out,
                      bool* longer = nullptr);

// What a save does with a symbolic link in the target's place.
enum class LinkRule {
  // Written through to the file the links end at (a settings file kept among
  // someone's dotfiles), which must be a regular file; a link to anything else,
  // or to nothing, is refused.
  WriteThrough,
  // The name itself gets the new file and the link is gone (a backup: whatever a
  // planted link points at is left alone).
  ReplaceLink,
};

// Whether a save could replace what path names: 0, with the name the new file
// will take in *target (the end of the links, for WriteThrough), or the DOS
// code of the refusal write_file_atomically would give.
int check_save_target(const std::string& path, LinkRule links = LinkRule::WriteThrough,
                      std::string* target = nullptr);

// Writes the whole image under a new, unpredictable name beside the target
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode_bits exactly), puts it on the disk and
// renames it over the target, so a crash never leaves half a file and nothing
// is written through a planted name. A target that is a device, FIFO or
// directory is refused (300, 5), and so is an existing file the user may not
// write (5): it is still there afterwards, not replaced. Returns a DOS code.
int write_file_atomically(const std::string& path, const void* data, size_t len,
                          unsigned mode_bits = 0644, LinkRule links = LinkRule::WriteThrough);

// Makes dir and any missing parents, the last one readable by its owner only
// (it will hold sign-on passwords). TRUE when dir is a directory afterwards.
bool make_private_directory(const std::string& dir);

bool file_exists(const std::string& path);
int erase_file(const std::string& path);
int rename_file(const std::string& from, const std::string& to);

// What a path names, the path itself: a link counts as a link, even one that
// points nowhere, so that nothing is reached through it unawares.
enum class PathKind { None, File, Directory, Link, Other };
PathKind path_kind_no_follow(const std::string& path);

// 0 when dir ("" is the current directory) can be searched, else the DOS code
// (3 when it does not exist).
int check_directory(const std::string& dir);

// An ordinary file found in a directory.
struct DirectoryEntry {
  std::string name;  // no path
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970, UTC
};
// The ordinary files of dir ("" is the current directory; otherwise it ends in
// "/") whose names match the wildcard pattern (* ? [..], a leading "." only by
// a "." in the pattern), links followed, in no particular order. Returns 0, or
// the DOS code when the directory cannot be read (3 when it does not exist).
int list_directory(const std::string& dir, const std::string& pattern,
                   std::vector<DirectoryEntry>& found);

// Modification time in seconds since 1970 UTC (0 when unknown).
int64_t file_mtime(const std::string& path);
// Sets the modification (and access) time; FALSE on failure.
bool set_file_mtime(const std::string& path, int64_t seconds);

}  // namespace zorvik
