/*
 * Keeps the content in a string and moves one cursor through it, shared by Read, Write and Seek.
 * Short transfers report the bytes actually moved along with S_FALSE or STG_E_MEDIUMFULL, so a
 * copy into it can be stopped part way.
 */
#include "memory_stream.h"

#include <cstring>

HRESULT STDMETHODCALLTYPE CMemoryStream::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IStream) || IsEqualGUID(riid, IID_ISequentialStream))
    return GetInterface(static_cast<IStream *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CMemoryStream::Read(void *buffer, ULONG count, ULONG *read) {
  // A Seek may leave the position past the end; the comparison keeps the unsigned subtraction from
  // wrapping.
  const size_t available = position < bytes.size() ? bytes.size() - position : 0;
  const size_t n = count < available ? count : available;
  if (n != 0) std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  if (read != nullptr) *read = static_cast<ULONG>(n);
  return n == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMemoryStream::Write(const void *buffer, ULONG count, ULONG *written) {
  size_t n = count;
  const size_t room = acceptLimit > bytes.size() ? acceptLimit - bytes.size() : 0;
  // Only a write that would grow the content is cut. With 39000 bytes held, the position at the
  // end and a limit of 40000, a write of 4096 takes 1000.
  if (position + n > bytes.size() && n > room) n = room;
  // Growing from a position past the end fills the gap with zero bytes.
  if (position + n > bytes.size()) bytes.resize(position + n);
  if (n != 0) std::memcpy(&bytes[position], buffer, n);
  position += n;
  if (written != nullptr) *written = static_cast<ULONG>(n);
  return n == count ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT STDMETHODCALLTYPE CMemoryStream::Seek(LARGE_INTEGER distance, DWORD origin,
                                              ULARGE_INTEGER *newPosition) {
  int64_t base = origin == STREAM_SEEK_SET ? 0
                 : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position)
                                             : static_cast<int64_t>(bytes.size());
  const int64_t target = base + distance.QuadPart;
  // Refused before the position changes, so a failed Seek leaves it where it was.
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position = static_cast<size_t>(target);
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return S_OK;
}
