/*
 * Picks one of two constant tables by the trace switch and searches it by id from the front, no
 * further than its active count.
 */
#include "trace/message_table.h"

#include "trace/trace_switch.h"

namespace {

const TraceMessageRow kDeliveredRows[] = {
    {0, "All Reporting is disabled", 7},
};

const TraceMessageRow kReportingRows[] = {
    {0, "All Reporting is disabled", 7},
    {50000, "%s %llu", 7},
    {50001, "%s %.6f", 6},
};

const TraceMessageTable kReportingMessageTable = {kReportingRows, 3};

}  // namespace

// The count of 0 keeps Find from reaching the row, so even id 0 gives null here.
const TraceMessageTable kDeliveredMessageTable = {kDeliveredRows, 0};

const TraceMessageRow *TraceMessageTable::Find(int32_t id) const {
  for (uint32_t i = 0; i < activeCount; ++i) {
    if (rows[i].id == id) return &rows[i];
  }
  return nullptr;
}

const TraceMessageTable &GetModuleMessageTable() {
  return GetTraceSwitch().enabled ? kReportingMessageTable : kDeliveredMessageTable;
}
