/*
 * Keeps an editable copy of one AVI header chunk apart from the chunk's bytes in the window.
 * ParseHeader or SetRecord fills a fixed-size record and puts any bytes beyond it in a heap block;
 * the field methods then read and change the record, and UpdateHeader writes both parts back to
 * the window. The current table row tells which kind is loaded, and while it is null the record
 * accessors refuse. A change made through a setter therefore reaches the chunk only after
 * UpdateHeader.
 */
#include "riff/avi_header_base.h"

#include <cmath>
#include <cstring>

#include "platform/win32.h"
#include "util/byte_codec.h"

namespace {

// The sizes 64 and 256 include the 8-byte chunk header, so an avih record covers 56 data bytes.
// The strf sizes cover data alone, and vprp has no fixed part: its whole body goes to the extra
// block.
const AviHeaderKindRow kHeaderKinds[] = {
    {kCodeAvih, "avih", kHeaderMain, 64, true},
    {kCodeStrh, "strh", kHeaderStream, 64, true},
    {kCodeStrf, "strf", kHeaderVideoFormat, 40, false},
    {kCodeStrf, "strf", kHeaderAudioFormat, 18, false},
    {kCodeDmlh, "dmlh", kHeaderExtended, 256, true},
    {kCodeVprp, "vprp", kHeaderVideoProperties, 0, true},
};

// Record offsets (from the chunk's first byte).
constexpr uint32_t kMainFlags = 20;
// Counted with the chunk header: offset 24 is byte 16 of the chunk's data.
constexpr uint32_t kMainTotalFrames = 24;
constexpr uint32_t kMainInitialFrames = 28;
constexpr uint32_t kStreamFlags = 16;
constexpr uint32_t kStreamScale = 28;
constexpr uint32_t kStreamRate = 32;
constexpr uint32_t kStreamStart = 36;
constexpr uint32_t kStreamLength = 40;
constexpr uint32_t kStreamSampleSize = 52;
constexpr uint32_t kExtendedGrandFrames = 8;

}  // namespace

