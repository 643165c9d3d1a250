// The system's own words for a failure, where a message gives them instead
// of the Win32 text: on POSIX the errno behind the failure, by its name and
// the C library's text ("ENOENT", "No such file or directory"). Windows has
// none; its messages keep FormatMessage's text.
#pragma once

#include <string>

#include "platform/win32.h"

struct SystemWords {
  std::string name;
  std::string text;
};

// The words of `result` on this system; false when it has none for it. On
// POSIX a Win32 failure (0x8007xxxx), or a storage failure (0x8003xxxx)
// whose low word is the Win32 code of its condition (STG_E_MEDIUMFULL:
// ERROR_DISK_FULL), is worded by the errno behind the calling thread's last
// error when that error is the same code, else by the errno the code stands
// for. Codes with no errno meaning have no words.
bool SystemWordsOf(HRESULT result, SystemWords &words);
