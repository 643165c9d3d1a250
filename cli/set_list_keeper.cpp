#include "cli/set_list_keeper.h"

#include <fstream>

#include "cli/init_segment.h"

namespace {

int64_t FileBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  return in ? static_cast<int64_t>(in.tellg()) : 0;
}

constexpr int64_t kClockWrap = int64_t{1} << 33;

// Adds `file`; `lastStart` is the start of the volume added before (-1
// none), and becomes this one's.
void AddTimed(SetRecord &record, const std::string &file, TimedFamily family, int64_t &lastStart) {
  const VolumeTiming timing = TimeVolume(file, family);
  if (KeepsStreamClock(family) && timing.start >= 0 && lastStart >= 0 && !record.volumes.empty()) {
    int64_t share = (timing.start - lastStart) % kClockWrap;
    if (share < 0) share += kClockWrap;
    ListedVolume &before = record.volumes.back();
    // Only a share its own span makes believable (not a clock jump).
    if (before.timed && share > 0 && share < 2 * before.duration + 90000) before.duration = share;
  }
  lastStart = timing.start;
  // Until the next volume tells, all of its streams count.
  const bool shared = KeepsStreamClock(family) && timing.span > 0;
  record.Add(file, FileBytes(file), timing.known, shared ? timing.span : timing.duration);
  if (family == TimedFamily::kMp4) record.volumes.back().initBytes = InitSegmentBytes(file);
}

}  // namespace

void CSetListKeeper::Add(const std::string &file) { AddTimed(record, file, family, lastStart); }

HRESULT CSetListKeeper::Closed(const std::string &file) {
  Add(file);
  return WriteSetList(path, kind, record);
}

HRESULT CSetListKeeper::Complete() {
  // AVI volumes are rebuilt, Matroska volumes finished, at the end of the
  // stream: their bytes and times are read again.
  if (family == TimedFamily::kAvi || family == TimedFamily::kMatroska) {
    std::vector<std::string> files;
    for (const ListedVolume &volume : record.volumes) files.push_back(volume.file);
    record = RecordOfSet(files, family);
  }
  record.complete = true;
  return WriteSetList(path, kind, record);
}

SetRecord RecordOfSet(const std::vector<std::string> &files, TimedFamily family) {
  SetRecord record;
  int64_t lastStart = -1;
  for (const std::string &file : files) AddTimed(record, file, family, lastStart);
  record.complete = true;
  return record;
}
