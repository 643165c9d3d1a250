/*
 * Looks first for a single known name that the typed text begins, then for the one with the fewest
 * edits, comparing without leading dashes.
 */
#include "cli/nearest_name.h"

#include <algorithm>

namespace {

constexpr size_t kMostEdits = 2;

// Edits from `a` to `b`, a swap of neighbours counting as one.
size_t EditDistance(const std::string &a, const std::string &b) {
  // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // For "wirte" and "write" this makes the swapped "ir" cost 1, where two changes would cost
      // 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The name without its leading dashes: "--b" begins "--boundary" by "b".
std::string Bare(const std::string &name) { return name.substr(std::min(name.find_first_not_of('-'), name.size())); }

}  // namespace

std::string NearestName(const std::string &typed, const std::vector<std::string> &known) {
  const std::string bare = Bare(typed);
  // Dashes alone would begin each dashed name and lie within two edits of very short ones.
  if (bare.empty()) return std::string();
  const std::string *prefixed = nullptr;
  size_t prefixes = 0;
  for (const std::string &name : known) {
    if (name.size() > typed.size() && name.rfind(typed, 0) == 0) {
      prefixed = &name;
      ++prefixes;
    }
  }
  if (prefixes == 1) return *prefixed;
  const std::string *nearest = nullptr;
  // Starting at 3 with a strict comparison admits distances up to 2 and keeps the first of equals.
  size_t best = kMostEdits + 1;
  for (const std::string &name : known) {
    const size_t distance = EditDistance(bare, Bare(name));
    if (distance < best) {
      best = distance;
      nearest = &name;
    }
  }
  return nearest != nullptr ? *nearest : std::string();
}
