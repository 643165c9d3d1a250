// The component object: construction, queries, naming, parameters and the
// property page. The write path is in tavwriter_write_path.cpp.
#include "filter/tavwriter.h"

#include <cstring>
#include <new>

#include "dshow/media_type.h"
#include "dshow/pos_pass_thru.h"
#include "dshow/wide_text.h"
#include "filter/output_name.h"
#include "filter/tavwriter_filter.h"
#include "filter/tavwriter_input_pin.h"
#include "media/stream_format.h"
#include "util/system_queries.h"

// Assembles the writer's parts and answers the host's questions about them: interfaces, output
// name, parameters and property page. Construction makes the filter, then the pin that is given
// it, then the ring; an early failure leaves the later parts null, which is why the methods below
// test filter and pin before use. Naming an output opens and closes it at once, so an unusable
// path can be reported before any streaming. A few parameter ids are treated specially and the
// others go to the file.
CTavwriter::CTavwriter(LPUNKNOWN outer, HRESULT *result)
    : CUnknown("CTavwriter", outer), staging(file, [this](int32_t countBefore) { RaiseVolumeEvents(countBefore); }) {
  filter = new (std::nothrow) CTavwriterFilter(this, GetOwner(), &filterLock);
  if (filter == nullptr) {
    if (result != nullptr) *result = E_OUTOFMEMORY;
    return;
  }
  pin = new (std::nothrow) CTavwriterInputPin(this, filter, &filterLock, &receiveLock, result);
  if (pin == nullptr) {
    if (result != nullptr) *result = E_OUTOFMEMORY;
    return;
  }
  if (!staging.HasRing() && !CreateStagingRing(kStagingRingCapacity)) {
    if (result != nullptr) *result = E_OUTOFMEMORY;
  }
}

// The order matters. The output is closed while the ring and its bytes still exist, because
// closing drains them, and the pin goes before the filter whose pointer it holds.
CTavwriter::~CTavwriter() {
  streamFormatOverride = 0;
  {
    CAutoLock guard(&filterLock);
    if (file.RegistryPath().IsEmpty()) file.SaveSettings();
  }
  CloseOutput(true);
  // The object may go while its filter is not stopped; the ring goes anyway.
  if (!DeleteStagingRing()) staging.DeleteRing();
  // The pass-through was made over the pin, so it is released before the pin is deleted.
  if (positionPassThru != nullptr) positionPassThru->Release();
  positionPassThru = nullptr;
  delete pin;
  pin = nullptr;
  delete filter;
  filter = nullptr;
}

