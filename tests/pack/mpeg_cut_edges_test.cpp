// The edges of a cut: built program stream pieces that begin at a cut, each
// stream's first packet beginning inside an access unit (or not), planned
// and applied. Every case checks the same promises: the bytes behind the cut
// keep their count, each stream's payload is the tail's then what stays (as
// before, nothing lost or doubled), what stays begins at the access unit
// start, the stamped packet keeps its stamp, the tail carries none.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "media/audio_frame.h"
#include "pack/mpeg_cut_edges.h"
#include "media/mpeg_units.h"
#include "ps_builder.h"

namespace {

// Three MPEG-1 layer II frames of 576 bytes (48 kHz, 192 kbit/s).
Bytes Mp2Frames(int count = 3) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    Bytes frame(576, 0x55);
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xA4, frame[3] = 0x00;
    Append(b, frame);
  }
  return b;
}

// Three AC-3 frames of 768 bytes (48 kHz, 192 kbit/s).
Bytes Ac3Frames() {
  Bytes b;
  for (int i = 0; i < 3; ++i) {
    Bytes frame(768, 0x55);
    frame[0] = 0x0B, frame[1] = 0x77, frame[2] = 0, frame[3] = 0, frame[4] = 0x14, frame[5] = 0x40;
    Append(b, frame);
  }
  return b;
}

