// Builds small MPEG program streams byte by byte for the splitter tests:
// pack headers of both forms, system headers, packets with MPEG-1 or MPEG-2
// headers and time stamps, DVD navigation packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/mpeg_clock.h"

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes Mpeg2PackHeader(int64_t scr, uint32_t extension = 0, int stuffing = 0) {
  Bytes b = {0, 0, 1, 0xBA, 0, 0, 0, 0, 0, 0, 0x01, 0x89, 0xC3, static_cast<uint8_t>(0xF8 | stuffing)};
  WriteMpeg2Scr(b.data() + 4, scr, extension, false);
  for (int i = 0; i < stuffing; ++i) b.push_back(0xFF);
  return b;
}

inline Bytes Mpeg1PackHeader(int64_t scr) {
  Bytes b = {0, 0, 1, 0xBA, 0, 0, 0, 0, 0, 0x80, 0x1B, 0x83};
  WriteMpeg1Scr(b.data() + 4, scr);
  return b;
}

inline Bytes SystemHeader() {
  return {0, 0, 1, 0xBB, 0, 12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20};
}

// A packet with an MPEG-2 header: kind 0 (no stamps), 2 (PTS) or 3 (PTS and
// DTS), followed by `payload` bytes of `fill`.
inline Bytes Mpeg2Packet(uint8_t id, uint32_t kind, int64_t pts, int64_t dts, size_t payload,
                         uint8_t fill = 0x55) {
  size_t fields = kind == 3 ? 10 : kind == 2 ? 5 : 0;
  size_t length = 3 + fields + payload;
  Bytes b = {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x81,
             static_cast<uint8_t>(kind << 6), static_cast<uint8_t>(fields)};
  b.resize(9 + fields);
  if (kind == 2) WriteTimeStamp(b.data() + 9, kPtsOnlyPrefix, pts);
  if (kind == 3) {
    WriteTimeStamp(b.data() + 9, kPtsWithDtsPrefix, pts);
    WriteTimeStamp(b.data() + 14, kDtsPrefix, dts);
  }
  b.insert(b.end(), payload, fill);
  return b;
}

// A packet with an MPEG-1 header: two stuffing bytes, an STD buffer field,
// then the stamps ('0010' PTS, '0011' PTS and DTS, 0x0F none).
inline Bytes Mpeg1Packet(uint8_t id, uint32_t kind, int64_t pts, int64_t dts, size_t payload,
                         uint8_t fill = 0x55) {
  Bytes header = {0xFF, 0xFF, 0x60, 0x2E};
  size_t at = header.size();
  if (kind == 2) {
    header.resize(at + 5);
    WriteTimeStamp(header.data() + at, kPtsOnlyPrefix, pts);
  } else if (kind == 3) {
    header.resize(at + 10);
    WriteTimeStamp(header.data() + at, kPtsWithDtsPrefix, pts);
    WriteTimeStamp(header.data() + at + 5, kDtsPrefix, dts);
  } else {
    header.push_back(0x0F);
  }
  size_t length = header.size() + payload;
  Bytes b = {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  Append(b, header);
  b.insert(b.end(), payload, fill);
  return b;
}

inline Bytes PaddingPacket(size_t payload) {
  Bytes b = {0, 0, 1, 0xBE, static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload)};
  b.insert(b.end(), payload, 0xFF);
  return b;
}

// A DVD navigation pack of 2048 bytes: pack header, system header, PCI and
// DSI packets. PCI carries start/end/sequence-end times, DSI the clock.
inline Bytes NavigationPack(int64_t scr, uint32_t startPtm, uint32_t endPtm, uint32_t endSequencePtm) {
  Bytes b = Mpeg2PackHeader(scr);
  Append(b, SystemHeader());
  auto put32 = [](Bytes &to, size_t at, uint32_t v) {
    to[at] = static_cast<uint8_t>(v >> 24);
    to[at + 1] = static_cast<uint8_t>(v >> 16);
    to[at + 2] = static_cast<uint8_t>(v >> 8);
    to[at + 3] = static_cast<uint8_t>(v);
  };
  size_t pci = b.size();
  Bytes p = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
  p.resize(6 + 0x3D4, 0);
  Append(b, p);
  put32(b, pci + 7 + 12, startPtm);
  put32(b, pci + 7 + 16, endPtm);
  put32(b, pci + 7 + 20, endSequencePtm);
  Bytes d = {0, 0, 1, 0xBF, 0x03, 0xFA, 0x01};
  d.resize(6 + 0x3FA, 0);
  size_t dsi = b.size();
  Append(b, d);
  put32(b, dsi + 7, static_cast<uint32_t>(scr));
  return b;
}

// Reads back the first time stamps of the packet at `at` (MPEG-2 header).
inline int64_t PtsOfMpeg2Packet(const uint8_t *packet) { return ReadTimeStamp(packet + 9); }
inline int64_t DtsOfMpeg2Packet(const uint8_t *packet) { return ReadTimeStamp(packet + 14); }

// An MPEG-2 program stream of `packs` packs of `packBytes` bytes, one video
// packet each (an anchor's stamps every 12th), the first with a system
// header; a splitter rewrites its clocks in every volume after the first.
inline std::string StampedPackStream(int packs, size_t packBytes) {
  std::string stream;
  for (int p = 0; p < packs; ++p) {
    const int64_t scr = 0x1000 + int64_t{p} * 300;
    Bytes pack = Mpeg2PackHeader(scr);
    if (p == 0) Append(pack, SystemHeader());
    const size_t room = packBytes - pack.size();
    if (p % 12 == 0) {
      Append(pack, Mpeg2Packet(0xE0, 3, scr + 0x4000, scr + 0x3000, room - 19));
    } else {
      Append(pack, Mpeg2Packet(0xE0, 0, 0, 0, room - 9));
    }
    stream.append(pack.begin(), pack.end());
  }
  return stream;
}
