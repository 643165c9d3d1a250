/*
 * Turns the two failures that keep a volume set from growing into text, with an empty string as
 * the answer for other cases.
 */
#include "host/volume_limit_text.h"

#include "extfile/extended_file.h"
#include "host/error_text.h"
#include "host/output_path.h"
#include "host/output_set.h"

std::string NameLimitWhat(const std::string &name) {
  const std::string why = NameLimitPassed(name);
  if (why.empty()) return why;
  return "cannot create " + name + ": " + why + " (" + ErrorCodeText(HResultFromWin32(ERROR_FILENAME_EXCED_RANGE)) +
         ")";
}

std::string VolumeLimitWhat(HRESULT failure, int32_t nextIndex, const std::string &output) {
  // The same code can mean the process ran out of handles, so the index must also be at the limit.
  // The index counts from 0: with 512 volumes at most, index 512 is volume 513.
  if (failure == HResultFromWin32(ERROR_TOO_MANY_OPEN_FILES) && nextIndex >= kMaximumVolumes) {
    return "cannot open volume " + std::to_string(nextIndex + 1) + " of " + output + ": the set's " +
           std::to_string(kMaximumVolumes) + " volumes are full, the most a set holds (" + ErrorCodeText(failure) + ")";
  }
  if (failure == HResultFromWin32(ERROR_FILENAME_EXCED_RANGE)) return NameLimitWhat(SetVolumeName(output, nextIndex));
  return std::string();
}
