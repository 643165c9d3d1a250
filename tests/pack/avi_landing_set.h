// A volume set without files for the AVI tracker's tests: the write cursor
// lands where a test puts it, and the roll-over a walk asks for is kept
// for the test to read.
#pragma once

#include "extfile/extended_file.h"

class CLandingSet : public CUtilExtendedFile {
 public:
  void LandAt(int64_t position) { writePosition = position; }
  // The position the last walk asked the set to roll over at (-1 none).
  int64_t RollOverRequest() const { return rollOverRequest; }
  void ForgetRollOverRequest() { rollOverRequest = -1; }
};
