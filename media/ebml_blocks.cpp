#include "media/ebml_blocks.h"

#include "media/ebml_element.h"

namespace {

// Calls `visit(head, body, bodyBytes)` for each whole child of a body.
template <typename Visit>
void ForEachChild(const uint8_t *body, size_t size, Visit visit) {
  size_t at = 0;
  while (at < size) {
    EbmlHead head;
    if (ReadEbmlHead(body + at, size - at, &head) != EbmlRead::kElement || head.UnknownSize()) return;
    at += head.HeadBytes();
    if (head.size > size - at) return;
    visit(head, body + at, static_cast<size_t>(head.size));
    at += static_cast<size_t>(head.size);
  }
}

}  // namespace

std::vector<MkvTrack> ReadMkvTracks(const uint8_t *body, size_t size) {
  std::vector<MkvTrack> tracks;
  ForEachChild(body, size, [&](const EbmlHead &head, const uint8_t *entry, size_t entryBytes) {
    if (head.id != kMkvTrackEntryId) return;
    MkvTrack track;
    ForEachChild(entry, entryBytes, [&](const EbmlHead &field, const uint8_t *value, size_t valueBytes) {
      if (field.id == kMkvTrackNumberId) track.number = ReadEbmlUnsigned(value, valueBytes);
      if (field.id == kMkvTrackTypeId) track.type = ReadEbmlUnsigned(value, valueBytes);
      if (field.id == kMkvDefaultDurationId) track.defaultDuration = ReadEbmlUnsigned(value, valueBytes);
    });
    if (track.number != 0) tracks.push_back(track);
  });
  return tracks;
}

bool ReadMkvBlockHead(const uint8_t *body, size_t size, MkvBlockHead *head) {
  uint64_t track = 0;
  size_t bytes = 0;
  if (!ReadEbmlVint(body, size, &track, &bytes) || size < bytes + 3) return false;
  head->track = track;
  head->timestamp = static_cast<int16_t>((body[bytes] << 8) | body[bytes + 1]);
  head->flags = body[bytes + 2];
  return true;
}