// The end of one MPEG-2 picture's slice, then a sequence header, a GOP and
// an I-picture.
Bytes VideoWithSequenceAt(size_t lead) {
  Bytes b = {0, 0, 1, 0x01};
  b.resize(lead, 0x37);
  Append(b, {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18});
  Append(b, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
  Append(b, {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
  Append(b, {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
  b.resize(b.size() + 300, 0x29);
  return b;
}

Bytes Tail(const Bytes &bytes, size_t from) { return Bytes(bytes.begin() + static_cast<long>(from), bytes.end()); }

// A packet of `id` carrying `payload` behind a header of the given form
// (a PTS when `pts` is not -1); private stream 1 gets the sub-stream
// header (id, one frame, pointer 1) in front.
Bytes Packet(uint8_t id, bool mpeg2, int64_t pts, const Bytes &payload, uint8_t subId = 0) {
  Bytes body = payload;
  if (id == kPrivateStream1Id) body.insert(body.begin(), {subId, 1, 0, 1});
  Bytes b = mpeg2 ? Mpeg2Packet(id, pts < 0 ? 0 : 2, pts, 0, 0) : Mpeg1Packet(id, pts < 0 ? 0 : 2, pts, 0, 0);
  Append(b, body);
  const size_t length = b.size() - 6;
  b[4] = static_cast<uint8_t>(length >> 8), b[5] = static_cast<uint8_t>(length);
  return b;
}

struct StreamKey {
  uint8_t id;
  uint8_t sub;
  bool operator<(const StreamKey &o) const { return id != o.id ? id < o.id : sub < o.sub; }
};

// Each stream's payload in a piece of stream, in order; padding left out.
// `stamps` gets every stamped packet's PTS with the first payload bytes
// behind it; `stamped` counts stamped packets.
struct Walked {
  std::map<StreamKey, Bytes> payload;
  std::map<int64_t, Bytes> stampStarts;
  std::vector<Bytes> subHeaders;  // private stream 1, in order
  int stamped = 0;
  bool ok = true;
};

Walked Walk(const Bytes &bytes) {
  Walked w;
  const uint8_t *d = bytes.data();
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (!IsStartCodeAt(d, bytes.size(), pos)) {
      const size_t next = FindPackStart(d, bytes.size(), pos);
      if (next == kNoUnit) break;
      pos = next;
    }
    if (d[pos + 3] == kPackId) {
      pos += PackHeaderLength(d, bytes.size(), pos);
      continue;
    }
    const size_t length = UnitLength(d, bytes.size(), pos);
    if (length == 0 || length > bytes.size() - pos) {
      w.ok = false;
      break;
    }
    const uint8_t id = d[pos + 3];
    if (id != kPaddingId && id != kSystemHeaderId) {
      size_t payload = PacketPayloadStart(d, bytes.size(), pos);
      uint8_t sub = 0;
      if (id == kPrivateStream1Id) {
        sub = d[payload];
        w.subHeaders.emplace_back(d + payload, d + payload + 4);
        payload += 4;
      }
      Bytes &to = w.payload[{id, sub}];
      to.insert(to.end(), d + payload, d + pos + length);
      const PacketStamps stamps = ReadPacketStamps(d, bytes.size(), pos);
      if (stamps.kind != kNoStamps) {
        ++w.stamped;
        w.stampStarts[stamps.pts] = Bytes(d + payload, d + std::min(payload + 4, pos + length));
      }
    }
    pos += length;
  }
  return w;
}

struct EdgeCase {
  const char *name;
  Bytes piece;                      // the bytes behind the cut
  std::vector<EdgeStream> streams;  // the streams to keep whole
  std::map<StreamKey, Bytes> starts;  // each stream's first bytes behind the cut, after
  size_t movedPackets;
};

EdgeStream Audio(uint8_t id) { return {id}; }
EdgeStream Ac3(uint8_t sub) { return {kPrivateStream1Id, sub, VideoCodec::kUnknown, AudioCodec::kAc3}; }
EdgeStream MpegVideo() { return {0xE0, 0, VideoCodec::kMpegVideo}; }

const Bytes kMp2Sync = {0xFF, 0xFD, 0xA4, 0x00};
const Bytes kAc3Sync = {0x0B, 0x77, 0x00, 0x00};
const Bytes kSequence = {0x00, 0x00, 0x01, 0xB3};

std::vector<EdgeCase> Cases() {
  std::vector<EdgeCase> cases;
  const Bytes frames = Mp2Frames();
  {
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xC0, true, 0x2000, Tail(frames, 576 - 200)));
    cases.push_back({"MPEG-2 packet, 200 bytes of the previous frame", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xC0, true, 0x2000, Tail(frames, 576 - 3)));
    cases.push_back({"MPEG-2 packet, 3 bytes: header stuffing", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    // A sync word inside the previous frame's end announces a frame that
    // would reach past the real start: it must not hide it.
    Bytes lead = Tail(frames, 576 - 200);
    lead[10] = 0xFF, lead[11] = 0xFB, lead[12] = 0x90, lead[13] = 0x00;
    EXPECT_GT(AudioFrameLength(AudioCodec::kMpegAudio, lead.data() + 10, lead.size() - 10), 190u);
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xC0, true, 0x2000, lead));
    cases.push_back({"a sync word inside the previous frame", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    // One announcing a frame longer than the whole payload in sight (384
    // kbit/s at 32 kHz: 1728 bytes) does not stop the search either.
    Bytes lead(frames.begin() + 576 - 200, frames.begin() + 576);
    lead[10] = 0xFF, lead[11] = 0xFD, lead[12] = 0xE8, lead[13] = 0x00;
    Bytes payload = lead;
    payload.insert(payload.end(), frames.begin(), frames.begin() + 800);
    EXPECT_GT(AudioFrameLength(AudioCodec::kMpegAudio, payload.data() + 10, payload.size() - 10), payload.size());
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xC0, true, 0x2000, payload));
    cases.push_back({"a sync word announcing a frame longer than what is in sight", p, {Audio(0xC0)},
                     {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    Bytes p = Mpeg1PackHeader(0x1000);
    Append(p, Packet(0xC0, false, 0x2000, Tail(frames, 576 - 300)));
    cases.push_back({"MPEG-1 packet, 300 bytes", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    Bytes p = Mpeg1PackHeader(0x1000);
    Append(p, Packet(0xC0, false, 0x2000, Tail(frames, 576 - 2)));
    cases.push_back({"MPEG-1 packet, 2 bytes: stuffing", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(kPrivateStream1Id, true, 0x2000, Tail(Ac3Frames(), 768 - 100), 0x80));
    cases.push_back({"AC-3 in private stream 1, 100 bytes", p, {Ac3(0x80)}, {{{kPrivateStream1Id, 0x80}, kAc3Sync}}, 1});
  }
  {
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xE0, true, 0x3000, VideoWithSequenceAt(150)));
    // The audio plays within a frame of the picture: only the edge moves.
    Append(p, Packet(0xC0, true, 0x2C00, frames));
    cases.push_back({"MPEG-2 video: the last slice of the previous picture", p, {MpegVideo(), Audio(0xC0)},
                     {{{0xE0, 0}, kSequence}, {{0xC0, 0}, kMp2Sync}}, 1});
  }
  {
    // The first audio packet holds the middle of a frame only: all of it
    // moves; the second packet is split.
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xC0, true, -1, Bytes(frames.begin() + 50, frames.begin() + 350)));
    Append(p, Mpeg2PackHeader(0x1100));
    Append(p, Packet(0xC0, true, 0x2000, Tail(frames, 350)));
    cases.push_back({"a packet without a frame start moves whole", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 2});
  }
  {
    Bytes p = Mpeg2PackHeader(0x1000);
    Append(p, Packet(0xC0, true, 0x2000, frames));
    cases.push_back({"a frame at the first payload byte: nothing moves", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 0});
  }
  {
    // Zero fill behind a pack's packets, as VCD multiplexers write it.
    Bytes p = Mpeg1PackHeader(0x1000);
    Append(p, Packet(0xE0, false, -1, Bytes(100, 0x37)));
    p.insert(p.end(), 20, 0x00);
    Append(p, Mpeg1PackHeader(0x1100));
    Append(p, Packet(0xC0, false, 0x2000, Tail(frames, 576 - 40)));
    cases.push_back({"zero fill between packs is stepped over", p, {Audio(0xC0)}, {{{0xC0, 0}, kMp2Sync}}, 1});
  }
  return cases;
}

TEST(CutEdges, EveryStreamBeginsAtItsAccessUnitAndNothingIsLostOrDoubled) {
  for (const EdgeCase &c : Cases()) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.piece;
    const CutEdgePlan plan = PlanCutEdges(bytes.data(), bytes.size(), 0, c.streams);
    EXPECT_TRUE(plan.unresolved.empty());
    EXPECT_EQ(c.movedPackets, plan.moves.size());
    std::vector<uint8_t> tail;
    ApplyCutEdges(bytes.data(), bytes.size(), plan, &tail);
    EXPECT_EQ(plan.tailBytes, tail.size());
    ASSERT_EQ(c.piece.size(), bytes.size());

    const Walked before = Walk(c.piece);
    const Walked after = Walk(bytes);
    const Walked moved = Walk(tail);
    ASSERT_TRUE(after.ok && moved.ok);
    EXPECT_EQ(0, moved.stamped);
    for (const auto &[key, payload] : before.payload) {
      Bytes joined = moved.payload.count(key) != 0 ? moved.payload.at(key) : Bytes{};
      Append(joined, after.payload.at(key));
      EXPECT_EQ(payload, joined) << "stream " << int(key.id);
      if (c.starts.count(key) == 0) continue;  // a stream not kept whole
      EXPECT_EQ(c.starts.at(key), Bytes(after.payload.at(key).begin(), after.payload.at(key).begin() + 4));
    }
    // A stamped packet that opened the pack still opens it (the padding for
    // its moved bytes follows it): readers look there for a volume's start.
    const size_t first = FirstUnitOfPack(c.piece.data(), c.piece.size(), 0);
    if (ReadPacketStamps(c.piece.data(), c.piece.size(), first).kind != kNoStamps) {
      EXPECT_EQ(c.piece[first + 3], bytes[first + 3]);
    }
    // A private stream packet's frame pointer: the first frame right behind
    // it where the packet now begins with one; no frame in the tail's.
    for (const Bytes &sub : moved.subHeaders) EXPECT_EQ((Bytes{sub[0], 0, 0, 0}), sub);
    for (const Bytes &sub : after.subHeaders) EXPECT_EQ((Bytes{sub[0], 1, 0, 1}), sub);
    // The stamps stay where they were, now on packets that begin with the
    // access unit they belong to.
    EXPECT_EQ(before.stamped, after.stamped);
    for (const auto &[pts, first] : after.stampStarts) {
      EXPECT_EQ(1u, before.stampStarts.count(pts));
      EXPECT_TRUE(first == kMp2Sync || first == kAc3Sync || first == kSequence) << pts;
    }
  }
}

// Behind a picture stamped at V, audio frames that end more than one frame
// (24 ms = 2160 ticks at 48 kHz) before V move into the tail too; the packet
// the audio now begins in is stamped with its new first frame.
TEST(CutEdges, AudioBeginsNoEarlierThanOneFrameBeforeThePicture) {
  constexpr int64_t kPicture = 0x40000;
  constexpr int64_t kFrame = 2160;
  struct Case {
    const char *name;
    bool pictureStamped;
    std::vector<std::pair<int64_t, int>> packets;  // PTS (-1 none) and frames of each audio packet
    size_t framesMoved;
    int64_t firstPts;  // of the packet the audio begins in afterwards
  };
  const Case cases[] = {
      {"four frames before the picture: three move", true, {{kPicture - 4 * kFrame, 6}}, 3, kPicture - kFrame},
      {"within one frame: nothing moves", true, {{kPicture - 1000, 3}}, 0, kPicture - 1000},
      {"a whole packet and part of the next, restamped", true,
       {{kPicture - 5 * kFrame, 2}, {kPicture - 3 * kFrame, 3}}, 4, kPicture - kFrame},
      {"an unstamped packet counts on from the one before", true,
       {{kPicture - 6 * kFrame, 2}, {-1, 2}, {kPicture - 2 * kFrame, 3}}, 5, kPicture - kFrame},
      {"a picture without a stamp: nothing moves", false, {{kPicture - 4 * kFrame, 6}}, 0, kPicture - 4 * kFrame},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Mpeg2PackHeader(0x1000);
    Append(bytes, Packet(0xE0, true, c.pictureStamped ? kPicture : -1, VideoWithSequenceAt(0)));
    Bytes audio;
    for (const auto &[pts, frames] : c.packets) {
      Append(bytes, Packet(0xC0, true, pts, Mp2Frames(frames)));
      Append(audio, Mp2Frames(frames));
    }
    // A later packet at the picture's time ends the look.
    Append(bytes, Packet(0xC0, true, kPicture + kFrame, Mp2Frames(1)));
    Append(audio, Mp2Frames(1));
    const size_t size = bytes.size();
    // Asked for frame edges only, nothing moves: every packet begins with a frame.
    EXPECT_TRUE(PlanCutEdges(bytes.data(), bytes.size(), 0, {MpegVideo(), Audio(0xC0)}, false).moves.empty());

    const CutEdgePlan plan = PlanCutEdges(bytes.data(), bytes.size(), 0, {MpegVideo(), Audio(0xC0)});
    EXPECT_TRUE(plan.unresolved.empty());
    EXPECT_FALSE(plan.wantsMore);
    std::vector<uint8_t> tail;
    ApplyCutEdges(bytes.data(), bytes.size(), plan, &tail);
    ASSERT_EQ(size, bytes.size());
    const Walked after = Walk(bytes);
    const Walked moved = Walk(tail);
    ASSERT_TRUE(after.ok && moved.ok);
    const Bytes none;
    const Bytes &tailAudio = moved.payload.count({0xC0, 0}) != 0 ? moved.payload.at({0xC0, 0}) : none;
    EXPECT_EQ(c.framesMoved * 576, tailAudio.size());
    Bytes joined = tailAudio;
    Append(joined, after.payload.at({0xC0, 0}));
    EXPECT_EQ(audio, joined);
    ASSERT_EQ(1u, after.stampStarts.count(c.firstPts));
    EXPECT_EQ(kMp2Sync, after.stampStarts.at(c.firstPts));
  }
}

// The audio up to the picture beyond the bytes in sight: planned as far as
// they go, and more bytes are wanted.
TEST(CutEdges, AudioShortOfThePictureWantsMore) {
  Bytes bytes = Mpeg2PackHeader(0x1000);
  Append(bytes, Packet(0xE0, true, 0x40000, VideoWithSequenceAt(0)));
  Append(bytes, Packet(0xC0, true, 0x40000 - 10 * 2160, Mp2Frames(3)));
  const CutEdgePlan plan = PlanCutEdges(bytes.data(), bytes.size(), 0, {MpegVideo(), Audio(0xC0)});
  EXPECT_TRUE(plan.wantsMore);
  EXPECT_TRUE(plan.unresolved.empty());
  ASSERT_EQ(1u, plan.moves.size());
  EXPECT_EQ(2u * 576, plan.moves[0].moved);
}

// Where the start cannot be told, nothing is rewritten: a stream whose
// packets are not behind the cut yet, or whose frame header is confirmed
// only further on, wants more bytes; one whose stamped packet shows no
// frame the scanners know keeps the plain cut.
TEST(CutEdges, AStreamNotInSightIsLeftAlone) {
  struct Case {
    const char *name;
    Bytes payload;
    bool present;
    bool stamped;
    bool wantsMore;
  };
  const Bytes frames = Mp2Frames();
  Bytes headerAtEnd(100, 0x55);
  headerAtEnd.insert(headerAtEnd.end(), frames.begin(), frames.begin() + 200);
  const Case cases[] = {
      {"no packet of the stream behind the cut", {}, false, false, true},
      {"an unstamped packet inside a frame", Bytes(frames.begin() + 10, frames.begin() + 300), true, false, true},
      {"a frame header confirmed only by the next packet", headerAtEnd, true, true, true},
      {"a stamped packet without a frame the scanner knows", Bytes(900, 0x55), true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Mpeg2PackHeader(0x1000);
    Append(bytes, Packet(0xE0, true, -1, Bytes(400, 0x37)));
    if (c.present) Append(bytes, Packet(0xC0, true, c.stamped ? 0x2000 : -1, c.payload));
    const Bytes original = bytes;
    const CutEdgePlan plan = PlanCutEdges(bytes.data(), bytes.size(), 0, {Audio(0xC0)});
    ASSERT_EQ(1u, plan.unresolved.size());
    EXPECT_EQ(0xC0, plan.unresolved[0].id);
    EXPECT_EQ(c.wantsMore, plan.wantsMore);
    EXPECT_TRUE(plan.moves.empty());
    std::vector<uint8_t> tail;
    ApplyCutEdges(bytes.data(), bytes.size(), plan, &tail);
    EXPECT_TRUE(tail.empty());
    EXPECT_EQ(original, bytes);
  }
}

}  // namespace
