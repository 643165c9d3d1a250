#include "pack/mkv_finish.h"

#include <cstring>

#include "media/ebml_element.h"
#include "pack/mkv_split.h"
#include "pack/mkv_volume_info.h"

namespace {

// The most of the first volume's SeekHead and Void a SeekHead is written
// into (a muxer's are a few hundred bytes).
constexpr size_t kMaxSeekRoom = 64 << 10;
constexpr uint32_t kSeekId = 0x4DBB;
constexpr uint32_t kSeekIdId = 0x53AB;
constexpr uint32_t kSeekPositionId = 0x53AC;
constexpr uint32_t kCuePointId = 0xBB;
constexpr uint32_t kCueTimeId = 0xB3;
constexpr uint32_t kCueTrackPositionsId = 0xB7;
constexpr uint32_t kCueTrackId = 0xF7;
constexpr uint32_t kCueClusterPositionId = 0xF1;

// An element of `body` with a size field of `sizeBytes`.
void AppendElement(std::vector<uint8_t> &out, uint32_t id, const std::vector<uint8_t> &body, size_t sizeBytes = 1) {
  AppendEbmlId(out, id);
  out.resize(out.size() + sizeBytes);
  WriteEbmlSize(out.data() + out.size() - sizeBytes, body.size(), sizeBytes);
  out.insert(out.end(), body.begin(), body.end());
}

// An unsigned integer element of 8 bytes.
void AppendUint(std::vector<uint8_t> &out, uint32_t id, uint64_t value) {
  std::vector<uint8_t> body(8);
  for (int i = 0; i < 8; ++i) body[7 - i] = static_cast<uint8_t>(value >> (8 * i));
  AppendElement(out, id, body);
}

}  // namespace

std::vector<uint8_t> CMkvFinisher::CuesElement(const std::vector<MkvCuePoint> &points) {
  std::vector<uint8_t> body;
  for (const MkvCuePoint &point : points) {
    std::vector<uint8_t> positions;
    AppendUint(positions, kCueTrackId, point.track);
    AppendUint(positions, kCueClusterPositionId, static_cast<uint64_t>(point.cluster));
    std::vector<uint8_t> cue;
    AppendUint(cue, kCueTimeId, point.time);
    AppendElement(cue, kCueTrackPositionsId, positions);
    AppendElement(body, kCuePointId, cue);
  }
  std::vector<uint8_t> cues;
  AppendElement(cues, kMkvCuesId, body, 8);
  return cues;
}

std::vector<uint8_t> CMkvFinisher::SeekHeadIn(const std::vector<std::pair<uint32_t, uint64_t>> &entries,
                                              size_t room) {
  std::vector<uint8_t> body;
  for (const auto &[id, position] : entries) {
    std::vector<uint8_t> seek;
    std::vector<uint8_t> idBytes;
    AppendEbmlId(idBytes, id);
    AppendElement(seek, kSeekIdId, idBytes);
    AppendUint(seek, kSeekPositionId, position);
    AppendElement(body, kSeekId, seek);
  }
  std::vector<uint8_t> head;
  AppendElement(head, kMkvSeekHeadId, body);
  // The rest of the room is a Void, which takes at least 2 bytes.
  if (head.size() > room || room - head.size() == 1) return {};
  const size_t filler = room - head.size();
  head.resize(room);
  if (filler != 0) WriteEbmlVoid(head.data() + room - filler, filler);
  return head;
}

int64_t CMkvFinisher::MendLastVolume(int32_t volume, int64_t head, bool *ok) {
  const int64_t start = set.start(volume);
  const int64_t dataBytes = set.dataBytes(volume);
  const int64_t dataEnd = start + dataBytes;
  const MkvOpenCluster &cluster = records.lastCluster;
  const MkvSpan &top = records.lastTopLevel;
  int64_t whole = dataEnd;
  if (cluster.start >= start && cluster.start >= top.at && cluster.start < dataEnd &&
      (cluster.end < 0 || cluster.end > dataEnd)) {
    // Inside the last Cluster: up to its last whole child.
    whole = cluster.continued ? cluster.start : cluster.start + cluster.idBytes + cluster.sizeBytes;
    for (const auto &[childStart, childEnd] : cluster.children) {
      if (childStart >= whole && childEnd <= dataEnd) whole = childEnd;
    }
    if (whole > dataEnd) whole = dataEnd;
    if (!cluster.continued && whole < dataEnd) {
      std::vector<uint8_t> size(cluster.sizeBytes);
      const int64_t body = whole - cluster.start - cluster.idBytes - cluster.sizeBytes;
      if (WriteEbmlSize(size.data(), static_cast<uint64_t>(body), size.size())) {
        *ok = set.write(volume, head + cluster.start + cluster.idBytes - start, size) && *ok;
      }
    }
  } else if (top.at >= start && top.bytes != 0 && top.at + static_cast<int64_t>(top.bytes) > dataEnd &&
             top.at != cluster.start) {
    // Inside another element of the Segment: it goes.
    whole = top.at;
  }
  if (whole < dataEnd && set.truncate && set.truncate(volume, head + whole - start)) return whole - start;
  return dataBytes;
}

