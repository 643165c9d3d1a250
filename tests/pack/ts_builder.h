// Builds small transport streams packet by packet for the splitter tests:
// PAT, PMT, PES packets cut into 188- or 192-byte packets with their
// continuity counters, H.264 access units made of NAL units.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/mpeg_clock.h"
#include "media/ts_packets.h"
#include "tests/trace/recording_trace.h"

using TsBytes = std::vector<uint8_t>;

constexpr uint16_t kTestPmtPid = 0x1000;
constexpr uint16_t kTestVideoPid = 0x0100;
constexpr uint16_t kTestAudioPid = 0x0101;

class TsBuilder {
 public:
  explicit TsBuilder(uint32_t packetBytes = kTsPacketBytes) : size(packetBytes) {}

  // One packet of `pid` carrying `payload` (at most 184 bytes, 182 with
  // `randomAccess`, which sets the indicator), padded with adaptation field
  // stuffing.
  void Packet(uint16_t pid, bool unitStart, const TsBytes &payload, bool randomAccess = false) {
    TsBytes packet(size, 0xFF);
    uint8_t *p = packet.data() + (size - kTsPacketBytes);
    if (size == kM2tsPacketBytes) {
      packet[0] = packet[1] = packet[2] = 0;
      packet[3] = static_cast<uint8_t>(bytes.size() / size);  // an arrival time of sorts
    }
    const uint8_t cc = counters[pid]++ & 0x0F;
    p[0] = kTsSync;
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    size_t at = 4;
    if (payload.size() < 184 || randomAccess) {
      p[3] = static_cast<uint8_t>(0x30 | cc);
      const size_t field = 183 - payload.size();
      p[4] = static_cast<uint8_t>(field);
      if (field > 0) p[5] = randomAccess ? 0x40 : 0x00;
      at = 5 + field;
    } else {
      p[3] = static_cast<uint8_t>(0x10 | cc);
    }
    for (size_t i = 0; i < payload.size(); ++i) p[at + i] = payload[i];
    bytes.insert(bytes.end(), packet.begin(), packet.end());
  }

  // A packet of `pid` carrying only a PCR of 90 kHz base `base` (its
  // counter that of the PID's last packet: a packet without payload does not
  // move it).
  void PcrPacket(uint16_t pid, int64_t base) {
    TsBytes packet(size, 0xFF);
    uint8_t *p = packet.data() + (size - kTsPacketBytes);
    if (size == kM2tsPacketBytes) packet[0] = packet[1] = packet[2] = packet[3] = 0;
    p[0] = kTsSync;
    p[1] = static_cast<uint8_t>(pid >> 8);
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x20 | ((counters[pid] + 15) & 0x0F));
    p[4] = 183;
    p[5] = 0x10;
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);
    p[11] = 0;
    bytes.insert(bytes.end(), packet.begin(), packet.end());
  }

  void Pat(uint16_t pmtPid = kTestPmtPid) {
    TsBytes section = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01,
                       static_cast<uint8_t>(0xE0 | (pmtPid >> 8)), static_cast<uint8_t>(pmtPid), 0, 0, 0, 0};
    TsBytes payload = {0x00};
    payload.insert(payload.end(), section.begin(), section.end());
    Packet(kPatPid, true, payload);
  }

  // Video of `streamType` on kTestVideoPid and one audio stream (ADTS AAC).
  void Pmt(uint8_t streamType = 0x1B) {
    TsBytes section = {0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00,
                       static_cast<uint8_t>(0xE0 | (kTestVideoPid >> 8)), static_cast<uint8_t>(kTestVideoPid), 0xF0, 0x00,
                       streamType, static_cast<uint8_t>(0xE0 | (kTestVideoPid >> 8)), static_cast<uint8_t>(kTestVideoPid), 0xF0, 0x00,
                       0x0F, static_cast<uint8_t>(0xE0 | (kTestAudioPid >> 8)), static_cast<uint8_t>(kTestAudioPid), 0xF0, 0x00,
                       0, 0, 0, 0};
    TsBytes payload = {0x00};
    payload.insert(payload.end(), section.begin(), section.end());
    Packet(kTestPmtPid, true, payload);
  }

  // A PES of `streamId` with a PTS (0 unless given), cut into packets;
  // `randomAccess` marks its first packet.
  void Pes(uint16_t pid, uint8_t streamId, const TsBytes &data, bool randomAccess = false, int64_t pts = 0) {
    TsBytes pes = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    if (pts != 0) WriteTimeStamp(pes.data() + 9, kPtsOnlyPrefix, pts);
    pes.insert(pes.end(), data.begin(), data.end());
    for (size_t at = 0; at < pes.size();) {
      const size_t room = at == 0 && randomAccess ? 182 : 184;
      const size_t part = pes.size() - at < room ? pes.size() - at : room;
      Packet(pid, at == 0, TsBytes(pes.begin() + at, pes.begin() + at + part), at == 0 && randomAccess);
      at += part;
    }
  }

  // A PAT of several programs, one PMT PID each (program numbers from 1).
  void PatOf(const std::vector<uint16_t> &pmtPids) {
    const size_t length = 9 + 4 * pmtPids.size();  // after the length field, CRC included
    TsBytes section = {0x00, 0xB0, static_cast<uint8_t>(length), 0x00, 0x01, 0xC1, 0x00, 0x00};
    for (size_t i = 0; i < pmtPids.size(); ++i) {
      const TsBytes program = {0x00, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(0xE0 | (pmtPids[i] >> 8)),
                               static_cast<uint8_t>(pmtPids[i])};
      section.insert(section.end(), program.begin(), program.end());
    }
    section.insert(section.end(), 4, 0);
    TsBytes payload = {0x00};
    payload.insert(payload.end(), section.begin(), section.end());
    Packet(kPatPid, true, payload);
  }

  // The PMT on `pmtPid`: video of `streamType` on `videoPid` (its PCR too)
  // and ADTS AAC on `audioPid`.
  void PmtOf(uint16_t pmtPid, uint16_t videoPid, uint16_t audioPid, uint8_t streamType = 0x1B) {
    TsBytes section = {0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00,
                       static_cast<uint8_t>(0xE0 | (videoPid >> 8)), static_cast<uint8_t>(videoPid), 0xF0, 0x00,
                       streamType, static_cast<uint8_t>(0xE0 | (videoPid >> 8)), static_cast<uint8_t>(videoPid), 0xF0, 0x00,
                       0x0F, static_cast<uint8_t>(0xE0 | (audioPid >> 8)), static_cast<uint8_t>(audioPid), 0xF0, 0x00,
                       0, 0, 0, 0};
    TsBytes payload = {0x00};
    payload.insert(payload.end(), section.begin(), section.end());
    Packet(pmtPid, true, payload);
  }

  // A PES whose header carries the given stamps (PTS alone, both, or none
  // for a negative `pts`), cut into packets.
  void StampedPes(uint16_t pid, uint8_t streamId, const TsBytes &data, bool randomAccess, int64_t pts,
                  int64_t dts = -1) {
    TsBytes pes = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x00, 0x00};
    auto stamp = [&pes](uint8_t prefix, int64_t value) {
      pes.push_back(static_cast<uint8_t>(prefix | ((value >> 29) & 0x0E) | 1));
      pes.push_back(static_cast<uint8_t>(value >> 22));
      pes.push_back(static_cast<uint8_t>(((value >> 14) & 0xFE) | 1));
      pes.push_back(static_cast<uint8_t>(value >> 7));
      pes.push_back(static_cast<uint8_t>(((value << 1) & 0xFE) | 1));
    };
    if (pts >= 0) {
      pes[7] = dts >= 0 ? 0xC0 : 0x80;
      stamp(dts >= 0 ? 0x30 : 0x20, pts);
      if (dts >= 0) stamp(0x10, dts);
    }
    pes[8] = static_cast<uint8_t>(pes.size() - 9);
    pes.insert(pes.end(), data.begin(), data.end());
    for (size_t at = 0; at < pes.size();) {
      const size_t room = at == 0 && randomAccess ? 182 : 184;
      const size_t part = pes.size() - at < room ? pes.size() - at : room;
      Packet(pid, at == 0, TsBytes(pes.begin() + at, pes.begin() + at + part), at == 0 && randomAccess);
      at += part;
    }
  }

  size_t PacketCount() const { return bytes.size() / size; }
  uint8_t NextCounter(uint16_t pid) { return counters[pid] & 0x0F; }

  uint32_t size;
  TsBytes bytes;
  std::map<uint16_t, uint8_t> counters;
};

