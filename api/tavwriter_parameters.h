// The numeric parameters of ITavwriter (api/itavwriter.h): their ids and the
// host's settings record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Parameter ids; the sink handles 0x503 to 0x505 itself, the file settings
// the rest.
enum TavParameterId : DWORD {
  kParamBoundary = 0x500,        // signed 64-bit boundary
  kParamExtendedAccess = 0x501,  // unsigned 32-bit flag
  kParamFileSystemQuery = 0x502,  // get only: a zero-terminated path
  kParamStreamFormatOverride = 0x503,
  // Ours, beside the ids above:
  kParamMaxVolumeDuration = 0x504,  // signed 64-bit, 100 ns units, 0 = none
  kParamSplitRequest = 0x505,       // set only, value ignored: a new volume at the next random-access point
  kParamSettingsRecord = 0xF03,     // FileSettingsRecord
  kParamRegistryBase = 0x7FFFFF00,  // zero-terminated base key path
};

// The host's settings record (id 0xF03): a block of at least 420 bytes owned
// by the caller, of which only these three fields are used. The fields are
// read and written by byte offset, so the block need not be aligned.
#pragma pack(push, 4)
struct FileSettingsRecord {
  uint32_t recordKind;  // 55, 56, 84 and 85 turn extended access off
  BYTE unused[404];
  int64_t recordBoundary;
  uint32_t recordExtendedAccess;
};
#pragma pack(pop)
static_assert(offsetof(FileSettingsRecord, recordKind) == 0);
static_assert(offsetof(FileSettingsRecord, recordBoundary) == 408);
static_assert(offsetof(FileSettingsRecord, recordExtendedAccess) == 416);
static_assert(sizeof(FileSettingsRecord) == 420);
