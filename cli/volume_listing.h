// What `tavwrite volumes OUTPUT` shows: the volumes of a set as they are on
// disk, found by the writer's own naming (movie.mpg, movie.-vol-02.mpg, ...).
// Only reads files.
//
// For an MPEG program stream each volume shows its first pack's clock
// reference and its first presentation (and decoding) time stamp; for a
// transport stream its first PCR and the first PTS (and DTS); for AVI
// the frames of the main header, of the OpenDML header and of each stream
// header in the volume's own header area; for fragmented MP4 its fragments
// and the first and last decode times (cli/mp4_volume.h); for Matroska and
// WebM the first and last block times, the Clusters and the cue points of
// its Cues. A volume without data (only the headers that open it, as a
// recording killed right after it was opened leaves one) says "no data".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"

struct AviStreamFrames {
  std::string type;     // the stream header's fccType: "vids", "auds", ...
  std::string handler;  // its fccHandler, blanks and zeros dropped
  uint64_t frames = 0;  // dwLength
};

struct VolumeEntry {
  int index = 0;     // 0 for the first volume
  std::string file;  // its name, as the writer builds it
  int64_t size = 0;  // bytes on disk

  enum class Kind { kOther, kMpeg, kAvi, kTs, kMp4, kMkv } kind = Kind::kOther;

  // MPEG, in 90 kHz ticks; a "has" flag false when not found in the first
  // MiB of the volume.
  bool hasScr = false;
  int64_t firstScr = 0;
  bool hasPts = false;
  int64_t firstPts = 0;
  bool hasDts = false;
  int64_t firstDts = 0;

  // Transport stream: the first PCR (its 90 kHz base); the first PTS and
  // DTS of any stream are the ones above.
  bool hasPcr = false;
  int64_t firstPcr = 0;

  // AVI: a header area at the volume's start.
  bool hasAviHeader = false;
  uint64_t totalFrames = 0;  // avih dwTotalFrames
  bool hasGrandFrames = false;
  uint64_t grandFrames = 0;  // dmlh dwGrandFrames
  std::vector<AviStreamFrames> streams;
  // The index the volume carries: entries of an "idx1" after its movi list,
  // and of the super indexes in its header area (standard indexes listed).
  bool hasOldIndex = false;
  // Fragmented MP4: the movie fragments, and the first and last samples'
  // decode times in seconds.
  uint32_t fragments = 0;
  bool hasDecodeTimes = false;
  double firstDecode = 0;
  double lastDecode = 0;
  uint64_t oldIndexEntries = 0;
  uint64_t superIndexEntries = 0;

  // The volume holds stream data, not only the headers that open a volume:
  // an MPEG packet of a stream, a transport stream's PES, a chunk in the
  // AVI movie list, any byte of another stream. A volume longer than the
  // bytes examined counts as holding data.
  bool hasData = true;
  // Matroska: block times in seconds, Clusters, and the cue points of its
  // Cues (hasCues false when it has none).
  bool hasBlocks = false;
  double firstTime = 0;
  double lastTime = 0;
  uint64_t clusters = 0;
  bool hasCues = false;
  uint64_t cuePoints = 0;
};

// Lists the set that `output` names (a labelled name lists the whole set).
// Fails with ERROR_DIRECTORY (as an HRESULT) when `output` is a directory,
// with ERROR_FILE_NOT_FOUND when its first volume is missing, or with the
// error of a volume that cannot be read.
HRESULT ListVolumes(const std::string &output, std::vector<VolumeEntry> &volumes);

// Examines the first bytes of a volume.
void DescribeMpegVolume(const uint8_t *data, size_t size, VolumeEntry &entry);
void DescribeTsVolume(const uint8_t *data, size_t size, VolumeEntry &entry);
void DescribeAviVolume(const uint8_t *data, size_t size, VolumeEntry &entry);
// Walks a Matroska volume's elements (heads only, and each block's first
// bytes) in the file `name`.
void DescribeMkvVolume(const std::string &name, VolumeEntry &entry);

// The listing as the command prints it: a header line, one line per
// volume, and a total line.
std::string FormatVolumeList(const std::vector<VolumeEntry> &volumes);

// Prints the listing to `out` (standard output) and says on `err` when it
// does not get there: "tavwrite: cannot write the volume list of <first>:
// No space left on device (ENOSPC, 0x80070070)". False then: a listing that
// did not reach its reader is a failure of the command.
bool PrintVolumeList(FILE *out, FILE *err, const std::vector<VolumeEntry> &volumes);
