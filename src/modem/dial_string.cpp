#include "modem/dial_string.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace zorvik::modem {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Takes at most five digits and a value in 1..65535: "080" gives 80, while "0", "65536" and "+80"
// give nullopt. The length check also keeps v from overflowing.
std::optional<uint16_t> parse_port(std::string_view p) {
  if (p.empty() || p.size() > 5) return std::nullopt;
  uint32_t v = 0;
  for (char c : p) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v == 0 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

bool valid_ipv6(const std::string& h) {
  // inet_pton stops at a NUL: check every character, not only those before one.
  const bool address_characters = std::all_of(h.begin(), h.end(), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
  in6_addr a;
  return address_characters && inet_pton(AF_INET6, h.c_str(), &a) == 1;
}

// A name is letters, digits, '.', '-' and '_', at most 253 characters, with no ".." and not
// starting with '.' or '-'.
bool valid_host(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  bool letter = false;
  for (size_t i = 0; i < h.size(); ++i) {
    char c = h[i];
    if (is_alpha(c)) {
      letter = true;
    } else if (!is_digit(c) && c != '.' && c != '-' && c != '_') {
      return false;
    }
    if (c == '.' && i + 1 < h.size() && h[i + 1] == '.') return false;
  }
  if (h.front() == '.' || h.front() == '-') return false;
  if (letter) return true;
  // Digits and dots only: an address only in the four-part dotted form, so that a
  // telephone number is never taken for one.
  in_addr a;
  return inet_pton(AF_INET, std::string(h).c_str(), &a) == 1;
}

// "ssh://" in any letter case at the start of text.
bool starts_with_ssh_scheme(std::string_view text) {
  // Each text character is lowered before the compare, which relies on the scheme constant being
  // in lower case.
  const std::string_view scheme = kSshScheme;
  if (text.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (lower(text[i]) != scheme[i]) return false;
  return true;
}

// Declared ahead because parse_ssh_address and parse_address_ex call each other.
std::optional<DialTarget> parse_address_ex(std::string_view text, bool& has_port);

// The part after "ssh://": "[user@]host[:port]".
std::optional<DialTarget> parse_ssh_address(std::string_view text) {
  std::string user;
  // The last '@' splits the user from the host; an earlier '@' stays in the user part, where
  // valid_user_name refuses it.
  const size_t at = text.rfind('@');
  if (at != std::string_view::npos) {
    user = std::string(text.substr(0, at));
    if (!valid_user_name(user)) return std::nullopt;
    text = text.substr(at + 1);
  }
  bool has_port = false;
  auto t = parse_address_ex(text, has_port);
  if (!t || t->mode != LineMode::Auto) return std::nullopt;
  if (!has_port) t->port = kSshPort;
  t->mode = LineMode::Ssh;
  t->user = std::move(user);
  return t;
}

std::optional<DialTarget> parse_address_ex(std::string_view text, bool& has_port) {
  has_port = false;
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (starts_with_ssh_scheme(text)) {
    // Setting has_port means resolve_dial_string never adds a following port word to an SSH
    // target.
    has_port = true;  // an SSH address is whole: no separate port word follows it
    return parse_ssh_address(text.substr(std::string_view(kSshScheme).size()));
  }
  DialTarget t;
  // Bracketed IPv6: "[::1]:2323" gives host "::1" and port 2323. Anything after ']' other than
  // ":port" is refused, and "[]" fails valid_ipv6.
  if (text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    t.host = std::string(text.substr(1, close - 1));
    if (!valid_ipv6(t.host)) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      auto port = parse_port(rest.substr(1));
      if (!port) return std::nullopt;
      t.port = *port;
      has_port = true;
    }
    return t;
  }
  size_t colons = std::count(text.begin(), text.end(), ':');
  // Two or more colons mean a bare IPv6 address, which cannot carry a port; unlike a name, it is
  // kept in the case it was written.
  if (colons > 1) {
    t.host = std::string(text);
    if (!valid_ipv6(t.host)) return std::nullopt;
    return t;
  }
  std::string_view host = text;
  // Exactly one colon splits host from port; "host:" or "host:abc" fails parse_port and the whole
  // text is refused.
  if (colons == 1) {
    size_t c = text.find(':');
    host = text.substr(0, c);
    auto port = parse_port(text.substr(c + 1));
    if (!port) return std::nullopt;
    t.port = *port;
    has_port = true;
  }
  if (!valid_host(host)) return std::nullopt;
  t.host.reserve(host.size());
  // Names are lowered so that targets compare equal whatever case was dialled.
  for (char c : host) t.host += lower(c);
  return t;
}

// Words of a dial string end at these characters, and normalise_number drops the same set, so a
// key built across several words can still match a map number.
bool is_separator(char c) { return c == ' ' || c == ',' || c == '!' || c == '@' || c == ';'; }

}  // namespace

bool valid_user_name(std::string_view user) {
  // For example "j.doe-2" passes, while "-root" and an empty name fail.
  if (user.empty() || user.size() > kUserNameMax || user.front() == '-') return false;
  return std::all_of(user.begin(), user.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
  });
}

