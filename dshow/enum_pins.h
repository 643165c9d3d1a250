// CEnumPins: walks a filter's pins in number order. It holds a reference on
// the filter. When the filter's pin set changes (its pin version), Next,
// Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <atomic>

#include "platform/dshow.h"

class CBaseFilter;

class CEnumPins final : public IEnumPins {
 public:
  explicit CEnumPins(CBaseFilter *filter);
  CEnumPins(const CEnumPins &) = delete;
  CEnumPins &operator=(const CEnumPins &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Up to `count` pins with a reference each; S_FALSE when fewer remained.
  // `fetched` may be null only for a count of 1.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) override;
  // S_FALSE when fewer than `count` pins remained (the walk is then at the end).
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins **clone) override;

 private:
  ~CEnumPins();
  bool OutOfSync() const;

  std::atomic<ULONG> references{1};
  CBaseFilter *filter;
  int position = 0;
  LONG version;
};
