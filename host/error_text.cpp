/*
 * Turns an HRESULT into the words of a failure line. FailureLine joins the caller's `what` with a
 * text half and a code half; both ask SystemWordsOf first, so a result it knows gets its text in
 * one and its name in the other. Otherwise the text comes from FormatMessageA, then the COM table,
 * then a fixed last resort.
 */
#include "host/error_text.h"

#include <cstdio>

#include "platform/com.h"

namespace {

constexpr uint32_t kWin32Facility = 0x80070000u;

// COM's own codes that a host meets; Windows' texts for them.
const char *ComErrorText(uint32_t code) {
  switch (code) {
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80004004u: return "Operation aborted";
    case 0x80004005u: return "Unspecified error";
    case 0x8000FFFFu: return "Catastrophic failure";
    case 0x80040154u: return "Class not registered";
    case static_cast<uint32_t>(STG_E_MEDIUMFULL): return "There is insufficient disk space to complete operation";
    case 0x80030005u: return "Access Denied";
    default: return nullptr;
  }
}

// Takes line ends, spaces and periods off in any order: "Access is denied.\r\n" becomes "Access is
// denied". Text of nothing else becomes empty, which sends SystemErrorText on to the COM table.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string SystemErrorText(HRESULT result) {
  SystemWords words;
  if (SystemWordsOf(result, words)) return words.text;
  uint32_t code = static_cast<uint32_t>(result);
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  // A 0x8007xxxx code without a text of its own is looked up again by its low 16 bits, the Win32
  // error it wraps: 0x80070005 is asked for as 5.
  if (length == 0 && (code & 0xFFFF0000u) == kWin32Facility) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            code & 0xFFFFu, 0, buffer, sizeof buffer, nullptr);
  }
  std::string text = Trimmed(std::string(buffer, length));
  if (!text.empty()) return text;
  if (const char *known = ComErrorText(code)) return known;
  return "Unknown error";
}

std::string ErrorCodeText(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  SystemWords words;
  if (SystemWordsOf(result, words)) return words.name + ", " + code;
  return code;
}

std::string FailureLine(const std::string &what, HRESULT result) {
  // The code text first: the words depend on the thread's last error, which
  // the system text's look-up may change.
  std::string code = ErrorCodeText(result);
  std::string text = SystemErrorText(result);
  return "tavwrite: " + what + ": " + text + " (" + code + ")";
}
