// Reading, seeking, resizing and positional access across the volumes.
#include <cstring>

#include "extfile/extended_file.h"
#include "extfile/volume_name.h"

// The current volume ends where the next one starts, and the last one ends at logicalSize. With
// starts 0 and 100 and a size of 150, position 90 in volume 0 leaves 10 bytes and position 120 in
// volume 1 leaves 30. A position past the end gives 0 instead of a negative count, which Read
// takes as end of file.
int64_t CUtilExtendedFile::GetRoomLeftForReading() {
  int64_t end = readVolume >= volumeCount - 1 ? logicalSize : volumeStarts[readVolume + 1];
  int64_t room = end - readPosition;
  return room < 0 ? 0 : room;
}

// readPosition counts data bytes across the whole set, without headers, so it has to be turned
// into an offset within one file. With a volume start of 100 and a header of 16, position 120
// becomes offset 36. No header is added for volume 0.
BOOL CUtilExtendedFile::PlaceReadFilePointer() {
  int64_t header = readVolume == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
  int64_t offset = header + (readPosition - volumeStarts[readVolume]);
  DWORD begin = FILE_BEGIN;
  return predicate->Seek(&volumeHandles[readVolume], &offset, nullptr, &begin);
}

// Copies volume by volume, never asking for more than the current volume still holds. A request
// that reaches the end of the last volume returns TRUE with a smaller *read, so callers must look
// at the count. When a read fails midway, *read and readPosition still include the bytes delivered
// before it.
BOOL CUtilExtendedFile::Read(void *buffer, DWORD length, DWORD *read) {
  if (volumeCount == 0 || predicate == nullptr) return FALSE;
  CSharedHold hold(lock);
  *read = 0;
  int64_t room = GetRoomLeftForReading();
  // Checked before the length, so a zero-length read at the end reports end of file, not a bad
  // parameter.
  if (room == 0) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A write since the last seek may have moved the shared file pointer.
  writePointerPlaced = false;
  if (!PlaceReadFilePointer()) return FALSE;
  auto *bytes = static_cast<BYTE *>(buffer);
  while (length != 0) {
    // With 10 bytes of room and 25 wanted, this pass takes 10 and the next volume is asked for the
    // other 15.
    DWORD chunk = room < static_cast<int64_t>(length) ? static_cast<DWORD>(room) : length;
    DWORD delivered = 0;
    BOOL ok = predicate->Read(&volumeHandles[readVolume], bytes, &chunk, &delivered);
    *read += delivered;
    readPosition += delivered;
    // A successful read of zero bytes means the file is shorter than the volume table says.
    // Without this exit the loop would ask for the same bytes forever.
    if (!ok || delivered == 0) {
      if (ok) SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    room -= delivered;
    length -= delivered;
    bytes += delivered;
    if (room == 0) {
      if (readVolume >= volumeCount - 1) break;
      // PlaceReadFilePointer is not called again, so the next pass reads from wherever
      // SwitchVolume leaves the new volume's file pointer.
      SwitchVolume(readVolume + 1, &readPosition, &readVolume);
      room = GetRoomLeftForReading();
    }
  }
  return TRUE;
}

// The position and volume to move come in by pointer, so the caller chooses which pair is moved.
// *distance is overwritten with the offset inside the volume's file. Targets are limited to the
// range 0 to INT64_MAX.
BOOL CUtilExtendedFile::Seek(int64_t *position, int32_t *volume, int64_t *distance, int64_t *result,
                             DWORD origin) {
  bool negative = *distance < 0;
  int64_t oldPosition = *position;
  if (volumeCount == 0 || predicate == nullptr) return FALSE;
  CExclusiveHold hold(lock);
  writePointerPlaced = false;
  // Negating as unsigned keeps INT64_MIN defined: its magnitude is 2^63, which the next line
  // limits to INT64_MAX.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(*distance) : static_cast<uint64_t>(*distance);
  int64_t d = magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
  int64_t target = 0;
  switch (origin) {
    case FILE_BEGIN:
      target = negative ? 0 : d;
      break;
    case FILE_CURRENT:
      if (negative) {
        target = d > oldPosition ? 0 : oldPosition - d;
      } else {
        // Comparing against the remaining range first keeps the addition from overflowing.
        target = d > INT64_MAX - oldPosition ? INT64_MAX : oldPosition + d;
      }
      break;
    case FILE_END:
      // Only the magnitude counts here: with a size of 150, distances of 10 and -10 both give 140.
      target = d > logicalSize ? 0 : logicalSize - d;
      break;
    default:
      target = 0;
      break;
  }
  if (target > logicalSize && writeMode == kWriteAppendOnly) writeMode = kWriteAnywhere;

  int32_t v = FindVolume(target);
  if (v == *volume) {
    *position = GetVolumeStart(v);
  } else {
    SwitchVolume(v, position, volume);
  }
  int64_t header = v == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
  *distance = header + target - *position;
  uint64_t reached = 0;
  DWORD begin = FILE_BEGIN;
  // The distance is relative to the volume's start, so adding the reached offset and taking off
  // the header gives the target again. For start 100, header 16 and target 120, the file offset is
  // 36 and 100 + 36 - 16 is 120.
  if (predicate->Seek(&volumeHandles[*volume], distance, &reached, &begin)) {
    *position += static_cast<int64_t>(reached);
    // Moving past the end enlarges the logical size at once; no file is lengthened here.
    if (target > logicalSize) logicalSize = target;
  }
  *position -= header;
  if (result != nullptr) {
    switch (origin) {
      case FILE_BEGIN: *result = *position; break;
      case FILE_END: *result = logicalSize - *position; break;
      // The signed move actually made: from 100, a distance of -150 stops at 0 and reports -100.
      case FILE_CURRENT: *result = *position - oldPosition; break;
      default: *result = 0; break;
    }
  }
  // Compared with the limited target, not the request, so a seek stopped at 0 still counts as
  // reached.
  return *position == target;
}

// Moves the read side through Seek and copies the outcome to the write side, so both continue from
// the same place.
BOOL CUtilExtendedFile::SetPosition(int64_t distance, int64_t *result, DWORD origin) {
  BOOL reached = Seek(&readPosition, &readVolume, &distance, result, origin);
  writePosition = readPosition;
  writeVolume = readVolume;
  return reached;
}

// Relies on ascending starts and returns the last volume that begins at or before the position.
// For starts 0, 100 and 200, position 99 gives 0, 100 gives 1, and 500 gives 2. An empty set gives
// -1.
int32_t CUtilExtendedFile::FindVolume(int64_t position) {
  if (volumeCount == 0) return -1;
  if (volumeCount == 1) return 0;
  int32_t v = 0;
  for (int32_t i = 1; i < volumeCount && volumeStarts[i] <= position; ++i) v = i;
  return v;
}

// A single volume starts at 0 without the table being read. An index past the end gives the last
// volume's start, a negative one gives 0.
int64_t CUtilExtendedFile::GetVolumeStart(int32_t index) {
  if (volumeCount <= 1 || volumeStarts == nullptr) return 0;
  if (index < 0) return 0;
  return index < volumeCount ? volumeStarts[index] : volumeStarts[volumeCount - 1];
}

// Counts data bytes only, without the header. Starts 0 and 100 with a size of 150 give lengths 100
// and 50.
int64_t CUtilExtendedFile::GetVolumeLength(int32_t index) {
  if (volumeCount == 0 || index < 0 || index >= volumeCount) return 0;
  if (index < volumeCount - 1) return volumeStarts[index + 1] - volumeStarts[index];
  return logicalSize - (volumeCount == 1 ? 0 : volumeStarts[index]);
}

namespace {
enum class Transfer { Read, Write };
}

// Borrows the handle's file pointer: it notes the position, moves to the offset, transfers, then
// moves back. The offset is used as given, with no header added. TRUE needs both the transfer and
// the return move to succeed.
static BOOL TransferAt(CFileAccessPredicateBase *predicate, HANDLE *handle, int64_t offset,
                       void *buffer, DWORD length, DWORD *done, Transfer kind) {
  int64_t zero = 0;
  uint64_t remembered = 0;
  DWORD current = FILE_CURRENT;
  // A move of zero from the current position only asks where the pointer is.
  if (!predicate->Seek(handle, &zero, &remembered, &current)) remembered = 0;
  DWORD begin = FILE_BEGIN;
  BOOL transferred = FALSE;
  if (predicate->Seek(handle, &offset, nullptr, &begin)) {
    transferred = kind == Transfer::Read ? predicate->Read(handle, buffer, &length, done)
                                         : predicate->Write(handle, buffer, &length, done);
  }
  // Saved because the Seek that restores the pointer may change the last error; the generic
  // predicate's Seek clears it first.
  DWORD error = GetLastError();
  int64_t back = static_cast<int64_t>(remembered);
  BOOL restored = predicate->Seek(handle, &back, nullptr, &begin);
  if (!transferred) SetLastError(error);
  return transferred && restored;
}

BOOL CUtilExtendedFile::WritePendingHead() {
  if (!pendingHead.Any()) return TRUE;
  const int32_t volume = pendingHead.Volume();
  BOOL written = TRUE;
  if (volume < volumeCount && predicate != nullptr) {
    DWORD done = 0;
    written = TransferAt(predicate, &volumeHandles[volume], 0, const_cast<BYTE *>(pendingHead.Data()),
                         pendingHead.Size(), &done, Transfer::Write) &&
              done == pendingHead.Size();
  }
  pendingHead.Clear();
  return written;
}

BOOL CUtilExtendedFile::ReadVolumeAt(int32_t index, int64_t offset, void *buffer, DWORD length,
                                     DWORD *read) {
  CExclusiveHold hold(lock);
  if (!WritePendingHead()) return FALSE;
  if (volumeCount == 0 || predicate == nullptr || index < 0 || index >= volumeCount ||
      offset < 0 || GetVolumeLength(index) < offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *read = 0;
  writePointerPlaced = false;
  return TransferAt(predicate, &volumeHandles[index], offset, buffer, length, read, Transfer::Read);
}

BOOL CUtilExtendedFile::WriteVolumeAt(int32_t index, int64_t offset, const void *data, DWORD length,
                                      DWORD *written) {
  CExclusiveHold hold(lock);
  if (!WritePendingHead()) return FALSE;
  if (volumeCount == 0 || predicate == nullptr || index < 0 || index >= volumeCount ||
      offset < 0 || GetVolumeLength(index) < offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *written = 0;
  writePointerPlaced = false;
  return TransferAt(predicate, &volumeHandles[index], offset, const_cast<void *>(data), length, written,
                    Transfer::Write);
}

BOOL CUtilExtendedFile::TruncateVolumeAt(int32_t index, int64_t offset) {
  CExclusiveHold hold(lock);
  if (!WritePendingHead()) return FALSE;
  writePointerPlaced = false;
  if (volumeCount == 0 || predicate == nullptr || index < 0 || index >= volumeCount) return FALSE;
  DWORD begin = FILE_BEGIN;
  return predicate->Seek(&volumeHandles[index], &offset, nullptr, &begin) &&
         predicate->Truncate(&volumeHandles[index]);
}

// Needs at least one volume and the lock, both of which SetSize provides. With a boundary of 100,
// a header of 16 and volumes starting at 0, 100 and 200, growing to 250 ends the files at 100, 116
// and 66 bytes.
BOOL CUtilExtendedFile::GrowTo(int64_t newSize) {
  // Fills the last volume up to its room, then continues in new volumes,
  // until the new size lies within a volume; every file ends where its
  // share of the new size ends. A volume that cannot be created ends the
  // growth with the size reached so far.
  for (;;) {
    int32_t last = volumeCount - 1;
    int64_t start = GetVolumeStart(last);
    int64_t header = last == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
    int64_t room = boundary;
    int64_t cap = extendedAccess ? kExtendedBoundaryCeiling : kDefaultBoundary;
    if (room > cap) room = cap;
    int64_t share = newSize - start;
    // An exact fit counts as fitting, so no empty volume is added after a full one.
    bool fits = share <= room;
    int64_t end = header + (fits ? share : room);
    DWORD begin = FILE_BEGIN;
    if (!predicate->Seek(&volumeHandles[last], &end, nullptr, &begin)) return FALSE;
    if (!predicate->Truncate(&volumeHandles[last])) return FALSE;
    // Recorded before the next volume is requested, so a failure there leaves the size matching
    // what has been allotted.
    logicalSize = start + (fits ? share : room);
    if (fits) return Flush();
    int64_t position = 0;
    int32_t volume = 0;
    if (!SwitchVolume(volumeCount, &position, &volume)) return FALSE;
    int64_t newHeader = static_cast<int64_t>(GetVolumeHeaderSize());
    if (newHeader != 0) {
      // The header area of the new volume stays blank.
      if (!predicate->Seek(&volumeHandles[volume], &newHeader, nullptr, &begin)) return FALSE;
      if (!predicate->Truncate(&volumeHandles[volume])) return FALSE;
    }
  }
}

BOOL CUtilExtendedFile::SetSize(int64_t newSize) {
  CExclusiveHold hold(lock);
  if (!WritePendingHead()) return FALSE;
  writePointerPlaced = false;
  ResetStreamState(FALSE);
  writeMode = kWriteUnaware;
  if (!SetStreamFormat(0)) return FALSE;
  if (volumeCount == 0 || newSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL answer = TRUE;
  if (newSize < logicalSize) {
    int32_t cut = volumeCount - 1;
    if (newSize < GetVolumeStart(volumeCount - 1)) {
      int32_t k = FindVolume(newSize);
      int32_t former = volumeCount;
      volumeCount = k + 1;
      writeVolume = k;
      BOOL removed = TRUE;
      DWORD error = 0;
      // Every cut volume is closed, so no handle outlives the set; its file
      // is deleted by the name it had in the set.
      for (int32_t j = k + 1; j < former; ++j) {
        BOOL closed = predicate->Close(&volumeHandles[j]);
        volumeHandles[j] = INVALID_HANDLE_VALUE;
        volumeStarts[j] = 0;
        CHeapString name(::MakeVolumeName({baseName.Text(), extension.Text()}, volumeNumbers[j]).c_str());
        if (!closed && removed) {
          removed = FALSE;
          error = GetLastError();
        }
        if (!DeleteFileA(name.Text())) {
          DWORD deleteError = GetLastError();
          if (deleteError != ERROR_FILE_NOT_FOUND && deleteError != ERROR_PATH_NOT_FOUND && removed) {
            removed = FALSE;
            error = deleteError;
          }
        }
      }
      if (!removed) {
        SetLastError(error);
        return FALSE;
      }
      cut = k;
    }
    int64_t header = cut == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
    int64_t offset = header + newSize - GetVolumeStart(cut);
    DWORD begin = FILE_BEGIN;
    if (!predicate->Seek(&volumeHandles[cut], &offset, nullptr, &begin)) return FALSE;
    if (predicate->Truncate(&volumeHandles[cut])) {
      logicalSize = newSize;
      answer = Flush();
    } else {
      answer = FALSE;
    }
  } else if (newSize > logicalSize) {
    answer = GrowTo(newSize);
  }
  readPosition = writePosition = 0;
  readVolume = writeVolume = 0;
  return answer;
}