// An object whose constructor failed part way is still returned, with the error in *result, so the
// caller has to look at both.
CUnknown *CTavwriter::CreateInstance(LPUNKNOWN outer, HRESULT *result) {
  auto *object = new (std::nothrow) CTavwriter(outer, result);
  if (object == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
  return object;
}

HRESULT STDMETHODCALLTYPE CTavwriter::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  CAutoLock guard(&filterLock);
  if (IsEqualGUID(riid, IID_IFileSinkFilter))
    return GetInterface(static_cast<IFileSinkFilter *>(this), object);
  if (IsEqualGUID(riid, IID_IBaseFilter) || IsEqualGUID(riid, IID_IMediaFilter) ||
      IsEqualGUID(riid, IID_IPersist)) {
    if (filter == nullptr) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // The non-delegating query is needed here: the filter's ordinary QueryInterface goes to the
    // outer unknown, which would lead back to this method without end.
    return filter->NonDelegatingQueryInterface(riid, object);
  }
  if (IsEqualGUID(riid, IID_IMediaPosition) || IsEqualGUID(riid, IID_IMediaSeeking)) {
    // Made on the first request and kept until destruction, so position and seeking queries share
    // one object.
    if (positionPassThru == nullptr) {
      const HRESULT made = CreatePosPassThru(GetOwner(), TRUE, static_cast<IPin *>(pin),
                                             &positionPassThru);
      if (FAILED(made)) {
        // Null again, so the next query retries and the destructor has nothing to release.
        positionPassThru = nullptr;
        *object = nullptr;
        return made;
      }
    }
    return positionPassThru->QueryInterface(riid, object);
  }
  if (IsEqualGUID(riid, IID_ITavwriter)) return GetInterface(static_cast<ITavwriter *>(this), object);
  if (IsEqualGUID(riid, IID_ISpecifyPropertyPages))
    return GetInterface(static_cast<ISpecifyPropertyPages *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Only the stored name needs the lock; a name passed in belongs to the caller.
bool CTavwriter::IsNullSink(const char *name) {
  if (name != nullptr) return IsNullSinkName(name);
  CAutoLock guard(&filterLock);
  return IsNullSinkName(fileName.Text());
}

HRESULT CTavwriter::EndStream() {
  if (filter == nullptr) return E_FAIL;
  return filter->HandleStreamEnd();
}

// Refused while the filter is paused or running, when samples may be using the ring. A missing
// filter counts as stopped, and false also stands for a ring that could not be made.
bool CTavwriter::CreateStagingRing(uint32_t capacity) {
  CAutoLock guard(&filterLock);
  if (filter != nullptr && !filter->IsStopped()) return false;
  return staging.CreateRing(capacity);
}

bool CTavwriter::DeleteStagingRing() {
  CAutoLock guard(&filterLock);
  if (filter != nullptr && !filter->IsStopped()) return false;
  staging.DeleteRing();
  return true;
}

uint32_t CTavwriter::StagedBytes() {
  CAutoLock guard(&filterLock);
  return staging.Staged();
}

// The name is stored before the disk is touched, so when the open fails the error is returned but
// GetCurFile already reports the new name. The lock is taken in short stretches and is not held
// here while directories are made.
HRESULT STDMETHODCALLTYPE CTavwriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *mediaType) {
  if (name == nullptr) return E_POINTER;
  // A name of exactly kMaxFileNameLength characters passes. The answer is a positive number, so a
  // host testing with FAILED does not notice the refusal.
  if (WideLength(name) > kMaxFileNameLength) return kNameTooLongAnswer;
  char *narrow = WideToNarrow(name);
  if (narrow == nullptr) return E_OUTOFMEMORY;
  {
    CAutoLock guard(&filterLock);
    const HRESULT stored = fileName.Assign(narrow);
    if (FAILED(stored)) {
      delete[] narrow;
      return stored;
    }
  }
  if (IsNullSinkName(narrow)) {
    delete[] narrow;
    return S_OK;
  }
  CreateOutputDirectories(narrow);
  delete[] narrow;

  {
    CAutoLock guard(&filterLock);
    int64_t current = 0;
    if (file.GetParameter(kParamBoundary, &current) == S_OK) {
      // A boundary set earlier is replaced even when it is lower: with 1000000 stored and a limit
      // of 4000000000, the boundary becomes 4000000000. A host that wants its own value sets it
      // after the name. A limit of 0 or less changes nothing.
      int64_t limit = QueryFileSystemLimit(name);
      if (limit > 0 && (current == 0 || limit != current)) file.SetParameter(kParamBoundary, &limit);
    }
  }

  const HRESULT opened = OpenOutput();
  if (FAILED(opened)) return opened;
  // Kept for the end, so that the media type reaches the pin even when closing failed.
  const HRESULT closed = CloseOutput();
  if (mediaType != nullptr && pin != nullptr) {
    const CMediaType copy(*mediaType);
    CAutoLock guard(&filterLock);
    pin->SetMediaType(&copy);
  }
  return closed;
}

HRESULT STDMETHODCALLTYPE CTavwriter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mediaType) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  CAutoLock guard(&filterLock);
  if (!fileName.IsEmpty()) {
    // Two copies are needed: this one comes from new[], while the caller frees its string with
    // CoTaskMemFree.
    WCHAR *wide = NarrowToWide(fileName.Text());
    if (wide != nullptr) {
      *name = WideToTaskMemory(wide);
      delete[] wide;
    }
  }
  if (mediaType != nullptr) {
    // Clearing the structure leaves its format block and pUnk null, so a caller that frees the
    // media type has nothing to release.
    std::memset(static_cast<void *>(mediaType), 0, sizeof *mediaType);
    const DWORD code = pin != nullptr && pin->IsConnected() ? file.StreamFormat() : 0;
    MediaTypeFromStreamFormat(code, &mediaType->majortype, &mediaType->subtype);
  }
  return S_OK;
}

// The caller's buffer must fit the id: four bytes for the format override, eight for the volume
// duration. memcpy keeps the store free of alignment demands.
HRESULT STDMETHODCALLTYPE CTavwriter::GetParameter(DWORD id, void *value) {
  if (value == nullptr) return E_POINTER;
  if (id == kParamStreamFormatOverride) {
    const DWORD code = streamFormatOverride;
    std::memcpy(value, &code, sizeof code);
    return S_OK;
  }
  CAutoLock guard(&filterLock);
  if (id == kParamMaxVolumeDuration) {
    const int64_t duration = file.MaxVolumeDuration();
    std::memcpy(value, &duration, sizeof duration);
    return S_OK;
  }
  if (id == kParamSplitRequest) return E_NOTIMPL;
  return file.GetParameter(id, value);
}

// What value means depends on the id: the override is the number itself, the duration is the
// address of a 64-bit integer, and a split request ignores it.
HRESULT STDMETHODCALLTYPE CTavwriter::SetParameter(DWORD id, ULONG_PTR value) {
  CAutoLock guard(&filterLock);
  if (id == kParamStreamFormatOverride) {
    // SetMediaType reads the override when it chooses the format, so a change is accepted only
    // before the pin is connected.
    if (pin == nullptr || pin->IsConnected()) return E_FAIL;
    streamFormatOverride = static_cast<DWORD>(value);
    return S_OK;
  }
  if (id == kParamMaxVolumeDuration) {
    if (value == 0) return E_POINTER;
    int64_t duration = 0;
    std::memcpy(&duration, reinterpret_cast<const void *>(value), sizeof duration);
    return file.SetMaxVolumeDuration(duration) ? S_OK : E_INVALIDARG;
  }
  // With 1000000 bytes in the file and 20000 in the ring, the split is asked for at 1020000.
  if (id == kParamSplitRequest) {
    // The request holds from the bytes accepted so far: those staged go to
    // the end of the set before any that come after it.
    file.RequestSplit(file.LogicalSize() + staging.Staged());
    return S_OK;
  }
  return file.SetParameter(id, reinterpret_cast<void *>(value));
}

HRESULT STDMETHODCALLTYPE CTavwriter::GetPages(CAUUID *pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 1;
  // Task memory, because the caller frees the array with CoTaskMemFree.
  pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  *pages->pElems = CLSID_TavwriterPropertyPage;
  return S_OK;
}
