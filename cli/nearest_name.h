// The known name a mistyped one was meant to be, for "did you mean" hints:
// the one name the typed text begins (a unique prefix, "--bound" for
// "--boundary"), else the nearest one within two edits (an insertion, a
// deletion, a change, or two neighbours swapped: "wrte", "--boundry",
// "wirte").
#pragma once

#include <string>
#include <vector>

// The name of `known` that `typed` was meant to be; empty when none is
// near. Ties go to the first of `known`.
std::string NearestName(const std::string &typed, const std::vector<std::string> &known);
