// A view of the RIFF chunk that starts at the window's first byte.
//
// The chunk header (id, 32-bit size, and for RIFF and LIST a 4-byte type) is
// parsed once and kept until Reset, WriteHeader or a window change with
// reset, and only while the window starts at the same byte; changing the
// bytes with WriteAt does not refresh it. A RIFF or LIST
// whose type is in the chunk-id table is a known list: its data starts at
// offset 12 and document-order stepping enters it. Any other chunk, and a
// list of unknown type, has its data at offset 8 and is passed over whole.
//
// Stepping moves from a chunk to the next position whose four bytes form a
// recognised id, one byte at a time, which passes over RIFF pad bytes and
// stray bytes; it never reads outside the window.
#pragma once

#include <cstdint>

#include "riff/chunk_id.h"
#include "riff/stream_io_base.h"

// One RIFF chunk: its chunk code, the code of a RIFF/LIST type (else 0), the
// size field, its first byte (null while nothing is parsed) and the id as
// stored.
struct RiffChunkInfo {
  uint32_t code = 0;
  uint32_t listCode = 0;
  uint32_t size = 0;
  unsigned char *header = nullptr;
  uint32_t fourcc = 0x20202020u;  // four blanks
};

class CRiffChunkBase : public CStreamIOBase {
 public:
  explicit CRiffChunkBase(uint32_t n);
  CRiffChunkBase(unsigned char *begin, unsigned char *end);
  ~CRiffChunkBase() override;

  bool IsType(uint32_t code, uint32_t listCode) override;
  bool Reset() override;
  // Document order: a known list's first child (offset 12), else the byte
  // after the chunk (8 + size), moved on to the first recognised id. An
  // address at or past the window's end is answered as it is; a search that
  // reaches the end without a recognised id fails (the address then holds
  // the first candidate).
  bool GetNextChunk(unsigned char *&address) override;
  bool GetDataStart(unsigned char *&address) override;

  // Writes id, size (window length - 8) and for RIFF/LIST the type's text
  // over the window; the parsed header becomes `info` (with `header` set to
  // the window's start). False for a code without text or a window under 8
  // bytes. Blanking a chunk: its info with code 11 and fourcc "JUNK" over a
  // window that spans exactly the chunk keeps its extent.
  virtual bool WriteHeader(RiffChunkInfo &info);
  // Writes the header `info` describes as the first child of the known list
  // at the window's start (at offset 12), spanning the rest of the window,
  // and sets info.header and info.size. False unless the window holds a
  // known list with room for a chunk header after its type.
  virtual bool CreateChunk(RiffChunkInfo &info);
  // The data's address: window start + 12 with isList for a known list,
  // else window start + 8.
  virtual bool GetData(unsigned char *&address, bool &isList);
  // GetData's address as an offset from the window's start.
  virtual bool GetDataOffset(uint32_t &offset, bool &isList);

  // The parsed header, parsing it first if needed; false for a window
  // under 8 bytes.
  bool GetChunkInfo(RiffChunkInfo &info);
  // Bytes that make up the chunk for loading: GetStepSize for RIFF/LIST (12
  // for a known list), else 8 + size. False for an unrecognised id.
  bool GetExtent(uint32_t &extent);
  // The window's first four bytes; false for a window under 8 bytes.
  bool GetFourcc(uint32_t &fourcc);
  // For a recognised chunk, sets the size from the chunk's first byte and
  // the end of its content: end - start, minus 8 when that is above 8.
  // False for end < start or a value over 32 bits.
  bool SetChunkSize(int64_t start, int64_t end);

  // Tests of the window's first four bytes, looked up afresh (false for a
  // window under 8 bytes).
  bool IsList();
  bool IsKnown();
  bool IsStreamData();
  bool IsStreamFormat();
  bool IsHeaderChunk();
  bool IsIndexChunk();
  // The parsed id has a stream number and it is `number`.
  bool IsStream(uint16_t number);

 protected:
  // The chunk code of the window's first four bytes, or -1 under 8 bytes.
  int64_t FreshCode();
  // The end of the chunk's content as an offset from the window's start,
  // cut at the window's end.
  size_t ChunkLimit(const RiffChunkInfo &info) const;

  RiffChunkInfo parsed;
};
