// What every splitter of one stream family gives the pack manager: scan a
// write and say where to cut, give the head (and tail) of a new volume, and
// finish the set. CPackManager keeps the extended file's hooks and hands
// each to the splitter of the stream's family; a splitter sees the set only
// through a CVolumeSetView.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extfile/volume_set_view.h"
#include "pack/split_warnings.h"
#include "platform/win32.h"
#include "trace/stream_validation_base.h"

// The hint a write hands to ProcessData, and a splitter's Scan.
enum WriteHint : DWORD {
  kHintMoreFollows = 0,  // more data comes behind these bytes
  // Nothing more comes behind these bytes for now (the end of the stream, or
  // a staging ring full of one pack): the last pack is taken too.
  kHintRelease = 1,
};

// Writes a stream is probed for, at most.
constexpr uint32_t kProbeWriteLimit = 25;

class CStreamSplitter {
 public:
  virtual ~CStreamSplitter() = default;

  // Forgets the stream: the next write is its first.
  virtual void Reset() = 0;
  // One write of `*length` bytes at the write cursor, which the splitter
  // may rewrite in place. It may lower `*length` (never raise it); answers
  // whether the extended file may roll over during this write (the
  // ProcessData answer). `hint` is the write's WriteHint.
  virtual bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) = 0;
  // The bytes every later volume begins with (null and 0 when none), and
  // their size as the extended file reserves it.
  virtual const uint8_t *VolumeHeader(uint32_t *size) = 0;
  virtual uint32_t VolumeHeaderSize() = 0;
  // The bytes that end the volume being left, outside the logical stream.
  virtual const uint8_t *VolumeTail(uint32_t *size) {
    *size = 0;
    return nullptr;
  }
  // A split is chosen for the next write's first byte (the write cursor's
  // place in `set` tells whether the next write is that one).
  virtual bool IsSplitPending(CVolumeSetView set) const {
    (void)set;
    return false;
  }
  // Where the splitter's messages go (the pack manager's trace); none
  // until set.
  void ReportTo(CStreamValidationBase *sink) { report = sink; }
  // Where the splitter's warnings go (the pack manager's, for the host to
  // show: pack/split_warnings.h); none until set.
  void WarnTo(CSplitWarnings *sink) { warnings = sink; }
  // A split is wanted (a volume duration reached, or a host's request):
  // the first random-access point at or after logical `position` ends the
  // volume, however far the boundary is (-1: none wanted). The pack
  // manager sets it before each scan; a scan that weighs whether a later
  // random-access point would still fit takes this one instead.
  void WantSplitFrom(int64_t position) { splitWantedFrom = position; }

 protected:
  bool SplitWantedAt(int64_t position) const { return splitWantedFrom >= 0 && position >= splitWantedFrom; }
  // A split is wanted from the first byte of the write being scanned on
  // (the pack manager wants it for whole writes of the MPEG families): the
  // first random-access point takes it, whatever the spacing says.
  bool SplitWantedInWrite() const { return splitWantedFrom >= 0; }

  // Bytes that show no units of the stream cannot be cut by their content:
  // when a write of them would cross the boundary, the volume ends at
  // `at` (where they begin, or the write's first byte), so that no volume
  // ever exceeds the boundary. One message tells where.
  bool SplitBySize(uint32_t *length, size_t at, int64_t room) {
    const size_t cut = static_cast<int64_t>(at) <= room ? at : 0;
    *length = static_cast<uint32_t>(cut);
    if (report != nullptr) {
      report->Trace(50000, "CPackManager: split by size before bytes without units at offset",
                    static_cast<unsigned long long>(cut));
    }
    WarnInWrite(SplitWarningKind::kCutBySize, cut, "bytes that show no units of the stream were cut by size");
    return true;
  }
  // One warning for the host: at logical stream `offset`, or at byte `at`
  // of the write being scanned.
  void Warn(SplitWarningKind kind, int64_t offset, const char *what) {
    if (warnings != nullptr) warnings->Note(kind, offset, what);
  }
  void WarnInWrite(SplitWarningKind kind, size_t at, const char *what) {
    if (warnings != nullptr) warnings->NoteInWrite(kind, at, what);
  }
  // One message of the splitter's own, with the offset or count it names.
  void TraceValue(const char *text, unsigned long long value) {
    if (report != nullptr) report->Trace(50000, text, value);
  }
  // The room a scan has before the boundary: the set's, the reserve
  // included; without an open set there is no boundary.
  static int64_t RoomOf(CVolumeSetView set) { return set.VolumeCount() != 0 ? set.RoomLeft(false) : INT64_MAX; }
  // A header kept as bytes, in VolumeHeader's form.
  static const uint8_t *HeaderBytes(const std::vector<uint8_t> &header, uint32_t *size) {
    *size = static_cast<uint32_t>(header.size());
    return header.empty() ? nullptr : header.data();
  }

 private:
  CStreamValidationBase *report = nullptr;
  CSplitWarnings *warnings = nullptr;
  int64_t splitWantedFrom = -1;
};
