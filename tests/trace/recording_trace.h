// A validation trace that keeps the lines it would write, for tests that
// check what was traced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/stream_validation_base.h"

class RecordingTrace : public CStreamValidationBase {
 public:
  explicit RecordingTrace(const TraceMessageTable &table) : CStreamValidationBase(table) {}
  bool WriteLine(const char *text, uint32_t length) override {
    lines.emplace_back(text, length);
    return true;
  }
  std::vector<std::string> lines;
};
