#pragma once
// Byte-exact records described once: each record type lists its fields as a table of
// {offset, member, factory value}. Encoding, decoding and the factory values are
// derived from that table, and the compiler checks that the fields tile the record
// exactly (each field starts where the one before it ends, the last ends at kBytes),
// so an offset typed wrong does not build.
//
// Stored forms: numbers little-endian, a boolean as one byte (any non-zero byte reads
// as TRUE and is written back as 1), string[n] as a length byte and n characters,
// arrays as their elements one after another, a record inside a record as its own
// bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "records/pstring.h"

namespace zorvik {

// Each record type R specialises RecordLayout<R> with
//   static constexpr auto fields = std::tuple{field(...), ...};
template <class R>
struct RecordLayout {};

template <class T>
concept LaidOutRecord = requires {
  RecordLayout<T>::fields;
  T::kBytes;
};

// ---- Factory values ------------------------------------------------------------

// A text's factory value. Padded texts fill the whole field with trailing spaces, as
// settings are stored; an unpadded one sets the length and its characters only and
// leaves the bytes after them as they were. In a path, the default directory goes in
// front of the text.
struct Text {
  enum Kind : uint8_t { Padded, Unpadded, Path };
  std::string_view text;
  Kind kind = Padded;
};
constexpr Text padded(std::string_view s) { return {s, Text::Padded}; }
constexpr Text unpadded(std::string_view s) { return {s, Text::Unpadded}; }
constexpr Text path(std::string_view name) { return {name, Text::Path}; }

// The factory value of a record inside a record: that record's own factory values.
struct Nested {};

template <class T>
struct FactoryOf {
  using type = T;
};
template <size_t N>
struct FactoryOf<PString<N>> {
  using type = Text;
};
template <size_t N, size_t K>
struct FactoryOf<std::array<PString<N>, K>> {
  using type = std::array<Text, K>;
};
template <LaidOutRecord R>
struct FactoryOf<R> {
  using type = Nested;
};
template <LaidOutRecord R, size_t K>
struct FactoryOf<std::array<R, K>> {
  using type = Nested;
};

// One row of a record's table.
template <class R, class T>
struct Field {
  using Record = R;
  using Type = T;
  size_t offset;
  T R::*member;
  typename FactoryOf<T>::type factory;
};

template <class R, class T>
constexpr Field<R, T> field(size_t offset, T R::*member, typename FactoryOf<T>::type factory) {
  return {offset, member, factory};
}

// ---- Stored widths ------------------------------------------------------------

template <class T>
struct Stored;
template <>
struct Stored<uint8_t> {
  static constexpr size_t bytes = 1;
};
template <>
struct Stored<char> {
  static constexpr size_t bytes = 1;
};
template <>
struct Stored<bool> {
  static constexpr size_t bytes = 1;
};
template <>
struct Stored<uint16_t> {
  static constexpr size_t bytes = 2;
};
template <size_t N>
struct Stored<PString<N>> {
  static constexpr size_t bytes = N + 1;
};
template <class T, size_t K>
struct Stored<std::array<T, K>> {
  static constexpr size_t bytes = K * Stored<T>::bytes;
};
template <LaidOutRecord R>
struct Stored<R> {
  static constexpr size_t bytes = R::kBytes;
};

// TRUE when the fields of R follow one another with no gap or overlap and fill
// exactly R::kBytes.
template <class R>
consteval bool fields_tile_record() {
  size_t next = 0;
  bool tiles = true;
  std::apply(
      [&](const auto&... f) {
        ((tiles = tiles && f.offset == next,
          next = f.offset + Stored<typename std::decay_t<decltype(f)>::Type>::bytes),
         ...);
      },
      RecordLayout<R>::fields);
  return tiles && next == R::kBytes;
}

// ---- Encode and decode --------------------------------------------------------

template <LaidOutRecord R>
void encode_record(const R& r, uint8_t* out);
template <LaidOutRecord R>
void decode_record(R& r, const uint8_t* in);

namespace stored {

inline void put(uint8_t v, uint8_t* out) { out[0] = v; }
inline void put(char v, uint8_t* out) { out[0] = static_cast<uint8_t>(v); }
inline void put(bool v, uint8_t* out) { out[0] = v ? 1 : 0; }
inline void put(uint16_t v, uint8_t* out) { store_word(out, v); }
template <size_t N>
void put(const PString<N>& v, uint8_t* out) {
  v.store(out);
}
template <LaidOutRecord R>
void put(const R& v, uint8_t* out) {
  encode_record(v, out);
}
template <class T, size_t K>
void put(const std::array<T, K>& v, uint8_t* out) {
  for (size_t i = 0; i < K; ++i) put(v[i], out + i * Stored<T>::bytes);
}

inline void get(uint8_t& v, const uint8_t* in) { v = in[0]; }
inline void get(char& v, const uint8_t* in) { v = static_cast<char>(in[0]); }
inline void get(bool& v, const uint8_t* in) { v = in[0] != 0; }
inline void get(uint16_t& v, const uint8_t* in) { v = load_word(in); }
template <size_t N>
void get(PString<N>& v, const uint8_t* in) {
  v.load(in);
}
template <LaidOutRecord R>
void get(R& v, const uint8_t* in) {
  decode_record(v, in);
}
template <class T, size_t K>
void get(std::array<T, K>& v, const uint8_t* in) {
  for (size_t i = 0; i < K; ++i) get(v[i], in + i * Stored<T>::bytes);
}

}  // namespace stored

template <LaidOutRecord R>
void encode_record(const R& r, uint8_t* out) {
  std::apply([&](const auto&... f) { (stored::put(r.*(f.member), out + f.offset), ...); },
             RecordLayout<R>::fields);
}

template <LaidOutRecord R>
void decode_record(R& r, const uint8_t* in) {
  std::apply([&](const auto&... f) { (stored::get(r.*(f.member), in + f.offset), ...); },
             RecordLayout<R>::fields);
}

template <LaidOutRecord R>
std::array<uint8_t, R::kBytes> record_image(const R& r) {
  std::array<uint8_t, R::kBytes> image{};
  encode_record(r, image.data());
  return image;
}

// ---- Factory values -----------------------------------------------------------

// Sets every field of r to its factory value; dir is put in front of path texts.
template <LaidOutRecord R>
void apply_factory_values(R& r, std::string_view dir);

namespace factory {

template <class T>
void set(T& v, const T& value, std::string_view) {
  v = value;
}
template <size_t N>
void set(PString<N>& v, const Text& value, std::string_view dir) {
  switch (value.kind) {
    case Text::Padded: v.set_padded(value.text); break;
    case Text::Unpadded: v.set(value.text); break;
    case Text::Path: v.set_padded(std::string(dir) + std::string(value.text)); break;
  }
}
template <size_t N, size_t K>
void set(std::array<PString<N>, K>& v, const std::array<Text, K>& value, std::string_view dir) {
  for (size_t i = 0; i < K; ++i) set(v[i], value[i], dir);
}
// A record inside a record starts from nothing, so no byte of an old value stays.
template <LaidOutRecord R>
void set(R& v, Nested, std::string_view dir) {
  v = R{};
  apply_factory_values(v, dir);
}
template <LaidOutRecord R, size_t K>
void set(std::array<R, K>& v, Nested, std::string_view dir) {
  for (auto& r : v) set(r, Nested{}, dir);
}

}  // namespace factory

template <LaidOutRecord R>
void apply_factory_values(R& r, std::string_view dir) {
  std::apply([&](const auto&... f) { (factory::set(r.*(f.member), f.factory, dir), ...); },
             RecordLayout<R>::fields);
}

}  // namespace zorvik
