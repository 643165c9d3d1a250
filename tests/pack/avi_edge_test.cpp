// AVI volume rebuild on hand-made OpenDML files delivered the way a
// multiplexer writes them: one volume, two volumes cut inside the first RIFF
// form and at a continuation form, the frame counts and start times carried
// from one volume to the next, standard indexes left empty, a structure the
// rebuild refuses, and the trace of the walk and the rebuild.
//
// Every volume is checked byte for byte against the input with the changes
// the rebuild is meant to make applied to it, so no other byte may move.
// These tests pin the choices the rebuild makes beyond plain index
// bookkeeping:
// - a volume opens with a video key frame; the cut falls right before the
//   data chunk that triggers it, or before the RIFF and LIST headers that
//   open that chunk;
// - the cut leaves room behind the data for the volume's own indexes: a
//   volume whose data and indexes fill the boundary exactly gets them all;
// - the indexes' key-frame flags are the multiplexer's, the cut follows the
//   codec's key frames;
// - stream lengths, start times, dwGrandFrames and dwTotalFrames count the
//   data chunks each volume holds, whether or not an index lists them;
// - dwGrandFrames and dwTotalFrames count the first video stream only (the
//   frames of the volume, and of its first RIFF form holding any);
// - a "movi" list ends where the next "movi" list or RIFF form begins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "util/byte_codec.h"
#include "tests/pack/avi_replay.h"
#include "tests/riff/riff_builder.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/test_platform.h"

