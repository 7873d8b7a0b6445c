#pragma once
#include <cstdint>
#include <string>

#include "directory/directory.h"

namespace zorvik {

// The full-screen browser of the dialing directory (Alt-D). Runs until Esc, or
// until C, Enter or M ask for a call; the dialer starts once the screen is gone.
void dial_screen(DirectoryContext& ctx);

// Draws one entry on the cursor's row of the list window; line_mode is kNormal
// or kReverse (the selection bar).
void draw_entry_line(DirectoryContext& ctx, const PhoneNode& node, int line_mode);
// Clears the list window and draws up to 15 entries from Top; Row follows
// Current. The entry editor and info screen call it when they close.
void draw_list(DirectoryContext& ctx);
// Up, Down, PgUp, PgDn, Home and End on the list.
void move_selection(DirectoryContext& ctx, uint8_t scan_code);

// The commands F, L, S, V and P.
void find_entry(DirectoryContext& ctx);
void load_another_list(DirectoryContext& ctx);
void sort_list(DirectoryContext& ctx);
void move_entry(DirectoryContext& ctx);
void print_list(DirectoryContext& ctx);

// The sort itself, by key 'B' (name, ignoring case), 'T' (most called first)
// or 'L' (most recent call first); equal keys keep their order, marks travel
// with their entries, numbers stay with the positions.
void sort_phone_list(PhoneList& list, char key);
// The first entry whose name, else whose number, holds text (letters compared
// in upper case); none when nothing does.
PhoneNode* find_phone_entry(const PhoneList& list, const std::string& text);

inline constexpr const char* kMaximumRecordsText = "Maximum Phone Records Reached";
inline constexpr const char* kNoPrinterText = "No System Printer (lpr Not Found): Print to a File";
inline constexpr const char* kPrinterRefusedText =
    "The System Printer Refused the Listing (lpr Failed)";
inline constexpr const char* kPathTooLongText = "Path Too Long: 40 Characters at Most";

}  // namespace zorvik
