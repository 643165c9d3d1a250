// Split points of elementary streams: MPEG-1/2 video, H.264 and HEVC in
// Annex B form, MPEG audio, AC-3 and ADTS AAC.
//
// Video is cut at the first byte of an access unit a decoder can start
// from (as the shared access-unit scanner finds them), the last that fits
// (pack/random_access_spacing.h), with the same room bands as transport
// streams: random access only while 2 MiB or more are left, any access
// unit start below that; a write boundary only when the last megabyte holds
// no access unit start at all (both rooms shrunk into the spacing's margin
// once the spacing is known). Every later volume of H.264 or HEVC begins
// with the latest parameter sets.
//
// Audio is cut at a frame start: every frame can start a volume, and the
// last that fits is taken by the same rule.
//
// Bytes that show no units at all (no packets, no frames) are cut by size
// where a write of them would cross the boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"
#include "media/es_frames.h"
#include "pack/random_access_spacing.h"
#include "pack/stream_splitter.h"

// The video codec of an elementary stream from its first start code.
VideoCodec VideoCodecOfElementaryStream(const uint8_t *data, size_t size);

class CEsSplitter final : public CStreamSplitter {
 public:
  CEsSplitter();

  void Reset() override;

  // Recognises the stream from its first bytes; false when they show
  // neither video nor audio frames (the stream is then not split here).
  bool Recognise(const uint8_t *data, size_t size);

  // One write, as the transport stream splitter's Scan: true when `*length`
  // was lowered to a split point.
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room);
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) override {
    return Scan(data, length, nearBoundary, hint != kHintMoreFollows, RoomOf(set));
  }

  const std::vector<uint8_t> &VolumeHeader() const { return header; }
  const uint8_t *VolumeHeader(uint32_t *size) override { return HeaderBytes(header, size); }
  uint32_t VolumeHeaderSize() override { return static_cast<uint32_t>(header.size()); }
  VideoCodec Video() const { return video; }
  AudioCodec Audio() const { return audio; }

 private:
  bool ScanVideo(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room);
  bool ScanAudio(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room);
  // Whether a volume may start at the access unit (MPEG video only at a
  // sequence header).
  bool IsRandomAccess(const AccessUnitStart &start) const {
    return start.randomAccess && (video != VideoCodec::kMpegVideo || start.sequenceHeader);
  }
  // Feeds the next `size` bytes written to the scanner; their random
  // access points go to the spacing.
  void FeedWritten(const uint8_t *data, size_t size);

  VideoCodec video;
  AudioCodec audio;
  bool started;      // the leading tag (ID3) has been passed
  size_t residue;    // audio: bytes of a frame begun in an earlier write
  int64_t audioPassed;  // audio: bytes scanned in earlier writes
  CVideoAccessUnits units;  // fed every byte written
  CRandomAccessSpacing spacing;
  std::vector<AccessUnitStart> found;  // scratch of the scans
  std::vector<uint8_t> header;
};
