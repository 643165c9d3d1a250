// Access units of video elementary streams: where each picture's access unit
// begins, whether a decoder can start there, and the latest parameter sets.
//
// The scanner is fed an elementary stream piece by piece (the payloads of
// consecutive packets); a start code or header split across pieces is
// carried in a few bytes of state. Offsets count the bytes fed since the
// last Reset.
//
// An access unit begins at the first of the units that open a picture after
// the previous picture's data:
// - MPEG-1/2 video: sequence header, GOP header or picture header. It is a
//   random access point when a sequence or GOP header comes before an
//   I-picture.
// - H.264: access unit delimiter, SPS, PPS, SEI (and NAL types 14 to 18), or
//   the first slice of a picture. A random access point is an IDR picture,
//   or a picture with a recovery point SEI before it (an open GOP's I-picture,
//   or the start of a gradual refresh by intra slices: a decoder that starts
//   there shows correct pictures from the recovery frame count on).
// - HEVC: access unit delimiter, VPS, SPS, PPS, prefix SEI (and the reserved
//   types 41 to 44 and 48 to 55), or the first slice segment of a picture. A
//   random access point is an IRAP picture (NAL types 16 to 23): at a CRA
//   (or a BLA with leading pictures) a decoder that starts there drops the
//   skipped leading pictures itself.
//
// A random access point that needs nothing before it and has no leading
// pictures to lose (`refresh`: H.264 IDR, HEVC IDR and BLA without skipped
// leading pictures, any MPEG one) ranks above the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio_frame.h"

enum class VideoCodec { kUnknown, kMpegVideo, kH264, kHevc };

struct AccessUnitStart {
  uint64_t offset = 0;        // of the 00 00 01 that opens the access unit
  bool randomAccess = false;  // a decoder can start here
  bool sequenceHeader = false;  // MPEG video: a sequence header opens it
  bool refresh = false;       // a random access point that loses nothing (above)
  // H.264: the recovery point SEI's recovery_frame_cnt (0 without one): the
  // pictures after this one that may show errors when decoding starts here.
  uint32_t recoveryFrames = 0;
};

// The codec of a video stream from its first start codes: H.264 and HEVC
// by NAL headers that fit the one and not the other, MPEG video by a
// sequence, GOP or picture header. kUnknown when the bytes do not tell.
VideoCodec GuessVideoCodec(const uint8_t *data, size_t size);

class CVideoAccessUnits {
 public:
  explicit CVideoAccessUnits(VideoCodec codec = VideoCodec::kUnknown) { Reset(codec); }

  // Forgets everything fed so far (the parameter sets too).
  void Reset(VideoCodec codec);
  VideoCodec Codec() const { return codec; }

  // Scans the next `size` bytes of the stream. Every access unit whose
  // picture header (or first slice) lies in these bytes is appended to
  // `found`, in stream order; its offset may lie in an earlier piece.
  void Scan(const uint8_t *data, size_t size, std::vector<AccessUnitStart> *found);

  // Bytes fed since the last Reset.
  uint64_t Fed() const { return fed; }
  // An access unit opened (by a header or parameter set) whose picture has
  // not been fed yet, and where it opened.
  bool UnitAwaitsPicture() const { return unitOpen && !pictureSeen; }
  uint64_t OpenUnitOffset() const { return unitStart; }

  // The latest complete parameter sets, each with its start code, in the
  // order a decoder wants them (VPS, SPS, PPS); empty for MPEG video or
  // while none has been seen.
  std::vector<uint8_t> ParameterSets() const;
  bool HasParameterSets() const;

 private:
  // Bytes after the start code that tell a unit: enough for a picture's
  // coding type and a slice's first numbers; an H.264 SEI is gathered
  // further, for the messages (buffering period, picture timing) that may
  // come before a recovery point.
  static constexpr size_t kHeaderBytes = 3;
  static constexpr size_t kSeiHeaderBytes = 64;
  static constexpr size_t kParameterSetLimit = 4096;
  enum SetKind { kVps, kSps, kPps, kSetKinds };

  void OnStartCode(uint64_t offset);
  void OnUnitHeader(std::vector<AccessUnitStart> *found);
  void OpenUnit(uint64_t offset);
  void MpegVideoUnit(std::vector<AccessUnitStart> *found);
  void H264Unit(std::vector<AccessUnitStart> *found);
  void HevcUnit(std::vector<AccessUnitStart> *found);
  void EndCapture(uint64_t next);

  VideoCodec codec = VideoCodec::kUnknown;
  uint64_t fed = 0;
  // The start code search: zero bytes seen in a row before the current one.
  uint32_t zeros = 0;
  // The unit whose header bytes are being gathered.
  bool gathering = false;
  uint64_t unitOffset = 0;
  uint8_t header[kSeiHeaderBytes] = {};
  size_t headerHave = 0;
  size_t headerWanted = kHeaderBytes;

  // The access unit being built: where it opened (if a non-picture unit
  // opened it), whether its picture has been seen, what came before that.
  bool unitOpen = false;
  uint64_t unitStart = 0;
  bool pictureSeen = false;
  bool sawSequenceHeader = false;
  bool sawGopHeader = false;
  bool sawRecoveryPoint = false;
  uint32_t recoveryFrames = 0;

  // Parameter set capture: the set being copied, and the latest complete one
  // of each kind.
  int capturing = -1;
  uint64_t captureStart = 0;
  bool captureOverflow = false;
  std::vector<uint8_t> capture;
  std::vector<uint8_t> sets[kSetKinds];
};
