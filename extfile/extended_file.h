// One logical 64-bit byte stream stored as a set of volumes, each kept under a
// size boundary: movie.mpg, movie.-vol-02.mpg, movie.-vol-03.mpg, ...
//
// Volume v >= 1 may begin with a header area of GetVolumeHeaderSize() bytes
// that is not part of the logical stream. Writes append at the write cursor
// and roll over to a new volume early: after a write that found less than
// twice its own length of room, the next write goes to a new volume. The hooks
// (ResetStreamState .. GetVolumeHeader) let a stream-aware subclass shorten
// writes to split points, fill the head of every later volume and end a
// volume with bytes that lie outside the logical stream.
//
// All file access goes through the file-access predicate. Operations that
// move file pointers take the object's lock exclusively; Read takes it shared.
#pragma once

#include <atomic>
#include <cstdint>

#include "extfile/file_access_predicate.h"
#include "extfile/file_properties.h"
#include "extfile/pending_volume_head.h"
#include "extfile/rw_lock.h"
#include "extfile/volume_set_view.h"
#include "platform/win32.h"
#include "util/heap_string.h"

constexpr int64_t kDefaultBoundary = 0xFDFFFFFF;
constexpr int64_t kMinimumBoundary = 0xAFFFFF;
constexpr int64_t kExtendedBoundaryCeiling = 0x3FFFFFFFFFC;
constexpr int64_t kReserveMargin = 0x400000;
constexpr int32_t kMaximumVolumes = 512;

enum WriteMode : DWORD {
  kWriteAppendOnly = 0,  // writes only while the write cursor is in the last volume
  kWriteAnywhere = 1,    // after a seek past the logical end
  kWriteUnaware = 2,     // after SetSize: the hooks are off for good
};

class CUtilExtendedFile : public ITavFileProperties {
 public:
  CUtilExtendedFile();
  virtual ~CUtilExtendedFile();
  CUtilExtendedFile(const CUtilExtendedFile &) = delete;
  CUtilExtendedFile &operator=(const CUtilExtendedFile &) = delete;

