// What the MPEG split keeps between writes: the stream's reference time
// stamps, the stamps and clock of the pack examined last, and the offsets
// added to every clock written after a split. A fresh value is the state of
// a stream not yet probed; the program stream splitter resets it by
// assignment.
#pragma once

#include <cstdint>

#include "media/access_unit.h"
#include "media/mpeg_units.h"
#include "pack/random_access_spacing.h"

struct MpegSplitState {
  // Added to every clock reference, PTS and DTS written after a split (one
  // and the same offset); 0 until the first one.
  int64_t scrDelta = 0;
  int64_t ptsDelta = 0;
  int64_t dtsDelta = 0;
  // The pack examined last: its stamps (kept across packs without any) and
  // its clock reference.
  int64_t packPts = 0;
  int64_t packDts = 0;
  int64_t packScr = 0;
  // The first split point's stamps (-1 while none) and the clock that goes
  // with them (0 while none).
  int64_t refScr = 0;
  int64_t refPts = -1;
  int64_t refDts = -1;
  // The first time-stamped pack's clock and stamps (pts -1 while none): the
  // reference of a stream whose probe met no anchor (video with a PTS
  // alone, or with a DTS equal to it on every packet).
  int64_t firstStampedScr = 0;
  int64_t firstStampedPts = -1;
  int64_t firstStampedDts = -1;
  // The stamp kind looked for: a PTS alone (program audio) or a PTS with a
  // DTS (every other program stream).
  uint32_t wantedKind = kNoStamps;
  // Whether the probe has met any pack start in this stream: a stream
  // announced as a program stream that has none is passed through once
  // probing ends.
  bool packSeen = false;
  // The stored header holds one pack's headers: no other pack's are taken.
  bool headerStored = false;
  // The first packs showed audio alone (media/mpeg_units.h).
  bool audioOnly = false;
  // The video stream the split follows (0 none yet), the type the program
  // stream map gives it (0 none), and its codec, looked for in so many
  // packs.
  uint8_t videoId = 0;
  uint8_t mapType = 0;
  VideoCodec videoCodec = VideoCodec::kUnknown;
  uint32_t codecLooks = 0;
  // Bytes of a packet that began in an earlier write and are still to come.
  uint64_t packetCarry = 0;
  // Audio streams met while scanning, whose frames a cut keeps whole: MPEG
  // audio ids 0xC0..0xDF (bit id - 0xC0) and the AC-3 sub-streams
  // 0x80..0x87 of private stream 1 (bit sub - 0x80).
  uint32_t audioIds = 0;
  uint8_t ac3SubIds = 0;
  // The followed H.264 or HEVC stream's parameter sets, captured from its
  // first packets (those up to logical offset `setsFedTo` fed), and whether
  // the stored header already decided on them (at the first split).
  CVideoAccessUnits setsScanner{VideoCodec::kUnknown};
  uint64_t setsFedTo = 0;
  bool setsDecided = false;
  // A split chosen at the next write's first byte, held back until the
  // packets behind it are in sight: where it lies in the logical stream and
  // the trace text it goes with.
  bool splitPending = false;
  int64_t pendingAt = 0;
  const char *pendingWhat = nullptr;
  // How far apart the random-access packs lie: near the boundary one is a
  // split point only when the next is not expected to fit.
  CRandomAccessSpacing spacing;

  bool ReferenceKnown() const {
    if (wantedKind == kPtsAlone) return refPts != -1;
    return refPts != -1 && refDts != -1;
  }
};
