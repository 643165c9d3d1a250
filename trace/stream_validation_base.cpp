/*
 * Turns an id and its arguments into one line in the object's own buffer and passes it to the
 * derived WriteLine. The next emitted message overwrites that buffer, so a sink must copy text it
 * keeps.
 */
#include "trace/stream_validation_base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CStreamValidationBase::CStreamValidationBase() : CStreamValidationBase(GetModuleMessageTable()) {}

// Threshold 7 drops level 6 rows such as 50001 until SetThreshold lowers it.
CStreamValidationBase::CStreamValidationBase(const TraceMessageTable &messages)
    : table(&messages), line(), position(0), threshold(7), disabled(false), skipLevel6(false), indent(0) {}

CStreamValidationBase::~CStreamValidationBase() = default;

bool CStreamValidationBase::Trace(int32_t id, ...) {
  const TraceMessageRow *row = table->Find(id);
  if (row == nullptr) return false;
  if (row->level < threshold || disabled || (skipLevel6 && row->level == 6)) return true;

  int length = snprintf(line, sizeof(line), "%05d-%1d-[0x%08llX] - ", static_cast<int>(id),
                        static_cast<int>(row->level), static_cast<unsigned long long>(position));
  if (length < 0) length = 0;
  // snprintf returns the length it wanted, not what it wrote, so the clamp to 511 keeps line +
  // used inside the buffer.
  size_t used = static_cast<size_t>(length) < sizeof(line) ? static_cast<size_t>(length) : sizeof(line) - 1;
  for (int32_t i = 0; i < indent && used < sizeof(line) - 1; ++i) line[used++] = '\t';
  line[used] = '\0';

  va_list args;
  va_start(args, id);
  vsnprintf(line + used, sizeof(line) - used, row->format, args);
  va_end(args);
  line[sizeof(line) - 1] = '\0';
  return WriteLine(line, static_cast<uint32_t>(strlen(line)));
}
