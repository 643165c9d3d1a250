/*
 * Copies, compares and frees media types whose format block and pUnk reference belong to the
 * record that holds them. Every copy passes through CopyInto, which overwrites its target blindly,
 * so a target that already owns something must be freed first, as Set does. FreeMediaType undoes
 * what CopyInto acquired, and DeleteMediaType also gives back a record made by CreateMediaType.
 * Format blocks must come from task memory, since CoTaskMemFree releases them.
 */
#include "dshow/media_type.h"

#include <cstring>

namespace {
// Copies `source` into `target` (whose old contents are not freed). The
// format block comes from task memory; false when it cannot be had, and then
// the target has no format.
bool CopyInto(AM_MEDIA_TYPE &target, const AM_MEDIA_TYPE &source) {
  // After this assignment both records point at the same format block. Each path below replaces or
  // clears the target's pointer, otherwise the block would be freed twice.
  target = source;
  if (target.pUnk != nullptr) target.pUnk->AddRef();
  if (source.cbFormat == 0 || source.pbFormat == nullptr) {
    target.cbFormat = 0;
    target.pbFormat = nullptr;
    return true;
  }
  target.pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(source.cbFormat));
  if (target.pbFormat == nullptr) {
    target.cbFormat = 0;
    // The pUnk reference taken above stays with the target even on failure, so the target still
    // has to be freed.
    return false;
  }
  std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
  return true;
}

void InitEmpty(AM_MEDIA_TYPE &type) {
  std::memset(&type, 0, sizeof type);
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
}
}  // namespace

CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitEmpty(*this); }

CMediaType::CMediaType(const AM_MEDIA_TYPE &type) : AM_MEDIA_TYPE() { CopyInto(*this, type); }

CMediaType::CMediaType(const CMediaType &type) : AM_MEDIA_TYPE() { CopyInto(*this, type); }

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &type) {
  Set(type);
  return *this;
}

CMediaType &CMediaType::operator=(const CMediaType &type) {
  Set(type);
  return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE &type) {
  // Without this test, assigning a type to itself would free the format block before copying from
  // it.
  if (&type == static_cast<AM_MEDIA_TYPE *>(this)) return S_OK;
  FreeMediaType(*this);
  return CopyInto(*this, type) ? S_OK : E_OUTOFMEMORY;
}

bool CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

bool CMediaType::SetFormat(const BYTE *format, ULONG length) {
  // The new block is filled before the old one is freed, so a failure keeps the old format, and
  // format may point into the current block. The format type is left for the caller to set.
  BYTE *block = nullptr;
  if (length > 0) {
    block = static_cast<BYTE *>(CoTaskMemAlloc(length));
    if (block == nullptr) return false;
    std::memcpy(block, format, length);
  }
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return true;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
  formattype = GUID_NULL;
}

bool CMediaType::IsPartiallySpecified() const { return IsEqualGUID(majortype, GUID_NULL); }

bool CMediaType::MatchesPartial(const CMediaType *pattern) const {
  if (!IsEqualGUID(pattern->majortype, GUID_NULL) && !IsEqualGUID(pattern->majortype, majortype))
    return false;
  if (!IsEqualGUID(pattern->subtype, GUID_NULL) && !IsEqualGUID(pattern->subtype, subtype))
    return false;
  // The format block is compared only when the pattern names a format type. A pattern with just a
  // major type thus matches whatever subtype and format, while one naming a format type with 40
  // bytes fails against 88 bytes.
  if (!IsEqualGUID(pattern->formattype, GUID_NULL)) {
    if (!IsEqualGUID(pattern->formattype, formattype)) return false;
    if (pattern->cbFormat != cbFormat) return false;
    if (cbFormat > 0 && std::memcmp(pattern->pbFormat, pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

// Sample size, the fixed-size and compression flags and pUnk take no part, so types that differ
// only there count as equal.
bool CMediaType::operator==(const CMediaType &other) const {
  return IsEqualGUID(majortype, other.majortype) && IsEqualGUID(subtype, other.subtype) &&
         IsEqualGUID(formattype, other.formattype) && cbFormat == other.cbFormat &&
         (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

// Clearing the pointers makes a second call harmless, for instance when a freed CMediaType is
// destroyed.
void FreeMediaType(AM_MEDIA_TYPE &type) {
  CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

// Only for records that were themselves allocated from task memory; a CMediaType or a record on
// the stack takes FreeMediaType.
void DeleteMediaType(AM_MEDIA_TYPE *type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE *target, const AM_MEDIA_TYPE *source) {
  if (target == nullptr || source == nullptr) return E_POINTER;
  return CopyInto(*target, *source) ? S_OK : E_OUTOFMEMORY;
}

AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *source) {
  auto *type = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  if (!CopyInto(*type, *source)) {
    // The failed copy has no format but may hold a pUnk reference, which must be released before
    // the record goes.
    FreeMediaType(*type);
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}
