/*
 * Words a splitter's warning as one line of text and copies it into a fixed-size task-memory block
 * for the event to carry.
 */
#include "filter/warning_event.h"

#include "platform/win32.h"

std::string WarningText(const SplitWarning &warning, const std::string &volumeName) {
  std::string where;
  // A negative volume means none is known, so the line starts at the byte offset; index 1 prints
  // as "volume 2".
  if (warning.volume >= 0) {
    where = "volume " + std::to_string(warning.volume + 1) + " (" + volumeName + "), ";
  }
  where += "byte " + std::to_string(warning.offset) + " of the stream: " + warning.what;
  if (warning.heldBack == 0) return where;
  return std::to_string(warning.heldBack) + (warning.heldBack == 1 ? " more warning" : " more warnings") +
         " of this kind (" + SplitWarningKindName(static_cast<uint32_t>(warning.kind)) +
         (warning.heldBack == 1 ? ") was" : ") were") + " held back, one of a kind is shown per volume; the last: " +
         where;
}

char *NewWarningTextBlock(const std::string &text) {
  auto *block = static_cast<char *>(CoTaskMemAlloc(kWarningTextBlockSize));
  // Overlong text loses its end, so a held-back count, which leads the line, survives.
  if (block != nullptr) CopyVolumeName(block, kWarningTextBlockSize, text.c_str());
  return block;
}