std::optional<DialTarget> parse_address(std::string_view text) {
  bool has_port = false;
  return parse_address_ex(text, has_port);
}

// For example "(555) 123-4567" gives "5551234567" and "*70,555" gives "*70555"; letters become
// upper case, and '*', '#' and '+' are kept.
std::string normalise_number(std::string_view number) {
  std::string n;
  for (char c : number) {
    if (c == ' ' || c == '\t' || c == '-' || c == '(' || c == ')' || c == '.' || c == '/' ||
        c == ',' || c == '!' || c == '@' || c == ';')
      continue;
    n += upper(c);
  }
  return n;
}

std::vector<PhoneMapEntry> parse_phone_map(std::string_view text) {
  std::vector<PhoneMapEntry> map;
  // The text is cut at kPhoneMapMaxBytes first, so a line crossing that point is parsed only up to
  // the cut.
  if (text.size() > kPhoneMapMaxBytes) text = text.substr(0, kPhoneMapMaxBytes);
  while (!text.empty() && map.size() < kPhoneMapMaxEntries) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' is still read, and text then becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    // ';' starts a comment anywhere; '#' at the start of a line, or after a blank
    // once the "=" is passed, so that "*70#"-style codes can still be numbers.
    size_t cut = line.find(';');
    // For example "*70#=host" keeps its '#'. "555 = host # note" is cut at the '#' because an '='
    // lies before it, while "555 #1 = host" keeps "#1" in the number.
    for (size_t i = 0; i < line.size() && i < cut; ++i)
      if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
        std::string_view before = trim(line.substr(0, i));
        if (before.empty() || before.find('=') != std::string_view::npos) {
          cut = i;
          break;
        }
      }
    line = trim(line.substr(0, cut));
    size_t eq = line.find('=');
    // Lines that are empty once comments are removed, or that have no '=', are skipped.
    if (line.empty() || eq == std::string_view::npos) continue;

    std::string number = normalise_number(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (number.empty() || value.empty()) continue;

    // The value is the address up to the first blank, followed by an optional mark that is
    // compared in lower case.
    size_t space = value.find_first_of(" \t");
    std::string_view address = value.substr(0, space);
    std::string_view mark =
        space == std::string_view::npos ? std::string_view{} : trim(value.substr(space));
    auto target = parse_address(address);
    if (!target) continue;
    std::string m;
    for (char c : mark) m += lower(c);
    // An SSH target takes no mark, "raw" or "telnet" forces the mode, and any other mark drops the
    // line. Entries with the same number are all kept, and resolve_dial_string uses the first.
    if (target->mode == LineMode::Ssh && !m.empty())
      continue;
    else if (m == "raw")
      target->mode = LineMode::Raw;
    else if (m == "telnet")
      target->mode = LineMode::Telnet;
    else if (!m.empty())
      continue;
    map.push_back({std::move(number), std::move(*target)});
  }
  return map;
}

std::vector<PhoneMapEntry> load_phone_map(const std::string& program_dir) {
  std::string path = program_dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kPhoneMapName;
  // Non-blocking and regular files only: a FIFO or a device there must not hang the modem.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // A missing file or one that cannot be opened gives an empty map.
  if (fd < 0) return {};
  struct stat st;
  std::string text;
  // Anything other than a regular file leaves the text empty and so gives an empty map.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(kPhoneMapMaxBytes);
    size_t have = 0;
    while (have < text.size()) {
      ssize_t n = ::read(fd, text.data() + have, text.size() - have);
      // End of file, a read error or a would-block stops the loop, and what was read before it is
      // kept.
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    text.resize(have);
  }
  ::close(fd);
  return parse_phone_map(text);
}

