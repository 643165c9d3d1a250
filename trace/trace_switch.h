// How a user turns the trace on.
//
// The environment variable TAVWRITE_TRACE, read once per process, names the
// trace file and optionally the threshold: TAVWRITE_TRACE=path[:threshold].
// The threshold is the decimal number after the last ':' when only digits
// follow it (so "C:\t.log" is a path); without one every message (threshold
// 0) is written. Lines are appended to the file, which is created when
// missing. Unset or empty, the trace stays silent.
#pragma once

#include <cstdint>

struct TraceSwitch {
  bool enabled = false;
  char path[260] = {};
  int32_t threshold = 0;
};

// Parses a TAVWRITE_TRACE value; null or empty text (or a path that does not
// fit 259 characters) leaves `out` disabled and answers false.
bool ParseTraceSwitch(const char *text, TraceSwitch &out);

// The process's switch, parsed from the environment on first use.
const TraceSwitch &GetTraceSwitch();