namespace {

// The trace goes to a file of this process, switched on before any pack
// manager reads the switch.
std::string TracePath() {
  const int pid = TestProcessId();
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tavtest-avi-edge-" + std::to_string(pid) + ".log")).string();
  return path;
}

const bool traceSwitchedOn = [] {
  std::remove(TracePath().c_str());
  SetTestEnvironment("TAVWRITE_TRACE", TracePath().c_str());
  std::atexit([] { std::remove(TracePath().c_str()); });
  return true;
}();

std::vector<std::string> TraceLinesFrom(uint64_t offset) {
  std::string all = ReadWholeFile(TracePath());
  std::vector<std::string> lines;
  size_t at = std::min<size_t>(offset, all.size());
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string WalkLine(const char *label, int64_t position, int64_t value) {
  char line[160];
  snprintf(line, sizeof(line), "50000-7-[0x%08llX] - %s %lld", static_cast<unsigned long long>(position), label,
           static_cast<long long>(value));
  return line;
}

// The text after the prefix, whose position is the one last worked at.
std::string Text(const std::string &line) {
  size_t at = line.find("] - ");
  return at == std::string::npos ? line : line.substr(at + 4);
}

constexpr int64_t kBoundary = 0xB00000;
constexpr uint32_t kHeaderArea = 2048;  // the movi list's header ends it
constexpr uint32_t kSuperSlots = 32;
constexpr uint32_t kAudioChunk = 6400;  // 0.4 s of 8000 Hz 16-bit mono
constexpr uint32_t kFlagsIn = 0x130;    // has index, must use index, interleaved

// What a fixture holds. Time runs in slots of 0.4 s: an audio chunk, then
// ten video frames at 25 frames per second.
struct Layout {
  uint32_t slots;
  uint32_t audioSlots;   // the audio ends after these
  uint32_t videoSize;    // data bytes of a frame
  uint32_t keyInterval;  // every this many frames a key frame
  uint32_t indexSlots;   // an ix00 and an ix01 after every this many slots
  uint32_t spareSlots;   // empty slots in every standard index
  int32_t avixBeforeSlot;  // a continuation form opens there (-1 none)
  bool avixWithMovi;
  bool idx1;               // an old index at the end of the first form
  int32_t landFrame;       // this frame starts at kBoundary (-1 none) ...
  bool landOnAvix;         // ... or the continuation form does
  int32_t growFrame;       // the frame that grows to get it there
  uint32_t lastAudioSize;  // data bytes of the last audio chunk
  // The multiplexer's indexes mark every this many frames a key frame
  // (0: the frames the codec makes key frames).
  uint32_t listedKeyInterval = 0;
};

struct DataChunk {
  int64_t pos;
  uint32_t size;
  int stream;
  bool key;     // the codec's: an intra VOP
  bool listed;  // the multiplexer's indexes call it a key frame
};

struct IndexChunk {
  int64_t pos;
  int stream;
  uint32_t slots;
};

struct Fixture {
  RiffBuilder b;
  std::vector<DataChunk> data;
  std::vector<IndexChunk> indexes;
  std::vector<int64_t> riffs;
  std::vector<int64_t> movis;
  int64_t avih = 0;
  int64_t dmlh = 0;
  int64_t strh[2] = {};
  int64_t indx[2] = {};
  int64_t idx1 = -1;
  int64_t landing = -1;
  const std::vector<unsigned char> &Bytes() const { return b.bytes; }
};

const char *DataId(int stream) { return stream == 0 ? "00dc" : "01wb"; }

void Build(const Layout &l, uint32_t grow, Fixture &f) {
  RiffBuilder &b = f.b;
  auto patch = [&](int64_t at, uint32_t value) { PutLE32(b.Begin() + at, value); };
  auto close = [&](int64_t at) { patch(at + 4, static_cast<uint32_t>(b.Size() - at - 8)); };

  f.riffs.push_back(0);
  b.Chunk("RIFF", 0).Id("AVI ");
  int64_t hdrl = static_cast<int64_t>(b.Size());
  b.Chunk("LIST", 0).Id("hdrl");
  f.avih = static_cast<int64_t>(b.Size());
  b.Chunk("avih", 56).U32(40000).U32(0).U32(0).U32(kFlagsIn).U32(0).U32(0).U32(2).U32(0).U32(320).U32(240).Zeros(16);
  for (int s = 0; s < 2; ++s) {
    int64_t strl = static_cast<int64_t>(b.Size());
    b.Chunk("LIST", 0).Id("strl");
    f.strh[s] = static_cast<int64_t>(b.Size());
    b.Chunk("strh", 56).Id(s == 0 ? "vids" : "auds").U32(s == 0 ? FourccOf("FMP4") : 0).U32(0).U16(0).U16(0).U32(0);
    b.U32(1).U32(s == 0 ? 25 : 8000).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(s == 0 ? 0 : 2).Zeros(8);
    if (s == 0) {
      b.Chunk("strf", 40).U32(40).U32(320).U32(240).U16(1).U16(24).Id("FMP4").U32(320 * 240 * 3).Zeros(16);
    } else {
      b.Chunk("strf", 18).U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16).U16(0);
    }
    f.indx[s] = static_cast<int64_t>(b.Size());
    b.Chunk("indx", 24 + 16 * kSuperSlots).IndexHeader(4, 0, 0, 0, DataId(s), 0).Zeros(16 * kSuperSlots);
    close(strl);
  }
  int64_t odml = static_cast<int64_t>(b.Size());
  b.Chunk("LIST", 0).Id("odml");
  f.dmlh = static_cast<int64_t>(b.Size());
  b.Chunk("dmlh", 248).Zeros(248);
  close(odml);
  close(hdrl);
  b.Plain("JUNK", static_cast<uint32_t>(kHeaderArea - 12 - b.Size() - 8), 0);
  int64_t riff = 0;
  int64_t movi = static_cast<int64_t>(b.Size());
  f.movis.push_back(movi);
  b.Chunk("LIST", 0).Id("movi");

  const int64_t base = movi;  // index entries count from the first movi list
  std::vector<size_t> pending[2];
  std::vector<std::pair<int64_t, uint32_t>> supers[2];  // the multiplexer's own super index entries
  uint32_t firstFormFrames = 0;
  bool inFirstForm = true;
  auto oldIndex = [&] {
    if (!l.idx1) return;
    f.idx1 = static_cast<int64_t>(b.Size());
    b.Chunk("idx1", static_cast<uint32_t>(16 * f.data.size()));
    for (const DataChunk &c : f.data) {
      b.Id(DataId(c.stream)).U32(c.listed ? 0x10 : 0).U32(static_cast<uint32_t>(c.pos - (f.movis[0] + 8))).U32(c.size);
    }
  };
  auto addData = [&](int stream, uint32_t size, bool key, bool listed) {
    f.data.push_back({static_cast<int64_t>(b.Size()), size, stream, key, listed});
    pending[stream].push_back(f.data.size() - 1);
    b.Chunk(DataId(stream), size);
    if (stream == 0) {
      b.U8(0).U8(0).U8(1).U8(0xB6).U8(key ? 0x00 : 0x40);  // an MPEG-4 VOP: intra or predicted
      b.bytes.insert(b.bytes.end(), size - 5, 0xAB);
      if (inFirstForm) ++firstFormFrames;
    } else {
      b.bytes.insert(b.bytes.end(), size, 0x11);
    }
  };
  auto writeIndexes = [&] {
    for (int s = 0; s < 2; ++s) {
      if (pending[s].empty()) continue;
      const uint32_t n = static_cast<uint32_t>(pending[s].size());
      const uint32_t slots = n + l.spareSlots;
      int64_t at = static_cast<int64_t>(b.Size());
      f.indexes.push_back({at, s, slots});
      b.Chunk(s == 0 ? "ix00" : "ix01", 24 + 8 * slots).IndexHeader(2, 0, 1, n, DataId(s), static_cast<uint64_t>(base));
      uint32_t units = 0;
      for (size_t i : pending[s]) {
        const DataChunk &c = f.data[i];
        b.U32(static_cast<uint32_t>(c.pos + 8 - base)).U32(c.size | (c.listed ? 0 : 0x80000000u));
        units += s == 0 ? 1 : c.size / 2;
      }
      b.Zeros(8 * l.spareSlots);
      supers[s].push_back({at, units});
      pending[s].clear();
    }
  };

  for (uint32_t k = 0; k < l.slots; ++k) {
    if (static_cast<int32_t>(k) == l.avixBeforeSlot) {
      close(movi);
      oldIndex();
      close(riff);
      inFirstForm = false;
      riff = static_cast<int64_t>(b.Size());
      if (l.landOnAvix) f.landing = riff;
      f.riffs.push_back(riff);
      b.Chunk("RIFF", 0).Id("AVIX");
      if (l.avixWithMovi) {
        movi = static_cast<int64_t>(b.Size());
        f.movis.push_back(movi);
        b.Chunk("LIST", 0).Id("movi");
      } else {
        movi = -1;
      }
    }
    if (k < l.audioSlots) addData(1, k + 1 == l.audioSlots ? l.lastAudioSize : kAudioChunk, true, true);
    for (uint32_t j = 0; j < 10; ++j) {
      const int32_t frame = static_cast<int32_t>(10 * k + j);
      if (frame == l.landFrame) f.landing = static_cast<int64_t>(b.Size());
      const uint32_t listedInterval = l.listedKeyInterval != 0 ? l.listedKeyInterval : l.keyInterval;
      addData(0, l.videoSize + (frame == l.growFrame ? grow : 0), frame % l.keyInterval == 0,
              frame % listedInterval == 0);
    }
    if ((k + 1) % l.indexSlots == 0 || k + 1 == l.slots) writeIndexes();
  }
  if (movi >= 0) close(movi);
  if (l.avixBeforeSlot < 0) oldIndex();
  close(riff);

  uint32_t frames = 0;
  uint32_t samples = 0;
  for (const DataChunk &c : f.data) (c.stream == 0 ? frames : samples) += c.stream == 0 ? 1 : c.size / 2;
  patch(f.avih + 24, firstFormFrames);
  patch(f.strh[0] + 40, frames);
  patch(f.strh[1] + 40, samples);
  patch(f.dmlh + 8, frames);
  for (int s = 0; s < 2; ++s) {
    patch(f.indx[s] + 12, static_cast<uint32_t>(supers[s].size()));
    for (size_t i = 0; i < supers[s].size(); ++i) {
      unsigned char *e = b.Begin() + f.indx[s] + 32 + 16 * i;
      PutLE64(e, static_cast<uint64_t>(supers[s][i].first));
      PutLE32(e + 8, GetLE32(b.Begin() + supers[s][i].first + 4) + 8);
      PutLE32(e + 12, supers[s][i].second);
    }
  }
}

// What one volume must hold after the rebuild, from the input and the
// volume's logical range.
struct VolumeModel {
  std::vector<unsigned char> image;
  uint64_t counts[2] = {};
  uint64_t units[2] = {};
  uint32_t starts[2] = {};
  uint32_t totalFrames = 0;
  uint64_t indexed = 0;
  double smallestEnd = 0;
  bool oldIndex = false;        // an "idx1" behind the volume's own standard indexes
  size_t appended = 0;           // bytes of the volume's own indexes behind its data
  std::vector<int64_t> junked;  // standard indexes left empty, by physical offset
  std::vector<std::pair<uint64_t, uint32_t>> supers[2];  // (ix offset, duration)
};

void ModelVolume(const Fixture &f, int32_t v, int64_t start, int64_t end, double startSeconds[2], bool ownIndexes,
                 VolumeModel &m) {
  const std::vector<unsigned char> &in = f.Bytes();
  const int64_t gap = v > 0 ? kHeaderArea : 0;
  const int64_t physicalEnd = end - start + gap;
  auto physical = [&](int64_t p) { return p < kHeaderArea ? p : p - start + gap; };
  auto inVolume = [&](int64_t p) { return p < kHeaderArea || (p >= start && p < end); };
  m.image.clear();
  if (v > 0) m.image.assign(in.begin(), in.begin() + kHeaderArea);
  m.image.insert(m.image.end(), in.begin() + start, in.begin() + end);
  unsigned char *img = m.image.data();

  if (f.idx1 >= start && f.idx1 < end) memcpy(img + physical(f.idx1), "JUNK", 4);

  // RIFF forms end at the next form, movi lists also at the next movi list.
  std::vector<int64_t> riffs;
  std::vector<int64_t> movis;
  for (int64_t p : f.riffs) if (inVolume(p)) riffs.push_back(physical(p));
  for (int64_t p : f.movis) if (inVolume(p)) movis.push_back(physical(p));
  std::sort(riffs.begin(), riffs.end());
  std::sort(movis.begin(), movis.end());
  auto setSize = [&](int64_t at, int64_t stop) {
    PutLE32(img + at + 4, static_cast<uint32_t>(stop - at > 8 ? stop - at - 8 : stop - at));
  };
  for (size_t i = 0; i < movis.size(); ++i) {
    int64_t stop = i + 1 < movis.size() ? movis[i + 1] : physicalEnd;
    for (int64_t r : riffs) if (r > movis[i] && r < stop) stop = r;
    setSize(movis[i], stop);
  }
  m.totalFrames = 0;
  for (size_t i = 0; i < riffs.size(); ++i) {
    int64_t stop = i + 1 < riffs.size() ? riffs[i + 1] : physicalEnd;
    if (m.totalFrames == 0) {
      for (const DataChunk &c : f.data) {
        int64_t p = c.pos - start + gap;
        if (c.stream == 0 && c.pos >= start && c.pos < end && p >= riffs[i] && p < stop) ++m.totalFrames;
      }
    }
    setSize(riffs[i], stop);
  }

  // With room behind the data, the volume gets a standard index of its own
  // per RIFF form and stream there (forms in order, streams within them),
  // listed by the super indexes; the multiplexer's become filler.
  std::vector<unsigned char> tail;
  if (ownIndexes) {
    m.indexed = 0;
    for (int s = 0; s < 2; ++s) m.supers[s].clear();
    for (const IndexChunk &ix : f.indexes) {
      if (ix.pos < start || ix.pos >= end) continue;
      memcpy(img + physical(ix.pos), "JUNK", 4);
      m.junked.push_back(physical(ix.pos));
    }
    uint64_t bytes[2] = {};
    for (const DataChunk &c : f.data) {
      if (c.pos < start || c.pos >= end) continue;
      ++m.counts[c.stream];
      bytes[c.stream] += c.size;
      ++m.indexed;
    }
    for (int s = 0; s < 2; ++s) m.units[s] = s == 0 ? m.counts[s] : bytes[s] / 2;
    for (size_t r = 0; r < riffs.size(); ++r) {
      const int64_t formEnd = r + 1 < riffs.size() ? riffs[r + 1] : physicalEnd;
      for (int s = 0; s < 2; ++s) {
        std::vector<const DataChunk *> members;
        for (const DataChunk &c : f.data) {
          if (c.stream == s && inVolume(c.pos) && c.pos >= start && physical(c.pos) >= riffs[r] &&
              physical(c.pos) < formEnd) {
            members.push_back(&c);
          }
        }
        if (members.empty()) continue;
        const size_t at = tail.size();
        tail.resize(at + 32 + 8 * members.size());
        unsigned char *c = tail.data() + at;
        memcpy(c, s == 0 ? "ix00" : "ix01", 4);
        PutLE32(c + 4, static_cast<uint32_t>(24 + 8 * members.size()));
        PutLE16(c + 8, 2);
        c[11] = 1;
        PutLE32(c + 12, static_cast<uint32_t>(members.size()));
        memcpy(c + 16, DataId(s), 4);
        PutLE64(c + 20, static_cast<uint64_t>(riffs[r]));
        uint32_t units = 0;
        for (size_t i = 0; i < members.size(); ++i) {
          const DataChunk &d = *members[i];
          PutLE32(c + 32 + 8 * i, static_cast<uint32_t>(physical(d.pos) + 8 - riffs[r]));
          PutLE32(c + 36 + 8 * i, d.size | (d.listed ? 0 : 0x80000000u));
          units += s == 0 ? 1 : d.size / 2;
        }
        m.supers[s].push_back({static_cast<uint64_t>(physicalEnd) + at, units});
      }
    }
    for (int s = 0; s < 2; ++s) {
      unsigned char *super = img + f.indx[s];
      const size_t listed = m.supers[s].size();
      PutLE16(super + 8, 4);
      super[10] = 0;
      super[11] = 0;
      PutLE32(super + 12, static_cast<uint32_t>(listed));
      if (listed != 0) {
        memcpy(super + 16, DataId(s), 4);
      } else {
        PutLE32(super + 16, 0);
      }
      PutLE64(super + 20, 0);
      PutLE32(super + 28, 0);
      memset(super + 32, 0, 16 * kSuperSlots);
      for (size_t i = 0; i < listed; ++i) {
        const uint64_t at = m.supers[s][i].first - static_cast<uint64_t>(physicalEnd);
        PutLE64(super + 32 + 16 * i, m.supers[s][i].first);
        PutLE32(super + 40 + 16 * i, GetLE32(tail.data() + at + 4) + 8);
        PutLE32(super + 44 + 16 * i, m.supers[s][i].second);
      }
    }
    // A volume of one movi list also gets an "idx1" behind them, offsets
    // from the "movi" id, and the main header says it has one.
    if (movis.size() == 1) {
      std::vector<const DataChunk *> all;
      for (const DataChunk &c : f.data) {
        if (c.pos >= start && c.pos < end) all.push_back(&c);
      }
      std::sort(all.begin(), all.end(), [](const DataChunk *a, const DataChunk *b) { return a->pos < b->pos; });
      const size_t at = tail.size();
      tail.resize(at + 8 + 16 * all.size());
      unsigned char *c = tail.data() + at;
      memcpy(c, "idx1", 4);
      PutLE32(c + 4, static_cast<uint32_t>(16 * all.size()));
      for (size_t i = 0; i < all.size(); ++i) {
        unsigned char *e = c + 8 + 16 * i;
        memcpy(e, DataId(all[i]->stream), 4);
        PutLE32(e + 4, all[i]->listed ? 0x10u : 0u);
        PutLE32(e + 8, static_cast<uint32_t>(physical(all[i]->pos) - movis[0] - 8));
        PutLE32(e + 12, all[i]->size);
      }
      m.oldIndex = true;
    }
    setSize(riffs.back(), physicalEnd + static_cast<int64_t>(tail.size()));
  }

  // Standard indexes take the volume's chunks of their stream in order,
  // as many as their slots hold; one that gets none becomes filler.
  if (!ownIndexes) m.indexed = 0;
  for (int s = 0; s < 2 && !ownIndexes; ++s) {
    std::vector<const DataChunk *> chunks;
    m.counts[s] = 0;
    uint64_t bytes = 0;
    for (const DataChunk &c : f.data) {
      if (c.stream != s || c.pos < start || c.pos >= end) continue;
      chunks.push_back(&c);
      ++m.counts[s];
      bytes += c.size;
    }
    m.indexed += chunks.size();
    m.units[s] = s == 0 ? m.counts[s] : bytes / 2;
    size_t next = 0;
    m.supers[s].clear();
    for (const IndexChunk &ix : f.indexes) {
      if (ix.stream != s || ix.pos < start || ix.pos >= end) continue;
      unsigned char *c = img + physical(ix.pos);
      const size_t n = std::min<size_t>(ix.slots, chunks.size() - next);
      if (n == 0) {
        memcpy(c, "JUNK", 4);
        m.junked.push_back(physical(ix.pos));
        continue;
      }
      const uint64_t base = static_cast<uint64_t>(physical(chunks[next]->pos));
      PutLE16(c + 8, 2);
      c[10] = 0;
      c[11] = 1;
      PutLE32(c + 12, static_cast<uint32_t>(n));
      memcpy(c + 16, DataId(s), 4);
      PutLE64(c + 20, base);
      PutLE32(c + 28, 0);
      memset(c + 32, 0, 8 * ix.slots);
      uint32_t units = 0;
      for (size_t i = 0; i < n; ++i) {
        const DataChunk &d = *chunks[next + i];
        PutLE32(c + 32 + 8 * i, static_cast<uint32_t>(physical(d.pos) + 8 - base));
        PutLE32(c + 36 + 8 * i, d.size | (d.listed ? 0 : 0x80000000u));
        units += s == 0 ? 1 : d.size / 2;
      }
      next += n;
      m.supers[s].push_back({static_cast<uint64_t>(physical(ix.pos)), units});
    }
    unsigned char *super = img + f.indx[s];
    const size_t listed = std::min<size_t>(m.supers[s].size(), kSuperSlots - 1);
    PutLE16(super + 8, 4);
    super[10] = 0;
    super[11] = 0;
    PutLE32(super + 12, static_cast<uint32_t>(listed));
    if (listed != 0) {
      memcpy(super + 16, DataId(s), 4);
    } else {
      PutLE32(super + 16, 0);
    }
    PutLE64(super + 20, 0);
    PutLE32(super + 28, 0);
    memset(super + 32, 0, 16 * kSuperSlots);
    for (size_t i = 0; i < listed; ++i) {
      const uint64_t at = m.supers[s][i].first;
      PutLE64(super + 32 + 16 * i, at);
      PutLE32(super + 40 + 16 * i, GetLE32(img + at + 4) + 8);
      PutLE32(super + 44 + 16 * i, m.supers[s][i].second);
    }
  }

  // Stream headers: start where the stream stood, length of its chunks
  // here; the next volume starts each stream by as much as it ran past the
  // stream that ended first.
  const double rates[2] = {25, 8000};
  double durations[2] = {m.counts[0] / 25.0, m.units[1] / 8000.0};
  m.smallestEnd = 1e300;
  for (int s = 0; s < 2; ++s) {
    m.starts[s] = static_cast<uint32_t>(std::llround(startSeconds[s] * rates[s]));
    PutLE32(img + f.strh[s] + 36, m.starts[s]);
    PutLE32(img + f.strh[s] + 40, static_cast<uint32_t>(m.units[s]));
    if (m.counts[s] != 0) m.smallestEnd = std::min(m.smallestEnd, startSeconds[s] + durations[s]);
  }
  for (int s = 0; s < 2; ++s) {
    if (m.counts[s] != 0) startSeconds[s] = std::max(0.0, startSeconds[s] + durations[s] - m.smallestEnd);
  }
  PutLE32(img + f.dmlh + 8, static_cast<uint32_t>(m.counts[0]));
  PutLE32(img + f.avih + 20, (kFlagsIn & ~0x30u) | (m.oldIndex ? 0x10u : 0u));
  PutLE32(img + f.avih + 24, m.totalFrames);
  m.image.insert(m.image.end(), tail.begin(), tail.end());
  m.appended = tail.size();
}

// Builds the fixture; with a landing asked for, the growing frame takes up
// the bytes that bring it to where the first volume's data and the indexes
// it gets of its own fill the boundary exactly.
void MakeFixture(const Layout &l, Fixture &f) {
  Build(l, 0, f);
  if (f.landing < 0) return;
  VolumeModel first;
  double startSeconds[2] = {};
  ModelVolume(f, 0, 0, f.landing, startSeconds, true, first);
  const int64_t planned = kBoundary - static_cast<int64_t>(first.appended);
  const int64_t grow = planned - f.landing;
  ASSERT_GE(grow, 0);
  ASSERT_EQ(grow % 2, 0);
  f = Fixture();
  Build(l, static_cast<uint32_t>(grow), f);
  ASSERT_EQ(f.landing, planned);
}

// The numbers that matter, stated for each volume.
struct VolumeNumbers {
  uint32_t videoLength;
  uint32_t audioLength;
  uint32_t audioStart;
  uint32_t totalFrames;
  uint32_t superDurations[2];  // of the first entry of each super index, 0 when none
  size_t junkIndexes;
  const char *maximumDuration;
  bool ownIndexes = false;  // room behind the data for indexes of the volume's own
};

struct RebuildCase {
  const char *name;
  Layout layout;
  int64_t boundary;
  bool zeroIndexes;
  uint32_t largestPiece;
  int64_t splitTrace;  // where "New Split Point" shows, from the planned landing; -1 none
  std::vector<VolumeNumbers> volumes;
};

std::vector<unsigned char> ReadVolume(const std::string &name) {
  std::string text = ReadWholeFile(name);
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Finds `texts` in `lines` in this order; answers the first missing one.
std::string FindInOrder(const std::vector<std::string> &lines, const std::vector<std::string> &texts) {
  size_t at = 0;
  for (const std::string &t : texts) {
    while (at < lines.size() && Text(lines[at]) != t) ++at;
    if (at == lines.size()) return t;
    ++at;
  }
  return "";
}

void RunRebuildCase(const RebuildCase &c) {
  SCOPED_TRACE(c.name);
  ASSERT_TRUE(traceSwitchedOn);
  Fixture f;
  MakeFixture(c.layout, f);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<unsigned char> &in = f.Bytes();
  ASSERT_EQ(f.movis[0] + 12, kHeaderArea);

  TempDir dir;
  const uint64_t traceStart = static_cast<uint64_t>(std::max<long long>(0, FileSize(TracePath())));
  CPackManager manager;
  AviReplayOptions options;
  options.boundary = c.boundary;
  options.zeroIndexes = c.zeroIndexes;
  options.largestPiece = c.largestPiece;
  AviReplayResult result = ReplayAvi(manager, in.data(), in.size(), dir.File("out.avi"), options, true);
  std::vector<int64_t> starts;
  for (int32_t v = 0; v < manager.VolumeCount(); ++v) starts.push_back(manager.GetVolumeStart(v));
  starts[0] = 0;
  EXPECT_TRUE(manager.Close());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.finalized);
  EXPECT_EQ(result.state & 0x0F00, 0x0800u);
  EXPECT_EQ(result.headerSize, kHeaderArea);
  ASSERT_EQ(result.volumes.size(), c.volumes.size());
  if (starts.size() > 1) {
    ASSERT_EQ(starts[1], f.landing) << "the second volume opens with the planned chunk or form";
  }

  std::vector<std::string> lines = TraceLinesFrom(traceStart);
  std::vector<std::string> rebuildTexts;
  double startSeconds[2] = {};
  for (size_t v = 0; v < c.volumes.size(); ++v) {
    SCOPED_TRACE("volume " + std::to_string(v));
    const VolumeNumbers &want = c.volumes[v];
    const int64_t start = starts[v];
    const int64_t end = v + 1 < starts.size() ? starts[v + 1] : static_cast<int64_t>(in.size());
    VolumeModel m;
    ModelVolume(f, static_cast<int32_t>(v), start, end, startSeconds, want.ownIndexes, m);
    std::vector<unsigned char> file = ReadVolume(result.volumes[v]);
    ASSERT_EQ(file.size(), m.image.size());
    if (v == 0 && c.volumes.size() == 1) {
      EXPECT_EQ(file.size() - m.appended, in.size()) << "one volume: no header area added";
    }
    if (v == 0 && c.volumes.size() > 1) {
      EXPECT_EQ(file.size(), static_cast<size_t>(kBoundary)) << "data and its own indexes fill the boundary";
    }
    for (size_t i = 0; i < file.size(); ++i) {
      if (file[i] != m.image[i]) {
        ADD_FAILURE() << "first differing byte at " << i << ": " << int(file[i]) << " against " << int(m.image[i]);
        break;
      }
    }

    // The numbers that matter, read straight from the file.
    const unsigned char *d = file.data();
    EXPECT_EQ(GetLE32(d + f.strh[0] + 40), want.videoLength);
    EXPECT_EQ(GetLE32(d + f.strh[1] + 40), want.audioLength);
    EXPECT_EQ(GetLE32(d + f.strh[0] + 36), 0u);
    EXPECT_EQ(GetLE32(d + f.strh[1] + 36), want.audioStart);
    EXPECT_EQ(GetLE32(d + f.dmlh + 8), want.videoLength) << "dwGrandFrames: the volume's video frames";
    EXPECT_EQ(GetLE32(d + f.avih + 24), want.totalFrames);
    EXPECT_EQ(GetLE32(d + f.avih + 20) & 0x30u, m.oldIndex ? 0x10u : 0u);
    for (int s = 0; s < 2; ++s) {
      const uint32_t listed = GetLE32(d + f.indx[s] + 12);
      EXPECT_EQ(listed != 0 ? GetLE32(d + f.indx[s] + 44) : 0u, want.superDurations[s]) << "stream " << s;
      for (uint32_t i = 0; i < listed; ++i) {
        const uint64_t at = GetLE64(d + f.indx[s] + 32 + 16 * i);
        ASSERT_LT(at + 8, file.size());
        EXPECT_EQ(memcmp(d + at, s == 0 ? "ix00" : "ix01", 4), 0) << "super index entry " << i;
      }
    }
    EXPECT_EQ(m.junked.size(), want.junkIndexes);
    for (int64_t at : m.junked) {
      EXPECT_EQ(memcmp(d + at, "JUNK", 4), 0);
      EXPECT_EQ(GetLE32(d + at + 4), GetLE32(in.data() + (at - (v > 0 ? kHeaderArea : 0) + start) + 4));
    }
    EXPECT_EQ(FindChunks(d, file.size(), kCodeIdx1).size(), m.oldIndex ? 1u : 0u) << "the input's idx1 remains";
    for (uint64_t at : FindChunks(d, file.size(), kCodeRiff)) EXPECT_LE(at + 8 + GetLE32(d + at + 4), file.size());
    if (v > 0 && f.riffs.size() == 1) {
      const uint32_t length = static_cast<uint32_t>(end - start);
      EXPECT_EQ(GetLE32(d + 4), length + kHeaderArea - 8 + m.appended) << "RIFF: logical length + H - 8 + indexes";
      EXPECT_EQ(GetLE32(d + kHeaderArea - 12 + 4), length + 4) << "movi at H - 12: logical length + 4";
    }

    char duration[96];
    snprintf(duration, sizeof(duration), "CPackManager: Maximum Presented Data Duration (seconds) %.6f", m.smallestEnd);
    EXPECT_EQ(std::string(duration).substr(56), want.maximumDuration);
    for (const std::string &t : {"CPackManager: Processing New Volume " + std::to_string(v),
                                 "CPackManager: Volume Start " + std::to_string(start),
                                 "CPackManager: Volume End " + std::to_string(end),
                                 "CPackManager: Total Chunks In Volume " + std::to_string(m.indexed),
                                 std::string("CPackManager: Processing New Stream 0"),
                                 std::string("CPackManager: Processing New Stream 1"), std::string(duration)}) {
      rebuildTexts.push_back(t);
    }
  }
  const std::string missing = FindInOrder(lines, rebuildTexts);
  if (!missing.empty()) {
    std::string seen;
    for (const std::string &line : lines) {
      if (line.find("Volume") != std::string::npos || line.find("Stream 0") != std::string::npos) seen += line + "\n";
    }
    ADD_FAILURE() << "missing or out of order: " << missing << "\nthe rebuild traced:\n" << seen;
  }

  // The walk's lines, with the chunk's position in the prefix.
  auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  for (int64_t p : f.riffs) EXPECT_TRUE(has(WalkLine("CPackManager: RIFF,AVI Chunk Found", p, p))) << p;
  for (int64_t p : f.movis) EXPECT_TRUE(has(WalkLine("CPackManager: LIST,MOVI Chunk Found", p, p))) << p;
  EXPECT_TRUE(has(WalkLine("CPackManager: Avi Header Found, Locking Stream!", f.avih, f.avih)));
  for (int64_t p : f.indx) EXPECT_TRUE(has(WalkLine("CPackManager: Super Index Found", p, p))) << p;
  int64_t total = 0;
  for (const IndexChunk &ix : f.indexes) {
    const int64_t entries = GetLE32(in.data() + ix.pos + 12);
    total += entries;
    const std::vector<std::string> block = {WalkLine("CPackManager: Stream Index", ix.pos, ix.pos),
                                            WalkLine("CPackManager: Stream Number", ix.pos, ix.stream),
                                            WalkLine("CPackManager: New Index Entries", ix.pos, entries),
                                            WalkLine("CPackManager: Total Index Entries", ix.pos, total)};
    auto at = std::search(lines.begin(), lines.end(), block.begin(), block.end());
    EXPECT_NE(at, lines.end()) << "index at " << ix.pos;
  }
  size_t splits = 0;
  for (const std::string &line : lines) splits += Text(line).rfind("CPackManager: New Split Point", 0) == 0;
  EXPECT_EQ(splits, c.splitTrace >= 0 ? 1u : 0u);
  if (c.splitTrace >= 0) {
    const int64_t at = f.landing + c.splitTrace;
    EXPECT_TRUE(has(WalkLine("CPackManager: New Split Point", at, at)));
  }
}

// 25 slots of 0.4 s make 250 frames and 10.0 s in the first volume.
constexpr Layout kTwoVolumes = {30, 26, 42000, 25, 25, 2, -1, true, true, 250, false, 249, kAudioChunk};

TEST(AviRebuildEdges, VolumesAreRebuiltByteForByte) {
  const RebuildCase cases[] = {
      // Frames 0 to 49 in the first form, 50 to 99 in the continuation
      // form. With room behind the data the volume gets a standard index
      // per form and stream there (50 frames, 16000 samples in the first);
      // the multiplexer's four become filler.
      {"one volume with a continuation form",
       {10, 10, 1000, 25, 5, 2, 5, true, true, -1, false, -1, kAudioChunk},
       0xFDFFFFFF, false, 3000, -1,
       {{100, 32000, 0, 50, {50, 16000}, 4, "4.000000", true}}},
      // The cut before frame 250, a key frame, placed so that the first
      // volume's data and its own indexes fill the boundary: the split
      // point leaves their room. Audio ran 0.4 s past the video's 10.0 s,
      // so it starts the second volume at 0.4 s (3200 samples). Each volume
      // gets its own indexes and an idx1; the multiplexer's two indexes in
      // each become filler.
      {"two volumes, movi header at H - 12",
       kTwoVolumes, kBoundary, false, 300000, 0,
       {{250, 83200, 0, 250, {250, 83200}, 2, "10.000000", true},
        {50, 0, 3200, 50, {50, 0}, 2, "2.000000", true}}},
      // Audio 0.2 s past the video: 1600 samples, which a start time cut
      // down instead of rounded would make 1599.
      {"two volumes, audio 0.2 s past the video",
       [] {
         Layout l = kTwoVolumes;
         l.lastAudioSize = kAudioChunk / 2;
         return l;
       }(),
       kBoundary, false, 300000, 0,
       {{250, 81600, 0, 250, {250, 81600}, 2, "10.000000", true},
        {50, 0, 1600, 50, {50, 0}, 2, "2.000000", true}}},
      {"two volumes, indexes written as zeros and patched at the end",
       kTwoVolumes, kBoundary, true, 300000, 0,
       {{250, 83200, 0, 250, {250, 83200}, 2, "10.000000", true},
        {50, 0, 3200, 50, {50, 0}, 2, "2.000000", true}}},
      // The multiplexer's indexes call every fifth frame a key frame, the
      // codec only every 25th, or the other way round (every 50th, and
      // the indexes patched at the end): the volumes are cut at the codec's
      // key frames, and their indexes flag what the multiplexer's did.
      {"key-frame flags from the multiplexer's indexes, more than the codec's",
       [] {
         Layout l = kTwoVolumes;
         l.listedKeyInterval = 5;
         return l;
       }(),
       kBoundary, false, 300000, 0,
       {{250, 83200, 0, 250, {250, 83200}, 2, "10.000000", true},
        {50, 0, 3200, 50, {50, 0}, 2, "2.000000", true}}},
      {"key-frame flags from the multiplexer's indexes, fewer than the codec's",
       [] {
         Layout l = kTwoVolumes;
         l.listedKeyInterval = 50;
         return l;
       }(),
       kBoundary, true, 300000, 0,
       {{250, 83200, 0, 250, {250, 83200}, 2, "10.000000", true},
        {50, 0, 3200, 50, {50, 0}, 2, "2.000000", true}}},
      // The continuation form opens where the first volume's indexes
      // would no longer fit: the cut goes before its RIFF and LIST headers,
      // traced at the audio chunk that crossed. Small frames just before the
      // cut must not count in the second volume's first form, which holds
      // no chunk. The multiplexer's only indexes come at the very end, so
      // the first volume's indexes and counts come from its chunks alone.
      {"two volumes, the cut at a continuation form",
       {30, 30, 600, 50, 30, 0, 25, true, false, -1, true, 200, kAudioChunk},
       kBoundary, false, 65536, 24,
       {{250, 80000, 0, 250, {250, 80000}, 0, "10.000000", true},
        {50, 16000, 0, 50, {50, 16000}, 2, "2.000000", true}}},
  };
  for (const RebuildCase &c : cases) RunRebuildCase(c);
}

// A continuation form without a movi list: the numbers of RIFF and movi
// positions differ, the rebuild refuses and every volume holds the input's
// bytes, the later ones behind a copy of the header area.
TEST(AviRebuildEdges, DifferentCountsOfRiffAndMoviChangeNothingButTheHeaderCopies) {
  Layout layout = kTwoVolumes;
  layout.idx1 = false;
  layout.avixBeforeSlot = 27;
  layout.avixWithMovi = false;
  Fixture f;
  MakeFixture(layout, f);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<unsigned char> &in = f.Bytes();
  TempDir dir;
  CPackManager manager;
  AviReplayOptions options;
  options.boundary = kBoundary;
  AviReplayResult result = ReplayAvi(manager, in.data(), in.size(), dir.File("out.avi"), options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.finalized);
  EXPECT_EQ(result.state & 0x0F00, 0x0800u);
  EXPECT_NE(result.state & kStateRebuildFailed, 0u) << "the failure is not kept for the stream's end";
  ASSERT_EQ(result.volumes.size(), 2u);
  std::vector<unsigned char> first(in.begin(), in.begin() + f.landing);
  std::vector<unsigned char> second(in.begin(), in.begin() + kHeaderArea);
  second.insert(second.end(), in.begin() + f.landing, in.end());
  EXPECT_TRUE(ReadVolume(result.volumes[0]) == first);
  EXPECT_TRUE(ReadVolume(result.volumes[1]) == second);
}

// Behind the volume's data at `from` come only index chunks, up to the end,
// the first at an even offset (behind a pad byte after data of odd length).
void ExpectIndexTail(const std::vector<unsigned char> &out, size_t from) {
  size_t at = from;
  if (at % 2 != 0 && at < out.size()) {
    EXPECT_EQ(out[at], 0) << "the pad byte";
    ++at;
  }
  while (at + 8 <= out.size()) {
    const std::string id(reinterpret_cast<const char *>(out.data() + at), 4);
    EXPECT_TRUE(id == "idx1" || id.rfind("ix", 0) == 0) << "a " << id << " chunk behind the data at " << at;
    at += 8 + GetLE32(out.data() + at + 4);
  }
  EXPECT_EQ(at, out.size()) << "the index chunks end the file";
  EXPECT_GT(out.size(), from) << "no index behind the data";
}

// A multiplexer stopped right after opening a form or a list: the lone
// headers at the stream's end become JUNK chunks of their own 12 bytes, the
// rebuild goes on, the last movi list reaches the end of the data and the
// last RIFF form, which also holds the volume's indexes, the file's end.
TEST(AviRebuildEdges, LoneListHeadersAtTheEndAreBlankedNotFatal) {
  struct Case {
    const char *name;
    std::vector<std::string> tail;  // list headers appended, each "RIFFAVIX" or "LISTmovi"
  } cases[] = {
      {"a lone continuation form", {"RIFFAVIX"}},
      {"a lone movi list", {"LISTmovi"}},
      {"a continuation form and its empty movi list", {"RIFFAVIX", "LISTmovi"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    MakeFixture({10, 10, 1000, 25, 5, 2, 5, true, true, -1, false, -1, kAudioChunk}, f);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::vector<unsigned char> in = f.Bytes();
    const size_t end = in.size();
    for (const std::string &h : c.tail) {
      const size_t at = in.size();
      in.resize(at + 12);
      memcpy(&in[at], h.data(), 4);
      PutLE32(&in[at + 4], 4);
      memcpy(&in[at + 8], h.data() + 4, 4);
    }
    TempDir dir;
    CPackManager manager;
    AviReplayOptions options;
    options.boundary = 0xFDFFFFFF;
    AviReplayResult result = ReplayAvi(manager, in.data(), in.size(), dir.File("out.avi"), options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.finalized);
    EXPECT_EQ(result.state & kStateRebuildFailed, 0u);
    ASSERT_EQ(result.volumes.size(), 1u);
    const std::vector<unsigned char> out = ReadVolume(result.volumes[0]);
    ASSERT_GT(out.size(), in.size());
    ExpectIndexTail(out, in.size());
    for (size_t i = 0; i < c.tail.size(); ++i) {
      const unsigned char *junk = out.data() + end + 12 * i;
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(junk), 4), "JUNK");
      EXPECT_EQ(GetLE32(junk + 4), 4u);
    }
    const uint64_t form = f.riffs.back();
    const uint64_t movi = f.movis.back();
    EXPECT_EQ(form + 8 + GetLE32(out.data() + form + 4), out.size());
    EXPECT_EQ(movi + 8 + GetLE32(out.data() + movi + 4), in.size()) << "the movi list ends with the data";
  }
}

// A recording cut short inside a chunk (a write that a full disk stopped,
// a kill, a truncated input), after an even or an odd count of its bytes:
// the chunk becomes a JUNK filler up to the volume's end, no count includes
// it, and the indexes behind it begin at an even offset.
TEST(AviRebuildEdges, AChunkCutByTheEndBecomesFillerAndIsNotCounted) {
  for (const uint32_t kept : {100u, 101u}) {
  SCOPED_TRACE(kept);
  Fixture f;
  MakeFixture({10, 10, 1000, 25, 100, 2, -1, true, false, -1, false, -1, kAudioChunk}, f);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The last video frame before the indexes, cut 100 bytes into its data.
  const DataChunk *cut = nullptr;
  for (const DataChunk &c : f.data) {
    if (c.stream == 0 && (f.indexes.empty() || c.pos < f.indexes.front().pos)) cut = &c;
  }
  ASSERT_NE(cut, nullptr);
  std::vector<unsigned char> in(f.Bytes().begin(), f.Bytes().begin() + cut->pos + 8 + kept);
  uint32_t frames = 0;
  for (const DataChunk &c : f.data) frames += c.stream == 0 && c.pos < cut->pos ? 1 : 0;
  TempDir dir;
  CPackManager manager;
  AviReplayOptions options;
  options.boundary = 0xFDFFFFFF;
  AviReplayResult result = ReplayAvi(manager, in.data(), in.size(), dir.File("out.avi"), options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.finalized);
  ASSERT_EQ(result.volumes.size(), 1u);
  const std::vector<unsigned char> out = ReadVolume(result.volumes[0]);
  ASSERT_GT(out.size(), in.size());
  ExpectIndexTail(out, in.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data() + cut->pos), 4), "JUNK");
  EXPECT_EQ(GetLE32(out.data() + cut->pos + 4), kept);
  EXPECT_EQ(GetLE32(out.data() + f.strh[0] + 40), frames) << "the video stream's length";
  EXPECT_EQ(GetLE32(out.data() + f.avih + 24), frames) << "dwTotalFrames";
  // The form's chunks follow each other at even offsets up to its end.
  size_t at = 12;
  while (at + 8 <= out.size()) {
    const uint32_t size = GetLE32(out.data() + at + 4);
    const std::string id(reinterpret_cast<const char *>(out.data() + at), 4);
    EXPECT_TRUE(id == "LIST" || id == "JUNK" || id == "idx1" || id.rfind("ix", 0) == 0) << id << " at " << at;
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(at, out.size());
  }
}

}  // namespace
