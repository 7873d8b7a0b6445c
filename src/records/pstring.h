#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

// string[N] as records store it: a length byte and N character bytes. The bytes
// after the length are kept as they are, so a record round trip changes nothing.
template <size_t N>
struct PString {
  uint8_t len = 0;
  std::array<char, N> chars{};

  // The stored text, trailing spaces included.
  std::string str() const { return std::string(chars.data(), len > N ? N : len); }
  // The value as users of a setting see it: trailing spaces removed.
  std::string value() const {
    std::string s = str();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // Longer text is cut at N characters.
  void set(std::string_view text) {
    len = static_cast<uint8_t>(text.size() > N ? N : text.size());
    for (size_t i = 0; i < len; ++i) chars[i] = text[i];
  }
  // Text padded with spaces to the full width N.
  void set_padded(std::string_view text) {
    set(text);
    for (size_t i = len; i < N; ++i) chars[i] = ' ';
    len = N;
  }

  static constexpr size_t kBytes = N + 1;
  void store(uint8_t* out) const {
    out[0] = len;
    for (size_t i = 0; i < N; ++i) out[1 + i] = static_cast<uint8_t>(chars[i]);
  }
  void load(const uint8_t* in) {
    len = in[0];
    for (size_t i = 0; i < N; ++i) chars[i] = static_cast<char>(in[1 + i]);
  }
  bool operator==(const PString&) const = default;
};

inline uint16_t load_word(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }
inline void store_word(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace zorvik
