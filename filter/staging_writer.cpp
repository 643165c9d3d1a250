#include "filter/staging_writer.h"

#include <cstring>
#include <new>

#include "platform/win32_result.h"

CStagingWriter::CStagingWriter(CPackManager &file, VolumeListener listener)
    : file(file), listener(std::move(listener)) {}

CStagingWriter::~CStagingWriter() { DeleteRing(); }

bool CStagingWriter::CreateRing(uint32_t capacity) {
  if (ring != nullptr && ring->GetCapacity() == capacity) return true;
  DeleteRing();
  auto *made = new (std::nothrow) CCircularDataT<unsigned char>(capacity);
  if (made == nullptr) return false;
  if (made->GetCapacity() != capacity) {  // its storage could not be had
    delete made;
    return false;
  }
  made->SetCompacting(true);
  ring = made;
  return true;
}

void CStagingWriter::DeleteRing() {
  delete ring;
  ring = nullptr;
}

uint32_t CStagingWriter::Staged() { return ring != nullptr ? ring->GetUsed() : 0; }

void CStagingWriter::Discard() {
  if (ring != nullptr) ring->Consume(ring->GetUsed());
}

void CStagingWriter::Tell(int32_t countBefore) {
  if (listener) listener(countBefore);
}

HRESULT CStagingWriter::Commit(const BYTE *block, DWORD length, DWORD hint, DWORD *written) {
  *written = 0;
  const int32_t countBefore = file.VolumeCount();
  const BOOL ok = file.Write(block, length, written, 0, TRUE, hint);
  const HRESULT failure = ok ? S_OK : LastErrorAsResult();
  Tell(countBefore);
  if (*written > length) *written = length;
  if (!ok) {
    SetLastError(Win32CodeOf(failure));
    return FAILED(failure) ? failure : E_FAIL;
  }
  return S_OK;
}

HRESULT CStagingWriter::CommitStaged(DWORD hint, DWORD *written) {
  ring->Lock();
  const DWORD staged = ring->GetUsed();
  const unsigned char *block = ring->GetStorage();
  ring->Unlock();
  const HRESULT result = Commit(block, staged, hint, written);
  // What reached the file leaves the ring, also from a write that failed
  // part-way: offering it again would store it twice.
  ring->Consume(*written);
  return result;
}

HRESULT CStagingWriter::WriteAcrossSplits(const BYTE *data, DWORD length, BOOL reserveMargin,
                                          DWORD *written) {
  *written = 0;
  // A split at a round's first byte takes nothing but opens the next
  // volume, where the next round writes; a file that takes nothing
  // otherwise, or twice in a row, would be offered the same bytes for ever.
  bool openedEmpty = false;
  while (*written < length) {
    const int32_t countBefore = file.VolumeCount();
    DWORD done = 0;
    const BOOL ok = file.Write(data + *written, length - *written, &done, 0, reserveMargin, kHintMoreFollows);
    const HRESULT failure = ok ? S_OK : LastErrorAsResult();
    Tell(countBefore);
    *written += done < length - *written ? done : length - *written;
    if (!ok) return FAILED(failure) ? failure : E_FAIL;
    if (done != 0) {
      openedEmpty = false;
    } else if (openedEmpty || file.VolumeCount() == countBefore) {
      return S_FALSE;
    } else {
      openedEmpty = true;
    }
  }
  return S_OK;
}

HRESULT CStagingWriter::WriteThrough(const BYTE *data, DWORD length) {
  DWORD written = 0;
  const HRESULT result = WriteAcrossSplits(data, length, TRUE, &written);
  return result == S_FALSE ? E_FAIL : result;
}

HRESULT CStagingWriter::Stage(const BYTE *data, DWORD length) {
  if (length == 0) return S_OK;
  if (data == nullptr) return E_POINTER;
  if (InPositionedMode()) return WriteThrough(data, length);
  if (ring == nullptr) return E_UNEXPECTED;

  DWORD remaining = length;
  for (;;) {
    const DWORD put = ring->Put(data, remaining);
    data += put;
    remaining -= put;
    if (remaining == 0 && ring->GetUsed() < kCommitThreshold) return S_OK;
    DWORD written = 0;
    const HRESULT committed = CommitStaged(kHintMoreFollows, &written);
    if (FAILED(committed)) return committed;
    if (remaining == 0) return S_OK;
    // The ring is full (Put took less than offered) and the file took
    // nothing: the pack manager holds back a stream whose packs lie farther
    // apart than the ring holds, or that has no pack start at all. The block
    // is let go as the end of the stream lets it go (kHintRelease): the pack
    // manager takes it whole or up to a split point; a split at its first
    // pack takes nothing but opens the next volume, so a second round follows.
    for (int round = 0; written == 0 && round < 2; ++round) {
      const HRESULT released = CommitStaged(kHintRelease, &written);
      if (FAILED(released)) return released;
    }
    // A file that takes nothing even so: the rest of the sample cannot be
    // staged.
    if (written == 0) return E_FAIL;
    // A commit may switch the file into positioned mode (an AVI header
    // probe); the rest of the sample then follows the staged bytes directly.
    if (InPositionedMode() && ring->GetUsed() == 0) return WriteThrough(data, remaining);
  }
}

HRESULT CStagingWriter::StageChangeable(BYTE *data, DWORD length, DWORD prefix) {
  if (length == 0 || data == nullptr || InPositionedMode() || ring == nullptr) return Stage(data, length);
  const DWORD staged = ring->GetUsed();
  // Stage would copy the bytes behind the staged ones and commit the block
  // at once; the block is made in the caller's memory instead.
  if (staged > prefix || length > ring->GetFree() || staged + length < kCommitThreshold) return Stage(data, length);
  BYTE *block = data - staged;
  ring->Lock();
  std::memcpy(block, ring->GetStorage(), staged);
  ring->Unlock();
  ring->Consume(staged);
  DWORD written = 0;
  const HRESULT committed = Commit(block, staged + length, kHintMoreFollows, &written);
  const DWORD left = staged + length - written;
  const DWORD put = ring->Put(block + written, left);
  if (FAILED(committed)) return committed;
  return put == left ? S_OK : E_FAIL;
}

HRESULT CStagingWriter::Drain() {
  if (InPositionedMode() || ring == nullptr) return S_OK;
  // A split at the block's first byte takes nothing but opens the next
  // volume, where the next round writes; a file that takes nothing
  // otherwise, or twice in a row, ends the drain.
  bool openedEmpty = false;
  while (ring->GetUsed() != 0) {
    const int32_t countBefore = file.VolumeCount();
    DWORD written = 0;
    const HRESULT committed = CommitStaged(kHintRelease, &written);
    if (FAILED(committed)) return committed;
    if (written != 0) {
      openedEmpty = false;
    } else if (openedEmpty || file.VolumeCount() == countBefore) {
      break;
    } else {
      openedEmpty = true;
    }
  }
  return S_OK;
}