std::vector<uint8_t> CMkvFinisher::OwnInfo(int32_t volume, size_t *grown) const {
  *grown = 0;
  const bool first = volume == 0;
  if (static_cast<size_t>(volume) >= records.times.size() || !records.times[volume].any) return {};
  const MkvVolumeTimes &times = records.times[volume];
  // The last volume ends where the muxer's Duration says, when that lies
  // within its last frame: it knew the frame's real length (a stream's
  // last audio frame is often short).
  double end = static_cast<double>(times.end);
  const double said = records.muxerDuration;
  if (volume == set.volumes - 1 && said >= static_cast<double>(times.last) && said <= end) end = said;
  const double duration = end - static_cast<double>(times.first);
  if (!first) {
    std::vector<uint8_t> info = records.headInfoBytes;
    return SetInfoDuration(info, duration) ? info : std::vector<uint8_t>();
  }
  // The first volume's Info as the muxer wrote it, when it is still where
  // the copy was taken from.
  if (records.info.at < 0 || records.info.bytes != records.infoBytes.size()) return {};
  std::vector<uint8_t> info = records.infoBytes;
  if (SetInfoDuration(info, duration)) return info;
  const MkvSpan &room = records.seekRoom;
  if (room.at < 0 || room.at + static_cast<int64_t>(room.bytes) != records.info.at) return {};
  info = InfoWithDurationRoom(records.infoBytes);
  if (info.empty() || !SetInfoDuration(info, duration)) return {};
  *grown = info.size() - records.infoBytes.size();
  return info;
}

int32_t CMkvFinisher::VolumeOf(int64_t position) const {
  int32_t volume = 0;
  for (int32_t v = 1; v < set.volumes && set.start(v) <= position; ++v) volume = v;
  return volume;
}

bool CMkvFinisher::FinishVolumes() {
  if (set.volumes < 2) return true;
  bool all = true;
  for (int32_t v = 0; v < set.volumes; ++v) {
    if (!FinishVolume(v)) all = false;
  }
  return all;
}

