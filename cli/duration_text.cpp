/*
 * Turns a duration argument into 100 ns units, and a count of 90 kHz ticks into clock text. In
 * ParseDuration a colon sends the text to ReadClock; otherwise the last character picks the unit.
 * Both paths read their digits with ReadNumber and meet again as seconds, so one range check and
 * one rounding serve both.
 */
#include "cli/duration_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kUnitsPerSecond = 1e7;
// Longer than any recording: a week.
constexpr double kLongestSeconds = 7 * 24 * 3600.0;

// A plain decimal number (digits, at most one point) of `text`.
bool ReadNumber(const std::string &text, double &value) {
  if (text.empty()) return false;
  bool point = false;
  bool digit = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  // The loop above has refused what strtod alone would accept: signs, exponents, hex and "inf".
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

// Folds the parts from the left: 1:30:00 gives 1, then 90, then 5400 seconds. The first part may
// pass 59, so 90:00 is 5400 seconds too. An empty part, as in "1::5", fails in ReadNumber.
bool ReadClock(const std::string &text, double &seconds) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
    parts.push_back(text.substr(from, colon - from));
  }
  parts.push_back(text.substr(from));
  if (parts.size() < 2 || parts.size() > 3) return false;
  seconds = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    double value = 0;
    const bool last = i + 1 == parts.size();
    if (!ReadNumber(parts[i], value) || (!last && parts[i].find('.') != std::string::npos)) return false;
    if (i != 0 && value >= 60) return false;
    seconds = seconds * 60 + value;
  }
  return true;
}

}  // namespace

bool ParseDuration(const std::string &text, int64_t &value, std::string &error) {
  double seconds = 0;
  bool read = false;
  if (text.find(':') != std::string::npos) {
    read = ReadClock(text, seconds);
  } else if (!text.empty()) {
    const char unit = text.back();
    const double scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 0;
    double number = 0;
    if (scale != 0) {
      read = ReadNumber(text.substr(0, text.size() - 1), number);
      seconds = number * scale;
    } else {
      read = ReadNumber(text, seconds);
    }
  }
  if (!read) {
    error = "'" + text + "': not a duration (use s, m, h, as in 10m, or HH:MM:SS)";
    return false;
  }
  if (seconds <= 0 || seconds > kLongestSeconds) {
    error = "'" + text + "': use a duration above 0 and at most a week";
    return false;
  }
  value = static_cast<int64_t>(std::llround(seconds * kUnitsPerSecond));
  return true;
}

std::string ClockText(int64_t ticks) {
  if (ticks < 0) return "-";
  // 9000 ticks are a tenth of a second, and the rest is dropped, not rounded: 54216000 ticks give
  // 6024 tenths, shown as 0:10:02.4.
  const int64_t tenths = ticks / 9000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / 36000),
                static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                static_cast<long long>(tenths % 10));
  return text;
}
