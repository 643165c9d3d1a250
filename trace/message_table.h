// The module's numbered trace messages.
//
// A table row gives a message id its printf-style text and its level. Only
// the first `activeCount` rows are searched. As delivered the module table
// has no active rows, so the trace is silent; the trace switch
// (trace/trace_switch.h) activates the rows the pack manager uses:
//
//   50000  level 7  "%s %llu"   a label and a 64-bit value (pass uint64_t)
//   50001  level 6  "%s %.6f"   a label and a double
#pragma once

#include <cstdint>

struct TraceMessageRow {
  int32_t id;
  const char *format;
  int32_t level;
};

struct TraceMessageTable {
  const TraceMessageRow *rows;
  uint32_t activeCount;

  // The active row for `id`, or null.
  const TraceMessageRow *Find(int32_t id) const;
};

// One row, id 0 "All Reporting is disabled" at level 7, and no active rows.
extern const TraceMessageTable kDeliveredMessageTable;

// The delivered table, or with the trace switch on the table whose rows for
// 50000 and 50001 are active.
const TraceMessageTable &GetModuleMessageTable();
