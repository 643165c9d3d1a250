// CTavwriter: the writer's component object. The class factory makes it for
// CLSID_Tavwriter; it owns the filter object, the one input pin, the staging
// ring and the output file (a CPackManager), and answers for the filter as a
// whole:
//
//   IFileSinkFilter         the host names the output and reads it back
//   ITavwriter              numeric parameters and Flush (api/itavwriter.h)
//   ISpecifyPropertyPages   the writer's property page
//   IBaseFilter, IMediaFilter, IPersist     the filter object's
//   IMediaPosition, IMediaSeeking           a position pass-through for the pin
//
// The write path. Samples arrive through the pin's Receive and reach
// WriteData, which hands them to the staging writer (filter/staging_writer.h):
// staged in the 256 KiB ring and committed to the file once at least 16384
// bytes wait, or, in positioned mode (an AVI stream whose header space is
// known), written straight at the byte offset the pin placed them at. Flush
// drains the ring at the end of the stream. Every write that opens a new
// volume raises one volume event (filter/volume_event.h) per new volume,
// then one warning event (filter/warning_event.h) per warning its scan
// noted and the rate limit lets through.
//
// Locks. `filterLock` is the filter's state lock; every touch of the file,
// the ring, the name and the stream-end flag happens under it. `receiveLock`
// serialises the pin's streaming calls and its stream interface; it is always
// taken before `filterLock`, and nothing that holds `filterLock` takes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "api/itavwriter.h"
#include "dshow/crit_sec.h"
#include "dshow/unknown.h"
#include "filter/staging_writer.h"
#include "pack/pack_manager.h"
#include "platform/dshow.h"
#include "platform/path_syntax.h"
#include "platform/win32_result.h"
#include "util/heap_string.h"

class CTavwriterFilter;
class CTavwriterInputPin;

// The longest name SetFileName takes, in wide characters: Windows' 260, the
// POSIX system's PATH_MAX less its terminator.
constexpr size_t kMaxFileNameLength = kMaxPathLength;

// Bare Win32 error numbers that SetFileName and OpenOutput answer (success
// codes by COM's rules).
constexpr HRESULT kNameTooLongAnswer = 206;
constexpr HRESULT kNoNameAnswer = 123;

class CTavwriter : public CUnknown,
                   public IFileSinkFilter,
                   public ITavwriter,
                   public ISpecifyPropertyPages {
 public:
  // Sets *result only on failure (E_OUTOFMEMORY when a part cannot be made).
  CTavwriter(LPUNKNOWN outer, HRESULT *result);
  ~CTavwriter() override;

  // The class factory's creation function.
  static CUnknown *CreateInstance(LPUNKNOWN outer, HRESULT *result);

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // IFileSinkFilter
  //
  // Stores the name (206 for one over kMaxFileNameLength characters, keeping the old one),
  // makes missing directories, sets the boundary to the file system's limit,
  // creates the first volume empty and closes it again, then applies the
  // media type to the pin. A null sink name is only stored.
  HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *mediaType) override;
  // The name in task memory (null when unnamed or out of memory) and, when
  // asked for, the media type of the stream format (GUID_NULL while the pin
  // is unconnected), every other field 0.
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mediaType) override;

  // ITavwriter
  HRESULT STDMETHODCALLTYPE GetParameter(DWORD id, void *value) override;
  HRESULT STDMETHODCALLTYPE SetParameter(DWORD id, ULONG_PTR value) override;
  // Drains the ring (unless in positioned mode) with the end-of-stream hint,
  // then flushes the volumes' buffers: S_OK, E_FAIL when the flush fails, or
  // the error of a failed drain. S_OK with nothing open.
  HRESULT STDMETHODCALLTYPE Flush() override;

  // ISpecifyPropertyPages: one page, CLSID_TavwriterPropertyPage.
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID *pages) override;

  // The streaming write: CStagingWriter::Stage under the filter lock; for
  // bytes the writer may change in place, with `prefix` bytes of the same
  // memory in front of them (a sample whose allocator is not read-only),
  // StageChangeable.
  HRESULT WriteData(const BYTE *data, DWORD length);
  HRESULT WriteChangeableData(BYTE *data, DWORD length, DWORD prefix);
  // Opens the named set for writing, emptying it (CREATE_ALWAYS). S_OK when
  // open already or a null sink; 123 without a name.
  HRESULT OpenOutput();
  // Flush, then closes the set. An AVI set that is locked but not yet
  // finalized is rebuilt first, so every volume stays playable. When staged
  // bytes could not be written the set stays open and the drain's error is
  // the answer, unless `discardUnwritten` (destruction) closes it anyway.
  HRESULT CloseOutput(bool discardUnwritten = false);
  // `name` (null: the stored name) is a null sink name.
  bool IsNullSink(const char *name = nullptr);
  // The filter's stream-end handling; E_FAIL without a filter object.
  HRESULT EndStream();
  bool CreateStagingRing(uint32_t capacity);
  bool DeleteStagingRing();

  // Any of the pack manager's bits 0x0F00: samples are placed, not staged.
  bool InPositionedMode() const { return file.FinalizationBits() != 0; }
  // Raises one volume event for each volume past `countBefore`.
  // Then one warning event (filter/warning_event.h) for each warning the
  // write's scan noted that is shown.
  void RaiseVolumeEvents(int32_t countBefore);
  void RaiseWarnings(const std::vector<SplitWarning> &warnings);
  // Writes `data` straight to the file (no staging), with the volume events:
  // CStagingWriter::WriteAcrossSplits; the caller holds the filter lock.
  HRESULT WriteAcrossSplits(const BYTE *data, DWORD length, BOOL reserveMargin, DWORD *written);

  // What the filter, the pin and the tests reach. The file and the ring are
  // read under FilterLock().
  CPackManager &File() { return file; }
  CTavwriterFilter *Filter() const { return filter; }
  CTavwriterInputPin *Pin() const { return pin; }
  CCritSec *FilterLock() { return &filterLock; }
  CCritSec *ReceiveLock() { return &receiveLock; }
  DWORD StreamFormatOverride() const { return streamFormatOverride; }
  bool EndSeen() const { return endSeen != 0; }
  void SetEndSeen(bool seen) { endSeen = seen ? 1 : 0; }
  uint32_t StagedBytes();

 private:
  CTavwriterFilter *filter = nullptr;
  CTavwriterInputPin *pin = nullptr;
  CCritSec filterLock;
  CCritSec receiveLock;
  IUnknown *positionPassThru = nullptr;
  CHeapString fileName;
  CPackManager file;
  CStagingWriter staging;
  int32_t endSeen = 0;
  std::atomic<DWORD> streamFormatOverride{0};
};