  // Opens the set named by `name` (a labelled name opens at that volume).
  // The six middle arguments are CreateFileA's, used for every volume.
  virtual BOOL Open(CHeapString name, DWORD desiredAccess, DWORD shareMode,
                    LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                    DWORD flagsAndAttributes, HANDLE templateFile, DWORD reserved);
  // Writes at the write cursor with roll-over. The reserve margin makes the
  // volume's room 4 MiB smaller; the hint goes to ProcessData, which may
  // rewrite the bytes in place.
  virtual BOOL Write(const void *data, DWORD length, DWORD *written, int64_t reserved,
                     BOOL reserveMargin, DWORD hint);
  // Reads at the read cursor, across volumes, up to the logical end.
  virtual BOOL Read(void *buffer, DWORD length, DWORD *read);
  virtual BOOL IsReady();
  // Stores the stream format code and makes a fresh predicate.
  virtual BOOL SetStreamFormat(DWORD code);
  virtual void ResetStreamState(BOOL probe);
  virtual BOOL IsStreamAware(DWORD mode);
  virtual DWORD GetVolumeHeaderSize();
  virtual BOOL ProcessData(void *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  virtual const BYTE *GetVolumeHeader(DWORD *size, BOOL flag);
  // Bytes that end the volume being left, outside the logical stream (the
  // rest of the access units a cut divides); null when there are none.
  virtual const BYTE *GetVolumeTail(DWORD *size);
  // A split chosen for the next write's first byte: that write may roll
  // over whatever room is left.
  virtual BOOL IsSplitPending();
  // Builds volume `index`'s name; answers the volume number used.
  virtual int32_t MakeVolumeName(int32_t index, CHeapString &name, const CHeapString &base,
                                 const CHeapString &ext);
  // Takes a file name apart; answers its volume number (-1 when the store
  // flag is set and the set's name is already known, or for a bad label).
  virtual int32_t ParseVolumeName(const CHeapString &fileName, BOOL store);
  // Moves the cursor (position, volume) across the logical stream.
  virtual BOOL Seek(int64_t *position, int32_t *volume, int64_t *distance, int64_t *result,
                    DWORD origin);

  BOOL Close();
  BOOL Flush();
  void GetVolumeName(int32_t index, CHeapString &name);
  BOOL SetBoundary(int64_t value);
  BOOL QueryExtendedAccess(const CHeapString &path, BOOL force);

  BOOL SetPosition(int64_t distance, int64_t *result, DWORD origin);
  BOOL SetSize(int64_t newSize);
  BOOL ReadVolumeAt(int32_t index, int64_t offset, void *buffer, DWORD length, DWORD *read);
  BOOL WriteVolumeAt(int32_t index, int64_t offset, const void *data, DWORD length,
                     DWORD *written);
  int64_t GetVolumeStart(int32_t index);
  int64_t GetVolumeLength(int32_t index);
  int32_t FindVolume(int64_t position);
  // Cuts volume `index`'s file at physical `offset` (a rebuild whose
  // appended bytes did not all reach the disk). False when the volume
  // cannot be moved to or cut there.
  BOOL TruncateVolumeAt(int32_t index, int64_t offset);
  // A splitter asked, during the write that just ended, for a new volume
  // where that write stopped (CVolumeSetView::RequestRollOverAt): with
  // `wrote` set, rolls over (the volume's tail written first) when the
  // write cursor is there at the end of the set. Clears the request; false
  // only when the roll-over failed.
  BOOL RollOverWhereRequested(BOOL wrote);
  void GetFileName(CHeapString &name);

  // What the sink and the tests read directly.
  int32_t VolumeCount() const { return volumeCount; }
  int64_t LogicalSize() const { return logicalSize; }
  int64_t Boundary() const { return boundary; }
  DWORD ExtendedAccess() const { return extendedAccess; }
  DWORD CurrentWriteMode() const { return writeMode; }
  DWORD StreamFormat() const { return streamFormat; }
  int64_t WritePosition() const { return writePosition; }
  int64_t ReadPosition() const { return readPosition; }
  int32_t WriteVolume() const { return writeVolume; }
  int32_t ReadVolume() const { return readVolume; }
  int32_t VolumeNumber(int32_t index) const { return volumeNumbers[index]; }
  CFileAccessPredicateBase *Predicate() const { return predicate; }
  // What a splitter sees of the set.
  CVolumeSetView View() { return CVolumeSetView(*this); }

 protected:
  friend class ITavFileProperties;
  friend class CVolumeSetView;

  // Makes the predicate that SetStreamFormat installs; tests replace it to
  // inject faults.
  virtual CFileAccessPredicateBase *CreatePredicate();
  void DestroyPredicate();

  // The room left in the write cursor's volume, never below 0.
  int64_t GetRoomLeftForWriting(BOOL withMargin);
  int64_t GetRoomLeftForReading();
  // Data bytes of volume `index`, measured by its handle's file pointer.
  int64_t DataBytesAtFilePointer(int32_t index);
  // Moves a cursor to volume `index`, adding a new volume at the end when
  // `index` is the volume count.
  BOOL SwitchVolume(int32_t index, int64_t *position, int32_t *volume);
  BOOL DeleteVolumes();
  void OpenVolumes(int32_t lastNumber);
  BOOL AddVolumeEntry(HANDLE handle, int64_t start, int32_t number);
  void FreeVolumeArrays();
  BOOL GrowTo(int64_t newSize);
  // Puts the write volume's file pointer at the write cursor.
  BOOL PlaceWriteFilePointer();
  // The parts of Write. Whether the write mode lets a write happen at the
  // cursor, and whether the stream-aware hooks take part.
  BOOL MayWriteHere(BOOL *aware);
  // Whether a write of `length` bytes must roll over after it: it appends
  // and finds less than twice its length of room.
  BOOL WriteNearsBoundary(DWORD length, BOOL reserveMargin);
  // Writes at the cursor, crossing into later volumes; adds what reached the
  // disk to *written. FALSE (the system's error set) on a failed or short
  // write.
  BOOL WriteAcrossVolumes(const BYTE *bytes, DWORD length, DWORD *written);
  // Moves the write cursor to a new volume; a stream-aware set fills its
  // head (WriteVolumeHead).
  BOOL RollOver(BOOL aware);
  // A stream-aware set's new volume: its head is held (pendingHead) and the
  // file pointer put behind it, as if it were written.
  BOOL WriteVolumeHead();
  // Writes a held head by itself, at its volume's start; the file pointer
  // stays where it was. TRUE when none is held.
  BOOL WritePendingHead();
  // The first write of data into the volume whose head is held: head and
  // data at the volume's start in one write; *done gets the data bytes
  // that reached the file.
  BOOL WriteHeadWithData(const BYTE *bytes, DWORD length, DWORD *done);
  // Writes GetVolumeTail's bytes behind the volume's data and puts the file
  // pointer back at the data's end, where the next volume's start is taken.
  BOOL WriteVolumeTail();
  // Puts the read volume's file pointer at the read cursor.
  BOOL PlaceReadFilePointer();

  DWORD writeMode;
  int64_t logicalSize;
  int64_t boundary;
  DWORD extendedAccess;
  int64_t writePosition;
  int64_t readPosition;
  DWORD streamFormat;
  CHeapString baseName;
  CHeapString extension;
  CFileAccessPredicateBase *predicate;
  HANDLE *volumeHandles;
  int64_t *volumeStarts;
  int32_t *volumeNumbers;
  int32_t volumeCount;
  int32_t writeVolume;
  int32_t readVolume;
  CExtendedFileLock lock;
  // The open values of the set (without security attributes), for a
  // predicate made while the set is open.
  OpenParameters setParameters;
  bool setParametersKnown;
  // The write volume's file pointer is known to be at the write cursor:
  // nothing but Write moved it since Write last placed it.
  std::atomic<bool> writePointerPlaced;
  // The logical position a splitter asked the set to roll over at once the
  // write under way has stopped there (-1 none).
  int64_t rollOverRequest;
  CPendingVolumeHead pendingHead;
};

inline int32_t CVolumeSetView::VolumeCount() const { return file.volumeCount; }
inline int32_t CVolumeSetView::CurrentVolume() const { return file.writeVolume; }
inline int64_t CVolumeSetView::WritePosition() const { return file.writePosition; }
inline bool CVolumeSetView::CurrentVolumeEmpty() const {
  return file.volumeCount != 0 && file.writePosition == file.volumeStarts[file.writeVolume];
}
inline int64_t CVolumeSetView::RoomLeft(bool withMargin) const {
  return file.GetRoomLeftForWriting(withMargin ? TRUE : FALSE);
}
inline int64_t CVolumeSetView::Boundary() const { return file.boundary; }
inline int64_t CVolumeSetView::VolumeStart(int32_t index) const { return file.GetVolumeStart(index); }
inline bool CVolumeSetView::ReadVolumeAt(int32_t index, int64_t offset, void *buffer, uint32_t length) const {
  DWORD done = 0;
  return file.ReadVolumeAt(index, offset, buffer, length, &done) != FALSE && done == length;
}
inline void CVolumeSetView::RequestRollOverAt(int64_t position) { file.rollOverRequest = position; }
