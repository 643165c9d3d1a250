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
  // The logical position at which the write cursor's volume begins.
  int64_t CurrentVolumeStart() const;
  // Nothing written to the write cursor's volume yet but its head.
  bool CurrentVolumeEmpty() const;
  // Data bytes left before the boundary in the write cursor's volume, never
  // below 0 (with the reserve margin taken off when `withMargin`).
  int64_t RoomLeft(bool withMargin) const;
  int64_t Boundary() const;

 private:
  CUtilExtendedFile &file;
};

// The bodies, inline over the extended file's members, follow its class.
#include "extfile/extended_file.h"
