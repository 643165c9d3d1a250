// SIZE arguments of the command line, read as coreutils reads them: plain
// decimal ("67108864"), hex with a 0x prefix ("0x4000000"), or decimal with a
// suffix of either case: K, M, G and KiB, MiB, GiB are powers of 1024 ("64K",
// "100MiB", "2g"), KB, MB, GB powers of 1000 ("12MB" is 12,000,000).
#pragma once

#include <cstdint>
#include <string>

// Parses `text` into `value`. On failure `value` is untouched and `error`
// says what is wrong ("'12X': unknown suffix 'X' (use K, M, G for powers of
// 1024, KB, MB, GB for powers of 1000)").
bool ParseSize(const std::string &text, int64_t &value, std::string &error);

// The one line that tells a user their boundary was below the smallest the
// writer takes and names the size used instead: `asked` as given on the
// command line, `used` as the writer keeps it.
std::string RaisedBoundaryLine(int64_t asked, int64_t used);
