// The input pin's IStream: random access to the output's logical stream.
#include <cstdlib>
#include <limits>

#include "dshow/base_filter.h"
#include "dshow/wide_text.h"
#include "filter/tavwriter.h"
#include "filter/tavwriter_input_pin.h"
#include "util/system_queries.h"

namespace {
// Presents the volume set as one seekable stream, in which callers use logical offsets and never
// name a volume. Calls that reach the file go straight to the pack manager or through the sink's
// unstaged write, so bytes still in the ring are not seen here. Where a call may open volumes, the
// count taken beforehand tells RaiseVolumeEvents which ones are new. Transfers report how many
// bytes moved even when they end early.
constexpr ULONG kCopyBufferSize = 32765;
}  // namespace

// Reads the file's state, so the caller holds the filter lock.
bool CTavwriterInputPin::OutputOpen() const { return owner->File().VolumeCount() != 0; }

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Read(void *buffer, ULONG count, ULONG *read) {
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (!OutputOpen()) return STG_E_ACCESSDENIED;
  if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
  DWORD delivered = 0;
  const BOOL ok = owner->File().Read(buffer, count, &delivered);
  // Stored on failure too, so a caller that gets S_FALSE can still tell how much arrived.
  if (read != nullptr) *read = delivered;
  return ok ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Write(const void *buffer, ULONG count,
                                                    ULONG *written) {
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (!OutputOpen()) return STG_E_ACCESSDENIED;
  if (buffer == nullptr && count != 0) return STG_E_INVALIDPOINTER;
  CPackManager &file = owner->File();
  DWORD total = 0;
  // FALSE asks for no reserved margin. If 600 of 1000 bytes are taken before the file fails, total
  // is 600 and the answer S_FALSE.
  const bool whole =
      owner->WriteAcrossSplits(static_cast<const BYTE *>(buffer), count, FALSE, &total) == S_OK;
  if (written != nullptr) *written = total;

  // The filter's state is an atomic read, so every write can look at it: a
  // write that finds the filter paused may finalize the set. The write
  // itself told its new volumes; those finalizing opens are told here, as
  // a sample's are.
  const int32_t countBefore = file.VolumeCount();
  // The state is tested first because FinalizeVolumes acts on the set and must not run for a
  // filter that is running or stopped. Its outcome does not change the answer, which speaks of the
  // caller's bytes alone.
  if (filter->State() == State_Paused && file.FinalizeVolumes()) {
    owner->EndStream();
  }
  owner->RaiseVolumeEvents(countBefore);
  return whole ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Seek(LARGE_INTEGER distance, DWORD origin,
                                                   ULARGE_INTEGER *newPosition) {
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (!OutputOpen()) return STG_E_INVALIDFUNCTION;
  if (origin != STREAM_SEEK_SET && origin != STREAM_SEEK_CUR && origin != STREAM_SEEK_END)
    return E_FAIL;
  CPackManager &file = owner->File();
  int64_t reached = 0;
  // A move may open volumes too; they are told as a write's are.
  const int32_t countBefore = file.VolumeCount();
  const BOOL ok = file.SetPosition(distance.QuadPart, &reached, origin);
  owner->RaiseVolumeEvents(countBefore);
  // Asked of the file and not taken from reached, so a failed move still reports where the read
  // cursor stands.
  if (newPosition != nullptr) newPosition->QuadPart = static_cast<uint64_t>(file.ReadPosition());
  return ok ? S_OK : STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::SetSize(ULARGE_INTEGER newSize) {
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (!OutputOpen()) return STG_E_INVALIDFUNCTION;
  // The file takes a signed size; anything above the largest int64_t would turn negative in the
  // cast below.
  if (newSize.QuadPart > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return STG_E_INVALIDFUNCTION;
  const int32_t countBefore = owner->File().VolumeCount();
  const BOOL ok = owner->File().SetSize(static_cast<int64_t>(newSize.QuadPart));
  owner->RaiseVolumeEvents(countBefore);
  return ok ? S_OK : STG_E_INVALIDFUNCTION;
}

// Both locks stay held while the target writes, so the target must not wait for another thread
// that needs them.
HRESULT STDMETHODCALLTYPE CTavwriterInputPin::CopyTo(IStream *target, ULARGE_INTEGER count,
                                                     ULARGE_INTEGER *read,
                                                     ULARGE_INTEGER *written) {
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (target == nullptr || read == nullptr || written == nullptr) return STG_E_INVALIDPOINTER;
  auto *buffer = static_cast<BYTE *>(std::malloc(kCopyBufferSize));
  if (buffer == nullptr) return STG_E_MEDIUMFULL;
  uint64_t remaining = count.QuadPart;
  uint64_t totalRead = 0;
  uint64_t totalWritten = 0;
  while (remaining != 0) {
    // The last round asks for just the rest: a count of 70000 goes as 32765, 32765 and 4470 when
    // each read is full.
    const DWORD chunk = remaining < kCopyBufferSize ? static_cast<DWORD>(remaining) : kCopyBufferSize;
    DWORD got = 0;
    const BOOL ok = owner->File().Read(buffer, chunk, &got);
    if (ok) {
      remaining -= got;
      totalRead += got;
    }
    // Reset each round, so a target that fails without setting its count adds nothing to the
    // total.
    ULONG put = 0;
    const HRESULT targetAnswer = got != 0 ? target->Write(buffer, got, &put) : S_OK;
    totalWritten += put;
    // A short read alone does not end the copy; the next round asks for what is left. A read of
    // nothing does end it, since at the logical end the loop would otherwise never finish. Any
    // target answer but S_OK, S_FALSE included, stops it too.
    if (targetAnswer != S_OK || !ok || got == 0) break;
  }
  std::free(buffer);
  read->QuadPart = totalRead;
  written->QuadPart = totalWritten;
  return remaining != 0 ? STG_E_MEDIUMFULL : S_OK;
}

// This flushes the file only. Samples waiting in the ring stay there until the sink's own Flush
// drains them.
HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Commit(DWORD) {
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  return owner->File().Flush() ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Stat(STATSTG *record, DWORD flag) {
  if (record == nullptr) return STG_E_INVALIDPOINTER;
  CAutoLock receiving(receiveLock);
  CAutoLock guard(filterLock);
  if (!OutputOpen()) return STG_E_ACCESSDENIED;
  CPackManager &file = owner->File();
  record->type = STGTY_STREAM;
  record->cbSize.QuadPart = static_cast<uint64_t>(file.LogicalSize());
  FILETIME now{};
  // All three times are the moment of the call, so they cannot be used to tell whether the output
  // has changed.
  CoFileTimeNow(&now);
  record->mtime = now;
  record->ctime = now;
  record->atime = now;
  record->grfLocksSupported = LOCK_EXCLUSIVE;
  record->clsid = GUID_NULL;
  // The flag is looked at after the other fields are filled, so they are set even when it is
  // refused. Without a name wanted, pwcsName is left untouched.
  if (flag == STATFLAG_NONAME) return S_OK;
  if (flag != STATFLAG_DEFAULT) return STG_E_INVALIDFLAG;
  CHeapString name;
  file.GetFileName(name);
  WCHAR *wide = NarrowToWide(name.Text());
  // The record's name must be task memory, as the caller frees it with CoTaskMemFree; the new[]
  // copy is deleted here.
  record->pwcsName = wide != nullptr ? WideToTaskMemory(wide) : nullptr;
  delete[] wide;
  return record->pwcsName != nullptr ? S_OK : STG_E_INSUFFICIENTMEMORY;
}

// Touches nothing shared, so it takes neither lock.
HRESULT STDMETHODCALLTYPE CTavwriterInputPin::Clone(IStream **clone) {
  if (clone != nullptr) *clone = nullptr;
  return STG_E_INVALIDPOINTER;
}