bool CMkvFinisher::FinishVolume(int32_t volume) {
  const bool first = volume == 0;
  // Without a Segment, or a later volume without a head (cut by size
  // before the first Cluster), there is nothing to finish.
  if (first && records.segmentSizeAt < 0) return true;
  if (!first && set.headBytes < records.headSeekRoomAt + kMkvSeekRoomBytes + kMkvSlotBytes) return true;
  const int64_t head = first ? 0 : static_cast<int64_t>(set.headBytes);
  const int64_t start = set.start(volume);
  bool mended = true;
  const int64_t dataBytes = volume == set.volumes - 1 ? MendLastVolume(volume, head, &mended) : set.dataBytes(volume);
  const int64_t end = head + dataBytes;
  const int64_t segmentData =
      first ? records.segmentSizeAt + records.segmentSizeBytes : static_cast<int64_t>(records.headSegmentSizeAt + 8);
  bool ok = mended;
  // Rewrites stay inside the volume: what the notes place elsewhere (a
  // first volume cut before its head was whole) is left alone.
  const auto put = [&](int64_t at, const std::vector<uint8_t> &bytes) {
    if (at < 0 || at + static_cast<int64_t>(bytes.size()) > end) return true;
    return set.write(volume, at, bytes);
  };

  // The muxer's Cues in this volume become Voids (a Void head of 9 bytes
  // over the element's first bytes).
  for (const MkvSpan &cues : records.muxerCues) {
    if (cues.bytes < 9 || VolumeOf(cues.at) != volume || cues.at + static_cast<int64_t>(cues.bytes) - start > end - head) continue;
    std::vector<uint8_t> voided(9);
    voided[0] = static_cast<uint8_t>(kEbmlVoidId);
    WriteEbmlSize(voided.data() + 1, cues.bytes - 9, 8);
    ok = put(head + cues.at - start, voided) && ok;
  }

  // Its own Cues behind its data.
  std::vector<MkvCuePoint> points;
  for (const MkvCuePoint &point : records.cues) {
    if (VolumeOf(point.block) != volume) continue;
    MkvCuePoint placed = point;
    const int64_t cluster =
        point.headCluster ? static_cast<int64_t>(set.headBytes - kMkvSlotBytes) : head + point.cluster - start;
    placed.cluster = cluster - segmentData;
    points.push_back(placed);
  }
  std::vector<uint8_t> cues;
  if (!points.empty()) {
    cues = CuesElement(points);
    if (!set.write(volume, end, cues)) {
      ok = false;
      if (set.truncate) set.truncate(volume, end);
      cues.clear();
    }
  }

  // Its own Duration (and Info's CRC-32 over it). An Info of the first
  // volume without one grows into the room before it, when that room is
  // its SeekHead's and holds the SeekHead too.
  int64_t infoAt = first ? records.info.at : static_cast<int64_t>(records.headInfoAt);
  size_t grown = 0;
  const std::vector<uint8_t> info = OwnInfo(volume, &grown);
  const int64_t tracksAt = first ? records.tracks.at : static_cast<int64_t>(records.headTracksAt);
  const auto seekEntries = [&](int64_t infoPosition) {
    std::vector<std::pair<uint32_t, uint64_t>> entries;
    if (infoPosition >= 0 && !records.infoBytes.empty()) entries.emplace_back(kMkvInfoId, infoPosition - segmentData);
    if (tracksAt >= 0) entries.emplace_back(kMkvTracksId, tracksAt - segmentData);
    if (!cues.empty()) entries.emplace_back(kMkvCuesId, end - segmentData);
    return entries;
  };
  // A SeekHead that points at them.
  const int64_t roomAt = first ? records.seekRoom.at : static_cast<int64_t>(records.headSeekRoomAt);
  size_t room = first ? static_cast<size_t>(records.seekRoom.bytes) : kMkvSeekRoomBytes;
  const bool seekRoomUsable = roomAt >= 0 && room <= kMaxSeekRoom && roomAt + static_cast<int64_t>(room) <= end;
  std::vector<uint8_t> seekHead;
  bool moved = false;
  if (seekRoomUsable && grown != 0 && grown < room) {
    seekHead = SeekHeadIn(seekEntries(infoAt - static_cast<int64_t>(grown)), room - grown);
    moved = !seekHead.empty();
    if (moved) infoAt -= static_cast<int64_t>(grown);
  }
  if (seekRoomUsable && !moved) seekHead = SeekHeadIn(seekEntries(infoAt), room);
  if (!seekHead.empty()) ok = put(roomAt, seekHead) && ok;
  if (!info.empty() && (grown == 0 || moved)) ok = put(infoAt, info) && ok;

  // The whole stream's DURATION tags become Voids in the first volume, as
  // they are in the heads.
  if (first) {
    for (const auto &[at, tags] : records.durationTags) ok = put(at, tags) && ok;
  }

  // The Cluster its head continues gets its size.
  for (const auto &[at, clusterEnd] : records.continuations) {
    if (first || at != start) continue;
    const int64_t dataEnd = start + dataBytes;
    const int64_t stop = clusterEnd < 0 || clusterEnd > dataEnd ? dataEnd : clusterEnd;
    std::vector<uint8_t> clusterSize(8);
    const uint64_t body = kMkvSlotBytes - 12 + static_cast<uint64_t>(stop - at);
    if (WriteEbmlSize(clusterSize.data(), body, 8)) {
      ok = put(static_cast<int64_t>(set.headBytes - kMkvSlotBytes + 4), clusterSize) && ok;
    }
  }

  // Its Segment size, unless a Cluster in the set has none.
  if (!records.unsizedClusters.empty()) return ok;
  const size_t sizeBytes = first ? records.segmentSizeBytes : 8;
  std::vector<uint8_t> size(sizeBytes);
  const int64_t sizeAt = first ? records.segmentSizeAt : static_cast<int64_t>(records.headSegmentSizeAt);
  if (WriteEbmlSize(size.data(), static_cast<uint64_t>(end + static_cast<int64_t>(cues.size()) - segmentData),
                    sizeBytes)) {
    ok = put(sizeAt, size) && ok;
  }
  return ok;
}
