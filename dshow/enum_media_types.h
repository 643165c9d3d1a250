// CEnumMediaTypes: walks a pin's preferred media types (its GetMediaType
// from position 0 on), handing each out as a task-memory copy that the
// receiver frees with DeleteMediaType. It holds a reference on the pin.
// When the pin's type version changes, Next, Skip and Clone answer
// VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <atomic>

#include "platform/dshow.h"

class CBasePin;

class CEnumMediaTypes final : public IEnumMediaTypes {
 public:
  explicit CEnumMediaTypes(CBasePin *pin);
  CEnumMediaTypes(const CEnumMediaTypes &) = delete;
  CEnumMediaTypes &operator=(const CEnumMediaTypes &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Up to `count` types; S_FALSE when fewer remained. `fetched` may be null
  // only for a count of 1.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes **clone) override;

 private:
  ~CEnumMediaTypes();
  bool OutOfSync() const;

  std::atomic<ULONG> references{1};
  CBasePin *pin;
  int position = 0;
  LONG version;
};
