// The text fields of the instance block (names, password, paths): one view
// over a CtlText of any size, and the only code that writes one.
//
// Every store wipes the whole field first with a wipe the compiler keeps,
// so no byte of an earlier value (the epw= password among them) outlives it,
// and leaves the value NUL-terminated with its length beside it.
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "mds/storage/ctl_dsc.h"

namespace mds::instance {

struct CtlTextRef {
  uint16_t* length;
  std::span<char> bytes;  // the whole field, its NUL included
};

template <std::size_t N>
CtlTextRef TextRef(CtlText<N>& field) {
  return {&field.length, std::span<char>(field.text)};
}

template <std::size_t N>
std::string_view TextOf(const CtlText<N>& field) {
  return {field.text, field.length};
}

inline void WipeText(CtlTextRef field) {
  explicit_bzero(field.bytes.data(), field.bytes.size());
  *field.length = 0;
}

// `value` must leave room for the NUL; the callers check the length first.
inline void AssignText(CtlTextRef field, std::string_view value) {
  WipeText(field);
  std::memcpy(field.bytes.data(), value.data(), value.size());
  *field.length = static_cast<uint16_t>(value.size());
}

}  // namespace mds::instance
