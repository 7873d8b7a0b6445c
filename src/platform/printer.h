#pragma once
#include <string>
#include <string_view>

namespace zorvik {

// The system printer, the program's "PRN": text handed to lpr.
// Returns 0 once lpr has taken it, kNoPrinter when there is no lpr on the
// search path, kPrinterRefused when lpr ends with an error, else the DOS code
// of the failure to start it.
inline constexpr int kNoPrinter = -1;
inline constexpr int kPrinterRefused = -2;
int print_on_system_printer(const std::string& text);
// The same, looking for lpr in the given ":"-separated directories.
int print_on_system_printer(const std::string& text, const std::string& search_path);

// A file or device named for a printed listing. It is opened without blocking
// and told apart by what the opened descriptor is: a FIFO without a reader fails
// at once instead of hanging, and an existing file stays as it is until the
// caller, having asked, replaces it. Every call leaves a DOS code in last_error.
class PrintTarget {
 public:
  enum class Kind {
    NewFile,       // created by the open
    ExistingFile,  // a regular file already there, not yet changed
    Device,        // a character device (a printer port) or a FIFO: written as it is
  };
  // A device that takes nothing for this long fails the write ("Device write
  // fault") rather than holding the program.
  static constexpr int kStalledDeviceMs = 60'000;

  PrintTarget() = default;
  ~PrintTarget();
  PrintTarget(const PrintTarget&) = delete;
  PrintTarget& operator=(const PrintTarget&) = delete;

  // Anything but a regular file, a character device or a FIFO (a directory, a
  // disk) is refused as "File access denied".
  bool open(const std::string& name);
  Kind kind() const { return kind_; }
  // Empties an existing file, to be written from its start.
  bool replace();
  bool write(std::string_view text);
  bool close();

  int last_error = 0;

 private:
  int fd_ = -1;
  Kind kind_ = Kind::NewFile;
};

// name made absolute against the current directory, "." and ".." resolved as
// text; letter case and links are left as they are.
std::string full_path(const std::string& name);

}  // namespace zorvik
