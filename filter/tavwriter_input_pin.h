// CTavwriterInputPin: the writer's one input pin, "Input", a rendered input
// pin that also presents the output as an IStream.
//
// Connections: every type passes the check; SetMediaType then chooses the
// stream format code (the sink's override 0x503, else the one the media type
// maps to) and hands it to the pack manager. A code it refuses refuses the
// connection, except for a null sink.
//
// Allocators: the pin asks for kSamplePrefix bytes in front of each buffer.
// Samples the writer may change (the allocator was not announced read-only)
// are staged in place; those of the allocator the pin made itself, told by
// the allocator, also lend their prefix for what the ring had staged.
// Samples of a read-only allocator (shared, as a tee shares them) are
// copied.
//
// Samples (Receive) go to the sink's write path while a volume is open; with
// no volume open they are dropped with S_OK, and while the filter is stopped
// they answer E_FAIL. In positioned mode a sample's start time is the 64-bit
// byte offset its data belongs at; a sample without a time is written at the
// write position. EndOfStream drains the ring, answers the base class's
// streaming check (raising EC_COMPLETE once at a running filter) and runs the
// stream-end handling whatever that answered.
//
// The stream (tavwriter_pin_stream.cpp) reaches the output file directly,
// at positions of the logical stream; the ring is bypassed. On a closed
// output the calls that need a file fail at once (STG_E_ACCESSDENIED for
// Read, Write and Stat, STG_E_INVALIDFUNCTION for Seek and SetSize). A Write
// that finds the filter paused, once the file may be finalized, ends the
// stream.
//
// Receive, EndOfStream and every stream call hold the sink's receiveLock
// for their whole run, and the filter lock inside it while they touch the
// file.
#pragma once

#include "dshow/rendered_input_pin.h"
#include "platform/com.h"

class CMemAllocator;
class CTavwriter;

// Bytes the pin asks for in front of each sample buffer: room for what the
// ring holds back between samples (a pack, a transport packet's part).
constexpr DWORD kSamplePrefix = 0x10000;

class CTavwriterInputPin : public CRenderedInputPin, public IStream {
 public:
  CTavwriterInputPin(CTavwriter *owner, CBaseFilter *filter, CCritSec *filterLock,
                     CCritSec *receiveLock, HRESULT *result);
  ~CTavwriterInputPin() override;

  DECLARE_IUNKNOWN
  // Answers IStream, then the base pin's (IPin, IMemInputPin, IQualityControl).
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  // Connection.
  HRESULT CheckMediaType(const CMediaType *type) override;
  HRESULT SetMediaType(const CMediaType *type) override;

  // Allocators.
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) override;

  // Samples.
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
  // S_FALSE: Receive waits for nothing but the sink's locks.
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  // S_OK; the segment is not recorded.
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;

  // ISequentialStream
  // S_OK when the file's read succeeded, S_FALSE when it failed (a read of 0
  // bytes or at the logical end included); `read` gets the count delivered.
  HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG count, ULONG *read) override;
  // Writes every byte at the write cursor, in further rounds when the pack
  // manager takes fewer at a split point: S_OK, or S_FALSE when the file
  // fails or stops taking bytes; `written` gets the count taken.
  HRESULT STDMETHODCALLTYPE Write(const void *buffer, ULONG count, ULONG *written) override;

  // IStream
  // Moves both cursors; `newPosition` gets the position reached from the
  // start. STG_E_INVALIDFUNCTION when the target was not reached, E_FAIL for
  // an origin other than STREAM_SEEK_SET, _CUR or _END.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER distance, DWORD origin,
                                 ULARGE_INTEGER *newPosition) override;
  // Through the pack manager this switches stream-aware splitting off and
  // fails: STG_E_INVALIDFUNCTION.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override;
  // Copies up to `count` bytes from the read cursor to `target` through a
  // 32765-byte buffer; STG_E_MEDIUMFULL when fewer than `count` were copied.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream *target, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                                   ULARGE_INTEGER *written) override;
  // The volumes' buffers to disk: S_OK or E_FAIL; the flags are ignored.
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  // The logical size across all volumes, the first volume's name (unless
  // STATFLAG_NONAME), the current time; STG_E_INVALIDFLAG for another flag.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG *record, DWORD flag) override;
  // Never cloned: the out-pointer is set to null; STG_E_INVALIDPOINTER.
  HRESULT STDMETHODCALLTYPE Clone(IStream **clone) override;

 private:
  bool OutputOpen() const;
  // The bytes in front of a changeable sample's data that are the sample's
  // own: its prefix when the pin's allocator made it, 0 otherwise.
  DWORD ChangeablePrefix(IMediaSample *sample);

  CTavwriter *owner;
  CCritSec *receiveLock;
  CCritSec *filterLock;
  // The allocator this pin made for upstream (GetAllocator), with a
  // reference: the one whose samples' prefixes are known.
  CMemAllocator *madeAllocator = nullptr;
};
