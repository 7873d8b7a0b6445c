#pragma once
// What a dial command means on an Internet line: a host name or address with an
// optional port, or a telephone number looked up in the phone map.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::modem {

// The phone map: a text file in the program directory, one "number = host[:port]"
// a line, with an optional "raw" or "telnet" after the address, or
// "number = ssh://[user@]host[:port]". ';' or '#' starts a comment.
inline constexpr const char* kPhoneMapName = "ZORVIK.MAP";
// Bounds on what is read from it.
inline constexpr size_t kPhoneMapMaxBytes = 64 * 1024;
inline constexpr size_t kPhoneMapMaxEntries = 1000;

inline constexpr uint16_t kTelnetPort = 23;
inline constexpr uint16_t kSshPort = 22;
inline constexpr const char* kSshScheme = "ssh://";
inline constexpr size_t kUserNameMax = 32;

// How the connection speaks: telnet once the far end starts negotiating
// (automatic), forced either way by the phone map, or SSH for an ssh:// address.
enum class LineMode { Auto, Telnet, Raw, Ssh };

struct DialTarget {
  std::string host;  // a name, a dotted IPv4 address or a bare IPv6 address
  uint16_t port = kTelnetPort;
  LineMode mode = LineMode::Auto;
  std::string user;  // SSH only: the user named in the address, else empty
  bool operator==(const DialTarget&) const = default;
};

struct PhoneMapEntry {
  std::string number;  // normalised
  DialTarget target;
};

// Parses "host", "host:port", "[v6]:port", "v6"; nullopt when it is not an address.
// A name needs a letter; an all-digit text is an address only as four dotted parts.
// "ssh://[user@]" in front (any letter case) makes an SSH target, port 22 unless given.
std::optional<DialTarget> parse_address(std::string_view text);

// A name that can be a login on the far end: letters, digits, ".", "_", "-"
// (not first), at most kUserNameMax characters.
bool valid_user_name(std::string_view user);

// The form numbers are compared in: spaces and the usual punctuation of written
// telephone numbers ("-", "(", ")", ".", "/") dropped, letters in upper case.
std::string normalise_number(std::string_view number);

// Reads a phone map; lines that do not parse are skipped.
std::vector<PhoneMapEntry> parse_phone_map(std::string_view text);
// Loads dir + kPhoneMapName; an absent or unreadable file is an empty map.
std::vector<PhoneMapEntry> load_phone_map(const std::string& program_dir);

// The target of the characters after "D": leading T or P and dial modifiers
// (",", "W", "@", "!", ";", "*70"-style codes, prefixes such as "9," or "1"
// before a host name) are passed over. The phone map is tried first, then an
// ssh:// address anywhere in the string, then the last word as an address.
std::optional<DialTarget> resolve_dial_string(std::string_view dial,
                                              const std::vector<PhoneMapEntry>& map);

}  // namespace zorvik::modem
