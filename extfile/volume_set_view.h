// What a splitter sees of the volume set it cuts: read-only facts about the
// volume being written, and one request. A splitter never reaches into the
// extended file's members; the extended file hands it this view.
#pragma once

#include <cstdint>

class CUtilExtendedFile;

class CVolumeSetView {
 public:
  explicit CVolumeSetView(CUtilExtendedFile &file) : file(file) {}

  // Volumes of the set (0 before it is open).
  int32_t VolumeCount() const;
  // The volume the write cursor is in, and the cursor's logical position.
  int32_t CurrentVolume() const;
  int64_t WritePosition() const;
  // Nothing written to the write cursor's volume yet but its head.
  bool CurrentVolumeEmpty() const;
  // Data bytes left before the boundary in the write cursor's volume, never
  // below 0 (with the reserve margin taken off when `withMargin`).
  int64_t RoomLeft(bool withMargin) const;
  int64_t Boundary() const;
  // The logical start of volume `index` (0 for an index below 0 or a set of
  // one volume; the last volume's for one past the end).
  int64_t VolumeStart(int32_t index) const;
  // Exactly `length` bytes of volume `index`'s file at physical `offset`.
  bool ReadVolumeAt(int32_t index, int64_t offset, void *buffer, uint32_t length) const;

  // A split point chosen in a write that was not near the boundary: the set
  // rolls over once the write has stopped at `position` (the extended file
  // does not roll over by itself there).
  void RequestRollOverAt(int64_t position);

 private:
  CUtilExtendedFile &file;
};

// The bodies, inline over the extended file's members, follow its class.
#include "extfile/extended_file.h"
