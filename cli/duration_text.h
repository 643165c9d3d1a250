// DURATION arguments of the command line: a number with a unit, s, m or h
// ("90s", "10m", "1.5h"; a plain number counts seconds), or a clock time
// HH:MM:SS or MM:SS ("00:10:00"), fractions of a second allowed.
#pragma once

#include <cstdint>
#include <string>

// Parses `text` into `value` (100 ns units). On failure `value` is untouched
// and `error` says what is wrong.
bool ParseDuration(const std::string &text, int64_t &value, std::string &error);

// A media time in 90 kHz ticks as H:MM:SS.s ("0:10:02.4"), or "-" when
// negative (unknown).
std::string ClockText(int64_t ticks);
