#include "extfile/extended_file.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "extfile/file_access_predicate_generic.h"
#include "extfile/volume_name.h"

CUtilExtendedFile::CUtilExtendedFile()
    : writeMode(kWriteAppendOnly),
      logicalSize(0),
      boundary(0),
      extendedAccess(0),
      writePosition(0),
      readPosition(0),
      streamFormat(0),
      predicate(nullptr),
      volumeHandles(nullptr),
      volumeStarts(nullptr),
      volumeNumbers(nullptr),
      volumeCount(0),
      writeVolume(0),
      readVolume(0),
      setParameters{GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr},
      setParametersKnown(false),
      writePointerPlaced(false),
      rollOverRequest(-1) {
  SetBoundary(0);
  owner = this;
  LoadSettings();
}

CUtilExtendedFile::~CUtilExtendedFile() {
  // Closing the handles goes through the predicate, so this must come before DestroyPredicate.
  Close();
  DestroyPredicate();
  SaveChangedSettings();
}

CFileAccessPredicateBase *CUtilExtendedFile::CreatePredicate() {
  return new (std::nothrow) CFileAccessPredicateGeneric();
}

void CUtilExtendedFile::DestroyPredicate() {
  // Predicates are made by CreatePredicate, which a subclass may replace;
  // the generic one is the only kind with a public destructor, and test
  // predicates derive from it.
  delete static_cast<CFileAccessPredicateGeneric *>(predicate);
  predicate = nullptr;
}

BOOL CUtilExtendedFile::IsReady() { return TRUE; }

BOOL CUtilExtendedFile::SetStreamFormat(DWORD code) {
  streamFormat = code;
  DestroyPredicate();
  predicate = CreatePredicate();
  if (predicate == nullptr) return FALSE;
  // A set that is open keeps opening its later volumes as it was opened.
  if (volumeCount > 0 && setParametersKnown) {
    predicate->SetOpenParameters(&setParameters);
    CHeapString first;
    GetFileName(first);
    predicate->CheckLargeFileSupport(first, extendedAccess);
  }
  return TRUE;
}

void CUtilExtendedFile::ResetStreamState(BOOL probe) { (void)probe; }

// FALSE here keeps Write from calling ProcessData, IsSplitPending and the volume head and tail
// hooks. GetVolumeHeaderSize is asked regardless of this answer.
BOOL CUtilExtendedFile::IsStreamAware(DWORD mode) {
  (void)mode;
  return FALSE;
}

DWORD CUtilExtendedFile::GetVolumeHeaderSize() { return 0; }

const BYTE *CUtilExtendedFile::GetVolumeTail(DWORD *size) {
  if (size != nullptr) *size = 0;
  return nullptr;
}

BOOL CUtilExtendedFile::IsSplitPending() { return FALSE; }

BOOL CUtilExtendedFile::ProcessData(void *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  (void)data;
  (void)length;
  (void)nearBoundary;
  (void)hint;
  return TRUE;
}

