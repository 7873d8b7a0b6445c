#pragma once
#include <string>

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

// name made absolute against the current directory, "." and ".." resolved as
// text; letter case and links are left as they are.
std::string full_path(const std::string& name);

}  // namespace zorvik
