/*
 * Steps over top-level MP4 boxes by their declared sizes, in a file to find where the moov ends
 * and in memory to find the first moof. Both walks give up at a box whose header cannot be read or
 * that runs to the end of the file, since no next position follows from it.
 */
#include "cli/init_segment.h"

#include <fstream>

#include "media/iso_boxes.h"

int64_t InitSegmentBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  // The moov comes within the first few boxes (ftyp, free or skip).
  int64_t at = 0;
  for (int box = 0; box < 8 && in; ++box) {
    uint8_t head[16] = {};
    in.clear();
    if (!in.seekg(at)) return 0;
    in.read(reinterpret_cast<char *>(head), sizeof head);
    IsoBoxHeader header;
    if (ReadIsoBoxHeader(head, static_cast<size_t>(in.gcount()), &header) != IsoHeaderRead::kBox || header.toEnd) {
      return 0;
    }
    // With a 24-byte ftyp and a 700-byte moov the second pass returns 724, the offset just past
    // the moov.
    at += static_cast<int64_t>(header.size);
    if (header.type == IsoType("moov")) return at;
    if (header.type == IsoType("moof") || header.type == IsoType("mdat")) return 0;
  }
  return 0;
}

bool FragmentsUseFilePositions(const uint8_t *data, size_t size) {
  size_t at = 0;
  while (at < size) {
    IsoBoxHeader header;
    if (ReadIsoBoxHeader(data + at, size - at, &header) != IsoHeaderRead::kBox || header.toEnd) return false;
    if (header.size > size - at) return false;
    if (header.type == IsoType("moof")) {
      const size_t payload = static_cast<size_t>(header.size) - header.headerBytes;
      return !IsoBaseDataOffsetFields(data + at + header.headerBytes, payload).empty();
    }
    at += static_cast<size_t>(header.size);
  }
  return false;
}