// H.264 NAL units with 4-byte start codes.
inline TsBytes H264Nal(uint8_t header, size_t bodyBytes, uint8_t fill = 0x5A) {
  TsBytes nal = {0, 0, 0, 1, header};
  nal.insert(nal.end(), bodyBytes, fill);
  return nal;
}
// An access unit: AUD, then SPS and PPS when `withParameterSets`, then a
// slice: IDR (type 5) or a P-slice (type 1). The slice header starts with
// first_mb_in_slice 0 and slice_type 7 (I) or 5 (P).
inline TsBytes H264Unit(bool idr, bool withParameterSets, size_t sliceBytes) {
  TsBytes unit = {0, 0, 0, 1, 0x09, 0xF0};
  if (withParameterSets) {
    TsBytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE};
    TsBytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    unit.insert(unit.end(), sps.begin(), sps.end());
    unit.insert(unit.end(), pps.begin(), pps.end());
  }
  // ue(0) = 1, ue(7) = 0001000, ue(5) = 00110
  TsBytes slice = idr ? TsBytes{0, 0, 0, 1, 0x65, 0x88, 0x80} : TsBytes{0, 0, 0, 1, 0x41, 0x9A, 0x80};
  slice.insert(slice.end(), sliceBytes, 0x77);
  unit.insert(unit.end(), slice.begin(), slice.end());
  return unit;
}

// `count` MP2 frames (1152 samples at 48 kHz, kTestMp2FrameBytes each);
// frame i's bytes all i but for its header.
constexpr int64_t kTestMp2FrameTicks = 2160;
constexpr size_t kTestMp2FrameBytes = 576;
inline TsBytes Mp2Frames(size_t count) {
  TsBytes out;
  for (size_t i = 0; i < count; ++i) {
    TsBytes frame(kTestMp2FrameBytes, static_cast<uint8_t>(i));
    frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xA4, frame[3] = 0x00;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// Bytes that look like nothing: a fixed pseudo-random run that never holds
// `avoided` (a sync byte), so it shows no packets or frames.
inline TsBytes NoiseBytes(size_t size, uint8_t avoided) {
  TsBytes bytes(size);
  uint32_t seed = 7;
  for (uint8_t &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
    if (b == avoided) b = 0;
  }
  return bytes;
}

// Keeps the lines of the splitters' messages.
class SplitterTrace : public RecordingTrace {
 public:
  SplitterTrace() : RecordingTrace(kTable) {}

 private:
  static constexpr TraceMessageRow kRows[] = {{50000, "%s %llu", 7}};
  static constexpr TraceMessageTable kTable = {kRows, 1};
};
