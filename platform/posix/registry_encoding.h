// How a store's file holds its text. The registry editor exports UTF-16
// (little-endian, byte-order mark FF FE, CRLF line ends) unless told
// otherwise; hand-written stores are UTF-8, with or without a byte-order
// mark, with LF or CRLF line ends. A store is read in any of these and
// written back the way it came.
#pragma once

#include <string>

namespace posix {

struct RegistryFileForm {
  enum class Encoding { kUtf8, kUtf8WithMark, kUtf16 } encoding = Encoding::kUtf8;
  bool crlf = false;  // the first line ends in CR LF
};

// Whether `text` is well-formed UTF-8: only such text is stored as text,
// so that it reads back byte for byte in either encoding.
bool IsUtf8Text(const std::string &text);

// The text of `bytes` as UTF-8, and the form they had. False for UTF-16
// that does not decode (an odd length, a lone surrogate).
bool DecodeRegistryFile(std::string bytes, std::string *text, RegistryFileForm *form);

// `text` (UTF-8, LF line ends, as FormatRegistryText makes it) in `form`;
// a byte outside well-formed UTF-8 (only in a name) becomes the character
// of its value.
std::string EncodeRegistryFile(const std::string &text, const RegistryFileForm &form);

}  // namespace posix
