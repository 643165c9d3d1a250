// A growable IStream in memory: the target of CopyTo in the tests.
#pragma once

#include <string>

#include "dshow/unknown.h"
#include "platform/com.h"

class CMemoryStream : public CUnknown, public IStream {
 public:
  CMemoryStream() : CUnknown("CMemoryStream", nullptr) {}

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG count, ULONG *read) override;
  // Writes at the position; with `acceptLimit` set, takes at most that many
  // bytes in all and answers STG_E_MEDIUMFULL beyond.
  HRESULT STDMETHODCALLTYPE Write(const void *buffer, ULONG count, ULONG *written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER distance, DWORD origin,
                                 ULARGE_INTEGER *newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *,
                                   ULARGE_INTEGER *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream **) override { return E_NOTIMPL; }

  std::string bytes;
  size_t position = 0;
  size_t acceptLimit = static_cast<size_t>(-1);
};
