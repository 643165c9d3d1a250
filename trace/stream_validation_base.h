// Numbered trace messages turned into lines with a fixed prefix.
//
// Trace(id, ...) looks the id up among the active rows of its message table,
// drops it by level, and builds one line in a 512-byte buffer:
//
//   IIIII-L-[0xPPPPPPPP] - <indent tabs><row text formatted with the arguments>
//
// (id in five digits, level, the position set by SetPosition in at least
// eight hex digits). Text that does not fit is cut; the line holds at most
// 511 characters. The line goes to WriteLine, which a sink implements.
//
// No locks: one thread uses an object at a time.
#pragma once

#include <cstdint>

#include "trace/message_table.h"

class CStreamValidationBase {
 public:
  // Uses the module's table (silent unless the trace switch is on).
  CStreamValidationBase();
  explicit CStreamValidationBase(const TraceMessageTable &table);
  virtual ~CStreamValidationBase();

  CStreamValidationBase(const CStreamValidationBase &) = delete;
  CStreamValidationBase &operator=(const CStreamValidationBase &) = delete;

  // Hands one finished line (without its line feed) to the sink.
  virtual bool WriteLine(const char *text, uint32_t length) = 0;

  // False for an id without an active row; true, emitting nothing, for a
  // message dropped by level or by the flags; else WriteLine's answer. The
  // further arguments are those the row's text expects.
  bool Trace(int32_t id, ...);

  void SetPosition(uint64_t value) { position = value; }
  uint64_t GetPosition() const { return position; }
  // Messages of a level below the threshold are dropped.
  void SetThreshold(int32_t value) { threshold = value; }
  int32_t GetThreshold() const { return threshold; }
  void SetDisabled(bool value) { disabled = value; }
  void SetSkipLevel6(bool value) { skipLevel6 = value; }
  // Tab characters put between the prefix and the text.
  void SetIndent(int32_t value) { indent = value; }

 private:
  const TraceMessageTable *table;
  char line[512];
  uint64_t position;
  int32_t threshold;
  bool disabled;
  bool skipLevel6;
  int32_t indent;
};