const BYTE *CUtilExtendedFile::GetVolumeHeader(DWORD *size, BOOL flag) {
  (void)flag;
  if (size != nullptr) *size = 0;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Names

int32_t CUtilExtendedFile::MakeVolumeName(int32_t index, CHeapString &name, const CHeapString &base,
                                          const CHeapString &ext) {
  VolumeSetName set{base.IsEmpty() ? baseName.Text() : base.Text(),
                    ext.IsEmpty() ? extension.Text() : ext.Text()};
  int32_t number = index;
  if (volumeCount > 0 && volumeNumbers != nullptr) {
    // A known index uses its recorded number, and an index past the end gets the last number plus
    // one. With numbers 0, 1 and 3, index 2 gives 3, and index 3 gives 4.
    number = index < volumeCount ? volumeNumbers[index] : volumeNumbers[volumeCount - 1] + 1;
  }
  name.Assign(::MakeVolumeName(set, number).c_str());
  return number;
}

void CUtilExtendedFile::GetVolumeName(int32_t index, CHeapString &name) {
  CHeapString none;
  MakeVolumeName(index, name, none, none);
}

int32_t CUtilExtendedFile::ParseVolumeName(const CHeapString &fileName, BOOL store) {
  // Stored name parts are not replaced while a set is named; Close clears them, which is why Open
  // calls Close before parsing.
  if (store && (!baseName.IsEmpty() || !extension.IsEmpty())) return -1;
  VolumeSetName set;
  int32_t number = ::ParseVolumeName(fileName.Text(), set);
  if (store) {
    baseName.Assign(set.base.c_str());
    extension.Assign(set.extension.c_str());
  }
  return number;
}

void CUtilExtendedFile::GetFileName(CHeapString &name) {
  // A set opened by a labelled name can lack its first volumes, so its first entry may have number
  // 2; the name of number 0 would then belong to no volume of the set.
  if (volumeCount > 0 && volumeNumbers != nullptr && volumeNumbers[0] != 0) {
    GetVolumeName(0, name);
    return;
  }
  name.Assign(::MakeVolumeName({baseName.Text(), extension.Text()}, 0).c_str());
}

// ---------------------------------------------------------------------------
// Settings

BOOL CUtilExtendedFile::SetBoundary(int64_t value) {
  BOOL result = TRUE;
  if (volumeCount == 0) {
    if (value == 0) {
      boundary = kDefaultBoundary;
      return FALSE;
    }
  } else if (value == 0 || value > kDefaultBoundary) {
    result = FALSE;
    if (!extendedAccess) {
      boundary = kDefaultBoundary;
      return result;
    }
    if (value == 0 || value > kExtendedBoundaryCeiling) {
      boundary = kExtendedBoundaryCeiling;
      return result;
    }
  }
  if (value < kMinimumBoundary) {
    boundary = kMinimumBoundary;
    return FALSE;
  }
  boundary = value;
  return result;
}

BOOL CUtilExtendedFile::QueryExtendedAccess(const CHeapString &path, BOOL force) {
  if (predicate == nullptr) SetStreamFormat(0);
  if (predicate == nullptr) {
    extendedAccess = 0;
    return FALSE;
  }
  // Once extended access has been granted, later queries are forced even if the caller did not ask
  // for it.
  BOOL answer = predicate->CheckLargeFileSupport(path, (force || extendedAccess) ? TRUE : FALSE);
  extendedAccess = answer ? 1 : 0;
  return answer;
}

// ---------------------------------------------------------------------------
// The volume set

void CUtilExtendedFile::FreeVolumeArrays() {
  // Frees the arrays without closing the handles in them. AddVolumeEntry relies on this, since it
  // has already copied the handles into the new arrays.
  delete[] volumeHandles;
  delete[] volumeStarts;
  delete[] volumeNumbers;
  volumeHandles = nullptr;
  volumeStarts = nullptr;
  volumeNumbers = nullptr;
}

// Grows the three parallel arrays by one entry. The new arrays are complete before the old ones
// go, so a failure leaves the set as it was, and the handle still belongs to the caller, who must
// close it.
BOOL CUtilExtendedFile::AddVolumeEntry(HANDLE handle, int64_t start, int32_t number) {
  if (volumeCount >= kMaximumVolumes) return FALSE;
  int32_t count = volumeCount + 1;
  auto *handles = new (std::nothrow) HANDLE[count];
  auto *starts = new (std::nothrow) int64_t[count];
  auto *numbers = new (std::nothrow) int32_t[count];
  if (handles == nullptr || starts == nullptr || numbers == nullptr) {
    delete[] handles;
    delete[] starts;
    delete[] numbers;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  for (int32_t i = 0; i < volumeCount; ++i) {
    handles[i] = volumeHandles[i];
    starts[i] = volumeStarts[i];
    numbers[i] = volumeNumbers[i];
  }
  handles[volumeCount] = handle;
  starts[volumeCount] = start;
  numbers[volumeCount] = number;
  FreeVolumeArrays();
  volumeHandles = handles;
  volumeStarts = starts;
  volumeNumbers = numbers;
  volumeCount = count;
  return TRUE;
}

int64_t CUtilExtendedFile::DataBytesAtFilePointer(int32_t index) {
  int64_t zero = 0;
  uint64_t position = 0;
  DWORD current = FILE_CURRENT;
  // Seeking by 0 from the current place changes nothing and reports the position. With a 2048-byte
  // header area, position 10000 in volume 1 means 7952 data bytes; a position inside the header
  // area counts as 0.
  if (!predicate->Seek(&volumeHandles[index], &zero, &position, &current)) position = 0;
  int64_t header = index == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
  int64_t data = static_cast<int64_t>(position) - header;
  return data < 0 ? 0 : data;
}

// Deletes volumes in index order until a name cannot be opened, which counts as success. Open
// calls it after Close, when volumeCount is 0, so index i also serves as volume number i.
BOOL CUtilExtendedFile::DeleteVolumes() {
  CHeapString none;
  for (int32_t i = 0; i < kMaximumVolumes; ++i) {
    CHeapString name;
    MakeVolumeName(i, name, none, none);
    HANDLE handle = predicate->Open(name, TRUE);
    if (handle == INVALID_HANDLE_VALUE) return TRUE;
    // Closed before deletion, because an open handle that does not share deletion makes
    // DeleteFileA fail.
    if (!predicate->Close(&handle)) return FALSE;
    if (!DeleteFileA(name.Text())) {
      DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return FALSE;
    }
  }
  return TRUE;
}

void CUtilExtendedFile::OpenVolumes(int32_t lastNumber) {
  volumeCount = 0;
  logicalSize = 0;
  FreeVolumeArrays();
  if (predicate == nullptr) SetStreamFormat(0);
  if (predicate == nullptr) return;
  CHeapString none;
  bool going = true;
  // Missing volumes are skipped up to lastNumber, but going is never set again. For lastNumber 2
  // with volumes 0 and 1 missing, volume 2 becomes entry 0 and volume 3 is not tried.
  for (int32_t i = 0; i < kMaximumVolumes && (going || i <= lastNumber); ++i) {
    CHeapString name;
    // The arrays being collected are not consulted: volume i is named i.
    int32_t *collected = volumeNumbers;
    int32_t collectedCount = volumeCount;
    volumeNumbers = nullptr;
    volumeCount = 0;
    MakeVolumeName(i, name, none, none);
    volumeNumbers = collected;
    volumeCount = collectedCount;

    HANDLE handle = predicate->Open(name, TRUE);
    // The first handle is kept just for a read-only predicate. Otherwise the name is opened again
    // with FALSE, even after a failed first open, so that a disposition that creates files can
    // take effect.
    if (!predicate->IsReadOnly()) {
      if (handle != INVALID_HANDLE_VALUE) predicate->Close(&handle);
      handle = predicate->Open(name, FALSE);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      going = false;
      continue;
    }
    if (!AddVolumeEntry(handle, logicalSize, i)) {
      predicate->Close(&handle);
      break;
    }
    int64_t zero = 0;
    uint64_t size = 0;
    DWORD end = FILE_END;
    // Besides measuring the file, this leaves its pointer at the end, where Open's call to
    // DataBytesAtFilePointer expects it.
    if (!predicate->Seek(&volumeHandles[volumeCount - 1], &zero, &size, &end)) size = 0;
    // An empty volume ends the walk; otherwise a disposition that creates files could go on making
    // new volumes up to kMaximumVolumes.
    if (size == 0) {
      going = false;
    } else {
      logicalSize += static_cast<int64_t>(size);
    }
  }
}

BOOL CUtilExtendedFile::Open(CHeapString name, DWORD desiredAccess, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                             DWORD flagsAndAttributes, HANDLE templateFile, DWORD reserved) {
  (void)reserved;
  if (!Close()) return FALSE;
  CExclusiveHold hold(lock);
  QueryExtendedAccess(name, FALSE);
  int32_t number = ParseVolumeName(name, TRUE);
  if (predicate == nullptr) SetStreamFormat(0);
  if (predicate == nullptr) return FALSE;
  OpenParameters parameters = {desiredAccess,       shareMode,          securityAttributes,
                               creationDisposition, flagsAndAttributes, templateFile};
  if (!predicate->SetOpenParameters(&parameters)) return FALSE;
  // Later predicates get the plain values; the predicate keeps its own copy
  // of the security attributes, the caller's may not outlive this call.
  setParameters = parameters;
  setParameters.securityAttributes = nullptr;
  setParametersKnown = true;
  // Old volumes go first, or OpenVolumes could join leftover later volumes to the new stream.
  if (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) {
    DeleteVolumes();
  }
  OpenVolumes(number);
  writePointerPlaced = false;
  BOOL result;
  if (volumeCount == 0) {
    Close();
    result = FALSE;
  } else {
    // The parsed number serves as an index and is kept in range: with three volumes, -1 becomes 0
    // and 5 becomes 2.
    int32_t v = number < 0 ? 0 : number;
    if (v > volumeCount - 1) v = volumeCount - 1;
    // Both cursors start behind the data of volume v, so writing to the last volume appends, and a
    // reader must seek back first.
    int64_t position = (volumeCount == 1 ? 0 : volumeStarts[v]) + DataBytesAtFilePointer(v);
    readPosition = writePosition = position;
    readVolume = writeVolume = v;
    writeMode = kWriteAppendOnly;
    result = TRUE;
  }
  SetBoundary(boundary);
  return result;
}

BOOL CUtilExtendedFile::Close() {
  CExclusiveHold hold(lock);
  // A volume that never got data ends as it did before: with its head.
  BOOL allClosed = WritePendingHead();
  for (int32_t i = 0; i < volumeCount; ++i) {
    if (predicate == nullptr || !predicate->Close(&volumeHandles[i])) allClosed = FALSE;
  }
  FreeVolumeArrays();
  baseName.Clear();
  extension.Clear();
  volumeCount = 0;
  writeVolume = readVolume = 0;
  writePosition = readPosition = 0;
  setParametersKnown = false;
  writePointerPlaced = false;
  return allClosed;
}

BOOL CUtilExtendedFile::Flush() {
  if (volumeHandles == nullptr || predicate == nullptr) return TRUE;
  BOOL all = TRUE;
  {
    CExclusiveHold hold(lock);
    all = WritePendingHead();
  }
  for (int32_t i = 0; i < volumeCount; ++i) {
    if (!predicate->Flush(&volumeHandles[i])) all = FALSE;
  }
  return all;
}

BOOL CUtilExtendedFile::SwitchVolume(int32_t index, int64_t *position, int32_t *volume) {
  writePointerPlaced = false;
  int64_t header = index != 0 ? static_cast<int64_t>(GetVolumeHeaderSize()) : 0;
  if (predicate == nullptr) return FALSE;
  if (!WritePendingHead()) return FALSE;
  if (index >= volumeCount) {
    if (volumeCount >= kMaximumVolumes) {
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return FALSE;
    }
    CHeapString name;
    GetVolumeName(volumeCount, name);
    int32_t number = volumeCount > 0 ? volumeNumbers[volumeCount - 1] + 1 : 0;
    HANDLE handle = predicate->Open(name, FALSE);
    if (handle == INVALID_HANDLE_VALUE) return FALSE;
    int64_t start = logicalSize;
    if (volumeCount > 0) {
      start = volumeStarts[volumeCount - 1] + DataBytesAtFilePointer(volumeCount - 1);
    }
    if (!AddVolumeEntry(handle, start, number)) {
      DWORD error = GetLastError();
      predicate->Close(&handle);
      Close();
      SetLastError(error);
      return FALSE;
    }
    logicalSize = start;
    index = volumeCount - 1;
    header = 0;
  }
  *volume = index;
  int64_t offset = header;
  DWORD begin = FILE_BEGIN;
  predicate->Seek(&volumeHandles[index], &offset, nullptr, &begin);
  *position = volumeStarts[index];
  return TRUE;
}

// Needs at least one open volume, which Write checks. The boundary limits data bytes, so a header
// area comes on top of it. With a boundary of 20000000 and 17000000 bytes in the last volume, room
// is 3000000; the margin of 4194304 takes it below zero, and the answer is 0.
int64_t CUtilExtendedFile::GetRoomLeftForWriting(BOOL withMargin) {
  int32_t last = volumeCount - 1;
  int64_t room;
  if (writeVolume < last) {
    // Inside an earlier volume: up to the next volume's start.
    room = volumeStarts[writeVolume + 1] - writePosition;
  } else {
    // The data bytes of the last volume up to the cursor: at the end of the
    // set, where the file pointer stands (Write places it at the cursor).
    room = boundary - (writePosition - volumeStarts[last]);
  }
  if (withMargin) room -= kReserveMargin;
  int64_t cap = extendedAccess ? kExtendedBoundaryCeiling : kDefaultBoundary;
  if (room > cap) room = cap;
  return room < 0 ? 0 : room;
}

BOOL CUtilExtendedFile::PlaceWriteFilePointer() {
  if (writePointerPlaced) return TRUE;
  int64_t header = writeVolume == 0 ? 0 : static_cast<int64_t>(GetVolumeHeaderSize());
  // For a volume starting at 5000 with a 2048-byte header area, cursor 5100 maps to file offset
  // 2148.
  int64_t offset = header + (writePosition - volumeStarts[writeVolume]);
  DWORD begin = FILE_BEGIN;
  writePointerPlaced = predicate->Seek(&volumeHandles[writeVolume], &offset, nullptr, &begin) != FALSE;
  return writePointerPlaced;
}

BOOL CUtilExtendedFile::Write(const void *data, DWORD length, DWORD *written, int64_t reserved,
                              BOOL reserveMargin, DWORD hint) {
  (void)reserved;
  if (volumeCount == 0 || predicate == nullptr) return FALSE;
  CExclusiveHold hold(lock);
  *written = 0;
  BOOL aware = FALSE;
  if (!MayWriteHere(&aware)) return FALSE;
  // Bytes land where the write cursor says, whatever moved the shared file
  // pointer since (a read, a positional access, a resize).
  if (!PlaceWriteFilePointer()) return FALSE;

  // Decided before ProcessData runs, because that hook receives the answer and may then shorten
  // length.
  BOOL nearBoundary = WriteNearsBoundary(length, reserveMargin) || (aware && IsSplitPending());
  if (aware) {
    // FALSE from the hook cancels the roll-over, not the write: the bytes still go out with the
    // length the hook left.
    if (!ProcessData(const_cast<void *>(data), &length, nearBoundary, hint)) nearBoundary = FALSE;
  }
  BOOL result = WriteAcrossVolumes(static_cast<const BYTE *>(data), length, written);
  // Where the bytes ended is where the write cursor now stands.
  writePointerPlaced = result != FALSE;

  if (nearBoundary) {
    // The tail belongs to the volume being left, so it is written before RollOver moves
    // writeVolume on.
    if (result && aware && !WriteVolumeTail()) return FALSE;
    // RollOver's file calls may replace the error of a failed write, so it is kept here and
    // restored afterwards.
    DWORD error = GetLastError();
    if (!RollOver(aware)) return FALSE;
    if (!result) SetLastError(error);
  }
  return result;
}

BOOL CUtilExtendedFile::MayWriteHere(BOOL *aware) {
  *aware = FALSE;
  // Returns with aware still FALSE, which keeps the hooks out of the write.
  if (writeMode == kWriteUnaware) return TRUE;
  *aware = IsStreamAware(writeMode);
  if (writeMode == kWriteAppendOnly && writeVolume != volumeCount - 1) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL CUtilExtendedFile::WriteNearsBoundary(DWORD length, BOOL reserveMargin) {
  bool inEarlierVolume = writeVolume < volumeCount - 1;
  int64_t room = GetRoomLeftForWriting(reserveMargin && writeMode != kWriteUnaware);
  // Only a write that reaches past the logical end may roll over; one that
  // overwrites stored data never moves on to a new volume.
  bool appends = !inEarlierVolume && writePosition + static_cast<int64_t>(length) > logicalSize;
  // A write of 1000 bytes with 1999 of room rolls over afterwards, since the 999 left would not
  // hold another of that size; with 2000 of room it stays.
  return appends && room < 2 * static_cast<int64_t>(length);
}

BOOL CUtilExtendedFile::WriteAcrossVolumes(const BYTE *bytes, DWORD length, DWORD *written) {
  DWORD remaining = length;
  while (remaining != 0) {
    // In an earlier volume a write stops at the next volume's start and
    // goes on behind that volume's header area, so no stored data of the
    // next volume is hidden and no header is overwritten.
    DWORD part = remaining;
    if (writeVolume < volumeCount - 1) {
      int64_t toNext = volumeStarts[writeVolume + 1] - writePosition;
      if (toNext < static_cast<int64_t>(part)) part = static_cast<DWORD>(toNext < 0 ? 0 : toNext);
    }
    if (part != 0) {
      DWORD done = 0;
      BOOL result = FALSE;
      if (pendingHead.IsFor(writeVolume) && writePosition == volumeStarts[writeVolume]) {
        result = WriteHeadWithData(bytes, part, &done);
      } else {
        result = WritePendingHead() && predicate->Write(&volumeHandles[writeVolume], bytes, &part, &done);
      }
      *written += done;
      writePosition += done;
      if (writePosition > logicalSize) logicalSize = writePosition;
      bytes += done;
      remaining -= done;
      if (!result || done != part) {
        if (result) SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
      }
    }
    if (remaining != 0) {
      int64_t position = 0;
      int32_t volume = 0;
      SwitchVolume(writeVolume + 1, &position, &volume);
      writeVolume = volume;
      writePosition = position;
    }
  }
  return TRUE;
}

BOOL CUtilExtendedFile::RollOverWhereRequested(BOOL wrote) {
  const int64_t at = rollOverRequest;
  rollOverRequest = -1;
  if (!wrote || at < 0) return TRUE;
  CExclusiveHold hold(lock);
  // The volume being left ends with its tail, as at the boundary.
  return writePosition != at || writeVolume != volumeCount - 1 || writeMode == kWriteUnaware ||
         (WriteVolumeTail() && RollOver(TRUE));
}

BOOL CUtilExtendedFile::RollOver(BOOL aware) {
  int64_t position = 0;
  int32_t volume = 0;
  if (!SwitchVolume(writeVolume + 1, &position, &volume)) return FALSE;
  writeVolume = volume;
  writePosition = position;
  // Without awareness writePointerPlaced stays false from SwitchVolume, and the next Write seeks
  // past any header area itself.
  if (!aware) return TRUE;
  if (!WriteVolumeHead()) return FALSE;
  writePointerPlaced = true;
  return TRUE;
}

BOOL CUtilExtendedFile::WriteVolumeTail() {
  DWORD size = 0;
  const BYTE *tail = GetVolumeTail(&size);
  if (tail == nullptr || size == 0) return TRUE;
  DWORD length = size;
  DWORD done = 0;
  if (!predicate->Write(&volumeHandles[writeVolume], tail, &length, &done)) return FALSE;
  if (done != size) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  // A 300-byte tail behind 5000 data bytes leaves the pointer at 5300; stepping back to 5000 keeps
  // the tail out of the next volume's start. The write cursor and logicalSize do not count it
  // either.
  int64_t back = -static_cast<int64_t>(size);
  DWORD current = FILE_CURRENT;
  return predicate->Seek(&volumeHandles[writeVolume], &back, nullptr, &current);
}

BOOL CUtilExtendedFile::WriteVolumeHead() {
  // The stream's header for the new volume, held until its first data; or,
  // without one, a file pointer behind the header area.
  DWORD size = 0;
  const BYTE *header = GetVolumeHeader(&size, TRUE);
  DWORD headerSize = GetVolumeHeaderSize();
  if (size != 0 && header != nullptr && !pendingHead.Hold(writeVolume, header, headerSize)) {
    DWORD headerWritten = 0;
    BOOL result = predicate->Write(&volumeHandles[writeVolume], header, &headerSize, &headerWritten);
    return result && headerWritten == headerSize;
  }
  if (headerSize == 0) return TRUE;
  int64_t offset = headerSize;
  DWORD begin = FILE_BEGIN;
  return predicate->Seek(&volumeHandles[writeVolume], &offset, nullptr, &begin);
}

BOOL CUtilExtendedFile::WriteHeadWithData(const BYTE *bytes, DWORD length, DWORD *done) {
  *done = 0;
  const DWORD headSize = pendingHead.Size();
  const DWORD total = headSize + length;
  std::unique_ptr<BYTE[]> block(total < headSize ? nullptr : new (std::nothrow) BYTE[total]);
  if (block == nullptr) {
    return WritePendingHead() && predicate->Write(&volumeHandles[writeVolume], bytes, &length, done);
  }
  std::memcpy(block.get(), pendingHead.Data(), headSize);
  std::memcpy(block.get() + headSize, bytes, length);
  int64_t start = 0;
  DWORD begin = FILE_BEGIN;
  if (!predicate->Seek(&volumeHandles[writeVolume], &start, nullptr, &begin)) return FALSE;
  DWORD size = total;
  DWORD reached = 0;
  BOOL result = predicate->Write(&volumeHandles[writeVolume], block.get(), &size, &reached);
  if (reached < headSize) {
    // The head itself did not reach the file: it is written again at the
    // volume's start, and the pointer put behind it.
    int64_t behind = headSize;
    predicate->Seek(&volumeHandles[writeVolume], &behind, nullptr, &begin);
    if (result) SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  pendingHead.Clear();
  *done = reached - headSize;
  return result;
}
