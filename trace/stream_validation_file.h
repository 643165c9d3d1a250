// The trace sink that writes lines to a C run-time file descriptor.
//
// Each line is written unbuffered, followed by one line feed. Without a
// descriptor WriteLine answers false and the trace is silent. The default
// object follows the trace switch (trace/trace_switch.h): when it is on, the
// object opens the named file for appending and takes its threshold.
#pragma once

#include <cstdint>

#include "trace/stream_validation_base.h"

class CStreamValidationFile : public CStreamValidationBase {
 public:
  CStreamValidationFile();
  // Writes to `descriptor` (and closes it in the end) with `table`'s rows.
  CStreamValidationFile(const TraceMessageTable &table, int32_t descriptor);
  ~CStreamValidationFile() override;

  bool WriteLine(const char *text, uint32_t length) override;

  // Opens `name` for appending (created when missing) as the descriptor,
  // closing any descriptor held before. False when it cannot be opened.
  bool Open(const char *name);
  int32_t GetDescriptor() const { return descriptor; }
  const char *GetPath() const { return path; }

 private:
  void CloseDescriptor();

  int32_t descriptor;
  char path[260];
};
