// The list a write keeps of its set (--list FILE): each volume timed from
// its own stamps once it is closed (host/volume_timing.h) and the list
// written again then, so a run that is killed leaves a list of every volume
// closed before. A transport stream, Matroska or MP4 volume's share of the
// set is the time to the next volume's start (they keep the stream's
// clock): it is set when the next one closes, its own span until then. AVI
// volumes get their headers, Matroska volumes their Cues, at the end of
// the run: they are read and timed again once the set is complete.
#pragma once

#include <string>

#include "cli/set_list.h"
#include "host/volume_timing.h"

class CSetListKeeper {
 public:
  CSetListKeeper(std::string path, SetListKind kind, TimedFamily family)
      : path(std::move(path)), kind(kind), family(family) {}

  // Volume file `file` is closed: listed, and the list written.
  HRESULT Closed(const std::string &file);
  // The last volume is closed too: the list is marked complete.
  HRESULT Complete();
  const SetRecord &Record() const { return record; }

 private:
  void Add(const std::string &file);

  std::string path;
  SetListKind kind;
  TimedFamily family;
  SetRecord record;
  // The start of the volume listed last (transport streams).
  int64_t lastStart = -1;
};

// The record of an existing set's volumes (`files`), as a finished run
// leaves it.
SetRecord RecordOfSet(const std::vector<std::string> &files, TimedFamily family);
