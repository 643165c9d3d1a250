// What the AVI tracking keeps between writes beyond its position lists: the
// seek bookkeeping, the header chunks' positions and the walk of appended
// data. A fresh value is the state of a stream not yet tracked; the tracker
// resets it by assignment.
#pragma once

#include <cstdint>

constexpr uint16_t kTrackedStreams = 8;

struct AviWalkState {
  // Where the last appending write ended (-1 none yet), where the next chunk
  // header lies (-1 unknown), and whether a run of zero bytes (a chunk
  // written later) is being passed over.
  int64_t frontier = -1;
  int64_t nextChunk = -1;
  bool inZeroRun = false;
  // A chunk begun near the end of a write whose header or entries are still
  // to come: its position, the bytes assembled and the bytes needed.
  int64_t assemblyPosition = 0;
  uint32_t assemblyHave = 0;
  uint32_t assemblyNeed = 0;
  // A data chunk whose end lies beyond the writes so far: where it begins
  // (-1 none). Its end is checked to land on a chunk once a write shows it.
  int64_t openChunk = -1;
  uint16_t openStream = 0xFFFF;
  bool openSuspect = false;
  // The longest extent of a data chunk whose end was seen landing on the
  // next chunk, per stream (the last slot for all from kTrackedStreams on).
  uint32_t largestExtent[kTrackedStreams + 1] = {};
  // The last bytes of the write that left a chunk open, and where they lie:
  // the next chunk's header may begin among them.
  int64_t tailPosition = 0;
  uint32_t tailLength = 0;
  uint8_t tail[12] = {};
  // A video chunk has passed: from then on a volume starts only at a video
  // key frame, unless the chunk would cross the boundary.
  bool videoSeen = false;
  // The last chunk that could open a volume, and the widest distance in
  // bytes between two such chunks so far.
  int64_t lastOpener = -1;
  int64_t openerSpan = 0;
  // The room the rebuild's indexes take behind the current volume's data:
  // the volume counted (-1 none yet), its data chunks, its runs of one
  // stream within one RIFF form (a standard index each) and the streams seen
  // in its current form (bit n: stream n).
  int32_t indexVolume = -1;
  uint64_t indexChunks = 0;
  uint32_t indexRuns = 0;
  uint32_t formStreams = 0;
  // Video chunks walked so far, and how many of them went to the volumes
  // before the current one.
  int64_t videoFrames = 0;
  int64_t volumeFirstFrame = 0;
};

struct AviTrackingState {
  // The logical position reached by the last seek, and that position minus
  // the one before.
  int64_t lastSeekPosition = 0;
  int64_t lastSeekDistance = 0;
  // Bytes of a chunk begun in an earlier write that are still to come.
  uint32_t pendingChunkBytes = 0;
  // The "avih" and "dmlh" chunks, 0 = not seen.
  int64_t mainHeaderPosition = 0;
  int64_t extendedHeaderPosition = 0;
  AviWalkState walk;
};
