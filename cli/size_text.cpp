/*
 * Reads a size as digits with an optional unit and says what is wrong with a bad one. ParseSize
 * collects the digits in base 10 or 16, then multiplies by the suffix's unit; both steps check
 * against the int64_t limit by division before they multiply, so the unsigned arithmetic cannot
 * wrap.
 */
#include "cli/size_text.h"

#include <cctype>
#include <limits>

namespace {

constexpr const char *kSuffixHint = "(use K, M, G for powers of 1024, KB, MB, GB for powers of 1000)";

bool Fail(std::string &error, const std::string &text, const std::string &why) {
  error = "'" + text + "': " + why;
  return false;
}

int DigitValue(char c, int base) {
  int d;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  } else {
    return -1;
  }
  // In base 10 the 'b' of "5b" is worth 11 and gives -1, which ends the number and leaves the
  // letter to the suffix.
  return d < base ? d : -1;
}

}  // namespace

bool ParseSize(const std::string &text, int64_t &value, std::string &error) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (text.empty()) return Fail(error, text, "empty size");
  size_t at = 0;
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  uint64_t number = 0;
  size_t digits = 0;
  for (; at < text.size(); ++at, ++digits) {
    int d = DigitValue(text[at], base);
    if (d < 0) break;
    // With base 10 and number 922337203685477580, a 7 reaches exactly the largest int64_t and
    // passes; an 8 lowers the quotient to 922337203685477579 and is refused.
    if (number > (kMax - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return Fail(error, text, "too large");
    }
    number = number * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Also catches a bare "0x", a lone "K" and a leading minus sign.
  if (digits == 0) return Fail(error, text, "not a number (examples: 100M, 4G, 65536, 0x10000)");

  std::string suffix = text.substr(at);
  if (!suffix.empty()) {
    // B is a hex digit, so "0x10B" is 267 and has no suffix left; "0x10K" is refused here.
    if (base == 16) return Fail(error, text, "a hex size takes no suffix");
    // As coreutils reads sizes: K, M, G and KiB, MiB, GiB are powers of
    // 1024; KB, MB, GB powers of 1000.
    unsigned power = 0;
    switch (std::toupper(static_cast<unsigned char>(suffix[0]))) {
      case 'K': power = 1; break;
      case 'M': power = 2; break;
      case 'G': power = 3; break;
      default: return Fail(error, text, "unknown suffix '" + suffix + "' " + kSuffixHint);
    }
    std::string rest = suffix.substr(1);
    for (char &c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint64_t unit = 1;
    if (rest.empty() || rest == "IB") {
      unit = uint64_t{1} << (10 * power);
    } else if (rest == "B") {
      for (unsigned i = 0; i < power; ++i) unit *= 1000;
    } else {
      return Fail(error, text, "unknown suffix '" + suffix + "' " + kSuffixHint);
    }
    // For G the quotient is 8589934591, so 8589934591G passes and 8589934592G is too large.
    if (number > kMax / unit) return Fail(error, text, "too large");
    number *= unit;
  }
  value = static_cast<int64_t>(number);
  return true;
}

std::string RaisedBoundaryLine(int64_t asked, int64_t used) {
  return "tavwrite: --boundary " + std::to_string(asked) + " is below the smallest boundary the writer takes; using " +
         std::to_string(used) + " bytes";
}
