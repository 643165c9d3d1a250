// SIZE arguments of the command line: plain decimal ("67108864"), hex with a
// 0x prefix ("0x4000000"), or decimal with a binary suffix K, M or G (either
// case, optionally followed by "iB" or "B": "64K", "100MiB", "2g").
#pragma once

#include <cstdint>
#include <string>

// Parses `text` into `value`. On failure `value` is untouched and `error`
// says what is wrong ("'12X': unknown suffix 'X' (use K, M or G)").
bool ParseSize(const std::string &text, int64_t &value, std::string &error);