// The row belongs to the static table, so callers may keep the pointer and must not free it.
const AviHeaderKindRow *FindHeaderKindRow(uint32_t kind) {
  for (const AviHeaderKindRow &row : kHeaderKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

CAviHeaderBase::CAviHeaderBase(uint32_t n) : CRiffChunkBase(n), kindRow(nullptr), record(), extra(nullptr), extraLength(0) {}

CAviHeaderBase::CAviHeaderBase(unsigned char *first, unsigned char *last)
    : CRiffChunkBase(first, last), kindRow(nullptr), record(), extra(nullptr), extraLength(0) {}

// The qualified name fixes the call to this class's Reset, as a derived part is already gone at
// this point.
CAviHeaderBase::~CAviHeaderBase() { CAviHeaderBase::Reset(); }

void CAviHeaderBase::FreeExtra() {
  if (extra != nullptr) HeapFree(GetProcessHeap(), 0, extra);
  extra = nullptr;
  extraLength = 0;
}

bool CAviHeaderBase::SetExtra(const unsigned char *bytes, uint32_t length) {
  // The old block is freed before the new bytes are copied, so `bytes` must not point into it.
  FreeExtra();
  if (length == 0) return true;
  extra = static_cast<unsigned char *>(HeapAlloc(GetProcessHeap(), 0, length));
  if (extra == nullptr) return false;
  // Null bytes leave the block unfilled for the caller to write, which ParseHeader uses to read
  // straight from the window.
  if (bytes != nullptr) memcpy(extra, bytes, length);
  // Set only after the allocation succeeded, so a nonzero length always goes with a valid block.
  extraLength = length;
  return true;
}

bool CAviHeaderBase::Reset() {
  kindRow = nullptr;
  memset(record, 0, sizeof(record));
  FreeExtra();
  return CRiffChunkBase::Reset();
}

bool CAviHeaderBase::WriteHeader(RiffChunkInfo &info) {
  if (!IsHeaderCode(info.code) && info.code != kCodeJunk && info.code != kCodeNone) return false;
  bool result = CRiffChunkBase::WriteHeader(info);
  // The copied record described the previous header; dropping the row makes the accessors refuse
  // it until a record is loaded again.
  if (result) kindRow = nullptr;
  return result;
}

bool CAviHeaderBase::CreateChunk(RiffChunkInfo &) { return false; }

bool CAviHeaderBase::CopyRecord(const unsigned char *source, unsigned char *destination) {
  // The size to copy comes from the current row, so it must be set before the call, even while
  // parsing.
  if (kindRow == nullptr || source == nullptr || destination == nullptr) return false;
  switch (kindRow->kind) {
    case kHeaderMain:
    case kHeaderStream:
      memmove(destination, source, 64);
      return true;
    case kHeaderExtended:
      memmove(destination, source, 256);
      return true;
    case kHeaderVideoProperties:
      // There is no fixed part to copy, so this succeeds without touching the destination.
      return true;
    default:
      return false;
  }
}

bool CAviHeaderBase::SetRecord(uint32_t kind, const unsigned char *data, uint32_t length) {
  if (data == nullptr) return false;
  // From here on a failure leaves the object empty, while null data leaves it unchanged. `data`
  // must not point into this object's own record or extra block.
  Reset();
  const AviHeaderKindRow *row = FindHeaderKindRow(kind);
  if (row == nullptr || length < row->recordSize) return false;
  memcpy(record, data, row->recordSize);
  // Whatever follows the fixed part is kept: 72 bytes given for a strh record put 64 in the record
  // and 8 in the extra block.
  if (!SetExtra(data + row->recordSize, length - row->recordSize)) {
    Reset();
    return false;
  }
  kindRow = row;
  return true;
}

bool CAviHeaderBase::GetRecord(uint32_t &kind, unsigned char *buffer, uint32_t capacity) {
  if (kindRow == nullptr || buffer == nullptr || capacity < kindRow->recordSize) return false;
  kind = kindRow->kind;
  memcpy(buffer, record, kindRow->recordSize);
  // The extra bytes are copied whole or not at all. With a 64-byte record and 8 extra bytes, a
  // capacity of 70 gives only the record, and the answer is still true.
  if (extraLength != 0 && capacity - kindRow->recordSize >= extraLength) {
    memcpy(buffer + kindRow->recordSize, extra, extraLength);
  }
  return true;
}

bool CAviHeaderBase::GetRecordPointer(uint32_t &kind, unsigned char *&address) {
  if (kindRow == nullptr) return false;
  kind = kindRow->kind;
  // The address is the live record: writes through it change this object, and a later Reset or
  // load changes what it shows.
  address = record;
  return true;
}

bool CAviHeaderBase::ParseHeader(bool reset) {
  if (reset) Reset();
  RiffChunkInfo info;
  uint32_t d = 0;
  bool isList = false;
  if (!GetChunkInfo(info) || !GetDataOffset(d, isList) || isList) return false;
  const uint32_t n = info.size;
  // Everything the chunk claims must be in the window.
  if (static_cast<uint64_t>(d) + n > WindowLength()) return false;

  uint32_t kind = 0;
  // The number of chunk header bytes that the record includes in front of the data; strf records
  // include none.
  uint32_t h = 8;
  switch (info.code) {
    case kCodeAvih:
      kind = kHeaderMain;
      break;
    case kCodeStrh:
      kind = kHeaderStream;
      break;
    case kCodeDmlh:
      kind = kHeaderExtended;
      break;
    case kCodeVprp:
      kind = kHeaderVideoProperties;
      break;
    case kCodeStrf:
      // The code strf alone does not tell video from audio, so the kind has to come from this
      // hook, which answers false in this class.
      if (!GetFormatKind(kind)) return false;
      h = 0;
      break;
    default:
      return false;
  }
  const AviHeaderKindRow *row = FindHeaderKindRow(kind);
  if (row == nullptr) return false;

  const uint32_t r = row->recordSize;
  uint32_t at = d;
  uint32_t left = n;
  // CopyRecord needs the row; it is cleared again on any failure.
  kindRow = row;
  if (r != 0) {
    // Only the part beyond the chunk header must fit in the data: an avih chunk needs 64 - 8 = 56
    // bytes. A size of 0 never gets here, so the subtraction cannot wrap.
    if (r - h > n || r > sizeof(record)) {
      Reset();
      return false;
    }
    unsigned char scratch[sizeof(record)];
    // Reading starts h bytes before the data so that the chunk header lands at the front of the
    // record. The scratch buffer keeps a failed read from leaving a partial record.
    if (!ReadAt(scratch, r, d - h) || !CopyRecord(scratch, record)) {
      Reset();
      return false;
    }
    // For an avih chunk with 60 data bytes this gives d + 56, and the next line leaves 4 bytes for
    // the extra block.
    at = d - h + r;
    left = n - (r - h);
  }
  if (!SetExtra(nullptr, left) || (left != 0 && !ReadAt(extra, left, at))) {
    Reset();
    return false;
  }
  return true;
}

bool CAviHeaderBase::UpdateHeader() {
  // The window must still hold a header or format chunk, as the loaded record would otherwise
  // overwrite unrelated data.
  if (!IsHeaderChunk() && !IsStreamFormat()) return false;
  if (kindRow == nullptr) return false;
  uint32_t d = 0;
  bool isList = false;
  if (!GetDataOffset(d, isList) || isList) return false;
  const size_t length = WindowLength();
  uint32_t h = 0;
  switch (kindRow->kind) {
    case kHeaderMain:
    case kHeaderStream:
    case kHeaderExtended:
    case kHeaderVideoProperties:
      h = 8;
      break;
    case kHeaderVideoFormat:
    case kHeaderAudioFormat:
      h = 0;
      break;
    default:
      return false;
  }
  const uint32_t r = kindRow->recordSize;
  uint32_t at = d;
  if (r != 0) {
    if (r > length) return false;
    unsigned char scratch[sizeof(record)];
    // The first h bytes are skipped, so the code and size in the window stay as they are: a
    // 64-byte record writes 56 bytes at the data offset.
    if (!CopyRecord(record, scratch) || !WriteAt(scratch + h, r - h, d)) return false;
    at = d + r - h;
  }
  if (extraLength != 0 && !WriteAt(extra, extraLength, at)) return false;
  return true;
}

bool CAviHeaderBase::HasKind(uint32_t a, uint32_t b, uint32_t c) const {
  if (kindRow == nullptr) return false;
  uint32_t k = kindRow->kind;
  // Zero marks an unused second or third argument, so a caller names only the kinds it accepts.
  return k == a || (b != 0 && k == b) || (c != 0 && k == c);
}

bool CAviHeaderBase::GetLength(uint64_t &length) {
  if (!HasKind(kHeaderMain, kHeaderStream, kHeaderExtended)) return false;
  // The count sits at a different place in each kind: offset 24 in the main header, 40 in a stream
  // header and 8 in the extended one.
  uint32_t field = kindRow->kind == kHeaderMain     ? kMainTotalFrames
                   : kindRow->kind == kHeaderStream ? kStreamLength
                                                    : kExtendedGrandFrames;
  length = GetLE32(record + field);
  return true;
}

bool CAviHeaderBase::SetLength(uint32_t length) {
  if (!HasKind(kHeaderMain, kHeaderStream, kHeaderExtended)) return false;
  uint32_t field = kindRow->kind == kHeaderMain     ? kMainTotalFrames
                   : kindRow->kind == kHeaderStream ? kStreamLength
                                                    : kExtendedGrandFrames;
  PutLE32(record + field, length);
  return true;
}

bool CAviHeaderBase::GetStartFrame(uint64_t &frame) {
  if (!HasKind(kHeaderMain, kHeaderStream)) return false;
  frame = GetLE32(record + (kindRow->kind == kHeaderMain ? kMainInitialFrames : kStreamStart));
  return true;
}

bool CAviHeaderBase::SetStartFrame(uint32_t frame) {
  if (!HasKind(kHeaderMain, kHeaderStream)) return false;
  PutLE32(record + (kindRow->kind == kHeaderMain ? kMainInitialFrames : kStreamStart), frame);
  return true;
}

bool CAviHeaderBase::GetFlags(uint32_t &flags) {
  if (!HasKind(kHeaderMain, kHeaderStream)) return false;
  flags = GetLE32(record + (kindRow->kind == kHeaderMain ? kMainFlags : kStreamFlags));
  return true;
}

bool CAviHeaderBase::SetFlags(uint32_t mask, bool set) {
  if (!HasKind(kHeaderMain, kHeaderStream)) return false;
  unsigned char *field = record + (kindRow->kind == kHeaderMain ? kMainFlags : kStreamFlags);
  uint32_t flags = GetLE32(field);
  // With flags 0x110 and mask 0x10, clearing gives 0x100 and setting leaves 0x110; bits outside
  // the mask are kept.
  PutLE32(field, set ? (flags | mask) : (flags & ~mask));
  return true;
}

bool CAviHeaderBase::ComputeDuration(uint64_t count, uint64_t bytes, double &seconds) {
  if (!HasKind(kHeaderStream)) return false;
  const uint64_t scale = GetLE32(record + kStreamScale);
  const uint32_t rate = GetLE32(record + kStreamRate);
  const uint32_t sampleSize = GetLE32(record + kStreamSampleSize);
  // A fixed sample size makes the byte total decide and `count` is ignored: scale 1, rate 48000,
  // size 4 and 384000 bytes give 2 seconds. Otherwise the count decides: 250 at scale 1 and rate
  // 25 give 10 seconds.
  if (sampleSize != 0) {
    seconds = static_cast<double>(scale * bytes) / static_cast<double>(rate * sampleSize);
  } else {
    seconds = static_cast<double>(scale * count) / static_cast<double>(rate);
  }
  return true;
}

bool CAviHeaderBase::ConvertFrames(double &seconds, uint64_t &frames, bool toFrames) {
  if (!HasKind(kHeaderStream)) return false;
  const uint32_t scale = GetLE32(record + kStreamScale);
  const uint32_t rate = GetLE32(record + kStreamRate);
  // The direction decides which argument is input: `seconds` is read and `frames` written here,
  // and the reverse in the other branch. The unused direction's value is left alone.
  if (toFrames) {
    // A zero scale gives infinity or NaN, which the finite check below refuses.
    double value = (static_cast<double>(rate) * seconds) / static_cast<double>(scale);
    // Converting a value outside the 64-bit range is undefined; refuse it.
    if (!std::isfinite(value) || value <= -1.0 || value >= 18446744073709551616.0) return false;
    // The fraction is dropped: 1 second at rate 30000 and scale 1001 is 29.97 and gives 29. Values
    // between -1 and 0 become 0.
    frames = static_cast<uint64_t>(value);
  } else {
    seconds = static_cast<double>(static_cast<uint64_t>(scale) * frames) / static_cast<double>(rate);
  }
  return true;
}

bool CAviHeaderBase::GetFormatKind(uint32_t &) { return false; }

bool CAviHeaderBase::ReservedHook() { return false; }
