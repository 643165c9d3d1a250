/*
 * Owns one descriptor, given to the constructor or opened by name, and closes it on replacement or
 * destruction; -1 means none is held.
 */
#include "trace/stream_validation_file.h"

#include <cstring>

#include "platform/crt_files.h"
#include "platform/win32.h"
#include "trace/trace_switch.h"

CStreamValidationFile::CStreamValidationFile() : descriptor(-1), path() {
  const TraceSwitch &traceSwitch = GetTraceSwitch();
  // The base's threshold of 7 stays in place unless the file opens.
  if (traceSwitch.enabled && Open(traceSwitch.path)) SetThreshold(traceSwitch.threshold);
}

CStreamValidationFile::CStreamValidationFile(const TraceMessageTable &table, int32_t fd)
    : CStreamValidationBase(table), descriptor(fd), path() {}

CStreamValidationFile::~CStreamValidationFile() { CloseDescriptor(); }

void CStreamValidationFile::CloseDescriptor() {
  if (descriptor >= 0) _close(descriptor);
  descriptor = -1;
}

bool CStreamValidationFile::Open(const char *name) {
  if (name == nullptr) return false;
  size_t length = strlen(name);
  if (length >= sizeof(path)) return false;
  int fd = _open(name, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  // The old descriptor is closed only after the new open succeeds, so a failed Open leaves the
  // current file and path in use.
  CloseDescriptor();
  descriptor = fd;
  memcpy(path, name, length + 1);
  return true;
}

bool CStreamValidationFile::WriteLine(const char *text, uint32_t length) {
  if (descriptor < 0 || text == nullptr) return false;
  bool whole = _write(descriptor, text, length) == static_cast<int>(length);
  // The line feed is attempted even after a short write, to keep the next line separate.
  return _write(descriptor, "\n", 1) == 1 && whole;
}