std::optional<DialTarget> resolve_dial_string(std::string_view dial,
                                              const std::vector<PhoneMapEntry>& map) {
  // After trimming, trailing ';' and spaces are dropped, then one leading 'T' or 'P'.
  std::string_view s = trim(dial);
  while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.remove_suffix(1);
  if (!s.empty() && (upper(s.front()) == 'T' || upper(s.front()) == 'P')) s.remove_prefix(1);

  // "@" is a dial modifier elsewhere, so an ssh:// address is taken whole first
  // (after the phone map, which may hold a number that only looks like one).
  bool ssh_named = false;
  std::optional<DialTarget> ssh;
  for (size_t at = 0; at < s.size() && !ssh_named; ++at)
    if (starts_with_ssh_scheme(s.substr(at))) {
      std::string_view rest = s.substr(at);
      ssh = parse_address(rest.substr(0, rest.find_first_of(" ,;")));
      ssh_named = true;
    }

  // Where a number or a host may begin: the start, after blanks and dial
  // modifiers, and after a "*70"-style code or a "W" wait.
  std::vector<size_t> starts;
  size_t i = 0;
  auto add_start = [&](size_t at) {
    // A position is added only if it differs from the previous one and lies inside the string, so
    // starts stays in ascending order without repeats.
    if (at < s.size() && (starts.empty() || starts.back() != at)) starts.push_back(at);
  };
  while (i < s.size()) {
    while (i < s.size() && is_separator(s[i])) ++i;
    if (i >= s.size()) break;
    add_start(i);
    for (bool more = true; more && i < s.size();) {
      more = false;
      // A '*' or '#' with one or two digits and an optional closing '#' counts as a code only when
      // more of the same word follows it; a number may then also start after the code. For example
      // "*70555" gives starts 0 and 3 and "#31#555" gives 0 and 4, while "*70 555" gives 0 and 4
      // from the words alone.
      if (s[i] == '*' || s[i] == '#') {
        // A service code: "*70", "*67", "#31#".
        size_t j = i + 1;
        while (j < s.size() && j < i + 3 && is_digit(s[j])) ++j;
        if (j > i + 1 && j < s.size() && s[j] == '#') ++j;
        if (j > i + 1 && j < s.size() && !is_separator(s[j])) {
          i = j;
          add_start(i);
          more = true;
        }
      } else if (upper(s[i]) == 'W' && i + 1 < s.size() &&
                 (is_digit(s[i + 1]) || s[i + 1] == '*' || s[i + 1] == '#')) {
        ++i;
        add_start(i);
        more = true;
      }
    }
    while (i < s.size() && !is_separator(s[i])) ++i;
  }
  // An empty string, or one made only of separators, gives nullopt.
  if (starts.empty()) return std::nullopt;

  // The phone map first, the longest tail of the dial string first.
  for (size_t start : starts) {
    std::string key = normalise_number(s.substr(start));
    if (key.empty()) continue;
    for (const auto& e : map)
      if (e.number == key) return e.target;
  }
  if (ssh_named) return ssh;  // a broken ssh:// address is no call, never a guess

  // Takes the text from one start up to the next, with separators at its end removed; for
  // "9,example.com" the last word is "example.com".
  auto word_at = [&](size_t k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    std::string_view w = s.substr(starts[k], end - starts[k]);
    while (!w.empty() && is_separator(w.back())) w.remove_suffix(1);
    return w;
  };
  const size_t last = starts.size() - 1;
  bool has_port = false;
  if (auto t = parse_address_ex(word_at(last), has_port)) return t;
  // "host port", as a telnet command line gives it.
  if (last > 0) {
    auto port = parse_port(word_at(last));
    auto t = parse_address_ex(word_at(last - 1), has_port);
    if (port && t && !has_port) {
      t->port = *port;
      return t;
    }
  }
  return std::nullopt;
}

}  // namespace zorvik::modem
