// A view of one AVI header chunk decoded into a fixed record.
//
// The window holds "avih" (main header), "strh" (stream header), "dmlh"
// (OpenDML extended header) or "vprp" (video properties). ParseHeader
// decodes the chunk into a record laid out as on disk, chunk header
// included, and keeps the data bytes beyond the record as extra bytes;
// the accessors read and change the few fields the system rewrites (length,
// start frame, flags) and the stream's time base; UpdateHeader writes record
// and extra bytes back where they were found, leaving the chunk's id and
// size alone.
//
// Header kinds (record size): 1 main header (64), 2 stream header (64),
// 3 video format (40), 4 audio format (18), 8 extended header (256),
// 9 video properties (no fixed record: all data bytes are extra bytes).
// "strf" is recognised but decoded only by a derived class that answers
// GetFormatKind and copies records of kinds 3 and 4.
#pragma once

#include <cstdint>

#include "riff/riff_chunk_base.h"

enum AviHeaderKind : uint32_t {
  kHeaderMain = 1,
  kHeaderStream = 2,
  kHeaderVideoFormat = 3,
  kHeaderAudioFormat = 4,
  kHeaderExtended = 8,
  kHeaderVideoProperties = 9,
};

struct AviHeaderKindRow {
  uint32_t chunkCode;
  const char *fourcc;
  uint32_t kind;
  uint32_t recordSize;
  bool startsWithChunkHeader;
};

// The first row of the header-kind table with `kind`, or null.
const AviHeaderKindRow *FindHeaderKindRow(uint32_t kind);

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifMustUseIndex = 0x20;

class CAviHeaderBase : public CRiffChunkBase {
 public:
  explicit CAviHeaderBase(uint32_t n);
  CAviHeaderBase(unsigned char *begin, unsigned char *end);
  ~CAviHeaderBase() override;

  // Clears kind, record and extra bytes, then the parsed chunk.
  bool Reset() override;
  // Header chunks, "JUNK" and 0 only; on success the object has no kind.
  bool WriteHeader(RiffChunkInfo &info) override;
  bool CreateChunk(RiffChunkInfo &info) override;

  // Copies one record of the current kind (64 bytes for kinds 1 and 2, 256
  // for 8, nothing for 9); false for 3, 4 and without a kind.
  virtual bool CopyRecord(const unsigned char *source, unsigned char *destination);
  // Sets the object from header bytes of `kind`: the record, and any bytes
  // beyond it as extra bytes. False when `length` is below the record size.
  virtual bool SetRecord(uint32_t kind, const unsigned char *data, uint32_t length);
  // Copies the record, and behind it the extra bytes when they fit, into
  // `buffer`; false when the record does not fit.
  virtual bool GetRecord(uint32_t &kind, unsigned char *buffer, uint32_t capacity);
  virtual bool GetRecordPointer(uint32_t &kind, unsigned char *&address);
  // Decodes the window's chunk; false for a chunk too short for its record,
  // a chunk whose data runs past the window, a known list or an id that is
  // not a header.
  virtual bool ParseHeader(bool reset);
  // Writes the record's data and the extra bytes back into the window.
  virtual bool UpdateHeader();
  // Main header: dwTotalFrames; stream header: dwLength; extended header:
  // dwGrandFrames.
  virtual bool GetLength(uint64_t &length);
  virtual bool SetLength(uint32_t length);
  // Main header: dwInitialFrames; stream header: dwStart.
  virtual bool GetStartFrame(uint64_t &frame);
  virtual bool SetStartFrame(uint32_t frame);
  // Main and stream header: dwFlags.
  virtual bool GetFlags(uint32_t &flags);
  virtual bool SetFlags(uint32_t mask, bool set);
  // Stream header: seconds of `count` chunks (dwSampleSize 0) or of `bytes`
  // bytes (dwSampleSize s): dwScale * n / (dwRate [* s]). A zero rate gives
  // a result that is not finite.
  virtual bool ComputeDuration(uint64_t count, uint64_t bytes, double &seconds);
  // Stream header: seconds to frames (cut toward zero; false when the result
  // is not a finite number in the 64-bit range) or frames to seconds.
  virtual bool ConvertFrames(double &seconds, uint64_t &frames, bool toFrames);
  // Which format kind (3 or 4) a "strf" holds; this class cannot tell.
  virtual bool GetFormatKind(uint32_t &kind);
  // Reserved for a derived header object; answers false here.
  virtual bool ReservedHook();

  uint32_t GetExtraLength() const { return extraLength; }
  const unsigned char *GetExtra() const { return extra; }

 private:
  bool SetExtra(const unsigned char *bytes, uint32_t length);
  void FreeExtra();
  bool HasKind(uint32_t a, uint32_t b = 0, uint32_t c = 0) const;

  const AviHeaderKindRow *kindRow;
  unsigned char record[256];
  unsigned char *extra;
  uint32_t extraLength;
};
