// CMediaType: an AM_MEDIA_TYPE that owns its format block and its pUnk
// reference, and the helpers for media types handed across COM in task
// memory.
#pragma once

#include "platform/dshow.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  // An empty type: null GUIDs, fixed-size samples of 1 byte, no format.
  CMediaType();
  // Copies, duplicating the format block. When the block cannot be had the
  // copy has no format (cbFormat 0); Set reports that case.
  CMediaType(const AM_MEDIA_TYPE &type);  // NOLINT: implicit like the SDK's
  CMediaType(const CMediaType &type);
  CMediaType &operator=(const AM_MEDIA_TYPE &type);
  CMediaType &operator=(const CMediaType &type);
  ~CMediaType();

  // Replaces this type with a copy of `type`: S_OK, or E_OUTOFMEMORY when the
  // format block cannot be had (this type is then empty of format).
  HRESULT Set(const AM_MEDIA_TYPE &type);

  // A type is valid once it has a major type.
  bool IsValid() const;
  const GUID *Type() const { return &majortype; }
  const GUID *Subtype() const { return &subtype; }
  const GUID *FormatType() const { return &formattype; }
  void SetType(const GUID *type) { majortype = *type; }
  void SetSubtype(const GUID *type) { subtype = *type; }
  void SetFormatType(const GUID *type) { formattype = *type; }
  ULONG FormatLength() const { return cbFormat; }
  BYTE *Format() const { return pbFormat; }

  // Replaces the format block with a copy of `length` bytes; false when
  // memory runs out.
  bool SetFormat(const BYTE *format, ULONG length);
  // Frees the format block and clears formattype.
  void ResetFormatBuffer();

  // True when the major type or the subtype is GUID_NULL, or the format type
  // is GUID_NULL: a pattern, not a type to connect with.
  bool IsPartiallySpecified() const;
  // True when every part of `pattern` that is specified equals this type's:
  // a null major type, subtype or format type matches anything.
  bool MatchesPartial(const CMediaType *pattern) const;

  // Same GUIDs and the same format bytes.
  bool operator==(const CMediaType &other) const;
  bool operator!=(const CMediaType &other) const { return !(*this == other); }
};

// Frees the format block of `type` and releases its pUnk; the record itself
// stays.
void FreeMediaType(AM_MEDIA_TYPE &type);
// FreeMediaType, then frees the record from task memory.
void DeleteMediaType(AM_MEDIA_TYPE *type);
// Deep copy into `target`, whose old contents are not freed; the format block
// comes from task memory. E_OUTOFMEMORY leaves target without a format.
HRESULT CopyMediaType(AM_MEDIA_TYPE *target, const AM_MEDIA_TYPE *source);
// A deep copy in task memory (free with DeleteMediaType); null on failure.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *source);
