// Arbitrary text as what follows "ATD" and as a phone map (ZORVIK.MAP), split at
// the first NUL byte: the map before it, the dial string after (no NUL: both are
// the whole input). Besides the sanitizers' checks: every address read, from the
// map or the dial string, is one a connection can be made to (a host of its own
// characters only, a port above 0) and reads back the same when written out as
// host:port; map numbers are normalised and within the bounds; a dial string
// resolves to a map entry or to an address that stands in the dial string.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modem/dial_string.h"

using namespace zorvik::modem;

namespace {

void check(bool ok) {
  if (!ok) abort();
}

std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void check_target(const DialTarget& t) {
  check(!t.host.empty() && t.port != 0);
  for (char c : t.host)
    check(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
          c == ':');
  const std::string written = t.host.find(':') != std::string::npos
                                  ? "[" + t.host + "]:" + std::to_string(t.port)
                                  : t.host + ":" + std::to_string(t.port);
  const auto again = parse_address(written);
  check(again && again->host == t.host && again->port == t.port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view map_text = input.substr(0, nul);
  const std::string_view dial = nul == std::string_view::npos ? input : input.substr(nul + 1);

  if (const auto t = parse_address(dial)) {
    check(t->mode == LineMode::Auto);
    check_target(*t);
  }

  const auto map = parse_phone_map(map_text);
  check(map.size() <= kPhoneMapMaxEntries);
  for (const PhoneMapEntry& e : map) {
    check(!e.number.empty() && normalise_number(e.number) == e.number);
    check_target(e.target);
  }

  const auto resolved = resolve_dial_string(dial, map);
  if (!resolved) return 0;
  const bool from_map = std::any_of(map.begin(), map.end(), [&](const PhoneMapEntry& e) {
    return e.target == *resolved;
  });
  if (!from_map) {
    check(resolved->mode == LineMode::Auto);
    check_target(*resolved);
    check(lower(dial).find(lower(resolved->host)) != std::string::npos);
  }
  return 0;
}
