// A list of a volume set for players and scripts, in the format the list's
// file name asks for:
//
//   .m3u8     an HLS playlist (transport stream and fragmented MP4
//             volumes): the target duration, an #EXTINF per volume,
//             #EXT-X-ENDLIST once the set is complete; a fragmented MP4
//             volume as its own initialization segment (#EXT-X-MAP with
//             its byte range) and the rest of it (#EXT-X-BYTERANGE)
//   .csv      a line per volume: name, start and end time (seconds), as
//             ffmpeg's segment list writes it, then its bytes
//   .ffconcat ffmpeg's concat script: each volume with its duration
//   .json     the set as `tavwrite volumes --json` prints it
//
// Names are written relative to the list's directory when the volumes lie
// there, else as absolute paths. The list is written whole each time (a
// temporary file renamed over it), so whatever reads it, or a run that is
// killed, always finds a complete list of the volumes closed so far.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

enum class SetListKind { kHls, kCsv, kFfconcat, kJson };

// The kind `path`'s extension names (any case); false for another.
bool SetListKindOf(const std::string &path, SetListKind &kind);

struct ListedVolume {
  std::string file;      // its path
  int64_t bytes = 0;
  bool timed = false;    // its time is known
  int64_t start = 0;     // 90 kHz ticks from the set's start
  int64_t duration = 0;  // 90 kHz ticks
  int64_t initBytes = 0; // fragmented MP4: its initialization segment (0: none)
};

struct SetRecord {
  std::vector<ListedVolume> volumes;
  bool complete = false;  // the last volume is closed
  // Appends a volume that starts where the one before it ended.
  void Add(const std::string &file, int64_t bytes, bool timed, int64_t duration);
};

// The list's text; names relative to `listDirectory` where they lie in it.
std::string FormatSetList(SetListKind kind, const SetRecord &record, const std::string &listDirectory);

// Writes the list to `path` whole (temporary file, then rename); the
// system's error as an HRESULT on failure.
HRESULT WriteSetList(const std::string &path, SetListKind kind, const SetRecord &record);
