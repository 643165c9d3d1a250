#include "platform/system_words.h"

// FormatMessage's text is the system's own on Windows.
bool SystemWordsOf(HRESULT /*result*/, SystemWords & /*words*/) { return false; }
