/*
 * Builds MPEG and AVI byte streams in memory for tests, with sizes and offsets computed from the
 * data so that a parser can follow them. The MPEG helpers lay down fixed header bytes and let the
 * clock and time stamp writers fill the gaps. For AVI, Chunk writes the size and padding, List
 * wraps Chunk, and MakeAviOf nests the results from the inside out. MakeAvi and MakeGopAvi pass it
 * a callback that makes one frame's payload and sets its key flag.
 */
#include "tests/host/host_fixtures.h"

#include <cstring>
#include <functional>

#include "media/mpeg_clock.h"
#include "util/byte_codec.h"

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

std::string AsString(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Mpeg2PackHeader(int64_t scr) {
  Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0, 0, 0, 0, 0, 0, 0x01, 0x89, 0xC3, 0xF8};
  WriteMpeg2Scr(pack.data() + 4, scr, 0, false);
  return pack;
}

Bytes Mpeg1PackHeader(int64_t scr) {
  Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0, 0, 0, 0, 0, 0x80, 0x1B, 0x83};
  WriteMpeg1Scr(pack.data() + 4, scr);
  return pack;
}

Bytes Mpeg2VideoPacket(int64_t pts, int64_t dts, size_t payload) {
  bool withDts = dts >= 0;
  size_t headerData = withDts ? 10 : 5;
  // The length field counts what follows it: 3 bytes of flags and header size, the time stamps and
  // the payload. A DTS and 200 bytes give 3 + 10 + 200 = 213. The field has 16 bits, so with a DTS
  // the payload can be at most 65522 bytes.
  size_t length = 3 + headerData + payload;
  Bytes packet = {0x00, 0x00, 0x01, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                  0x81, static_cast<uint8_t>(withDts ? 0xC0 : 0x80), static_cast<uint8_t>(headerData)};
  packet.resize(packet.size() + headerData);
  WriteTimeStamp(packet.data() + 9, withDts ? kPtsWithDtsPrefix : kPtsOnlyPrefix, pts);
  if (withDts) WriteTimeStamp(packet.data() + 14, kDtsPrefix, dts);
  packet.insert(packet.end(), payload, 0x55);
  return packet;
}

Bytes PrivateStream2Packet(uint8_t substream, size_t payload) {
  size_t length = payload + 1;
  Bytes packet = {0x00, 0x00, 0x01, 0xBF, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                  substream};
  packet.insert(packet.end(), payload, 0);
  return packet;
}

namespace {

Bytes Chunk(const char *id, const Bytes &data) {
  Bytes chunk(8);
  std::memcpy(chunk.data(), id, 4);
  PutLE32(chunk.data() + 4, static_cast<uint32_t>(data.size()));
  Append(chunk, data);
  // The pad byte keeps the next chunk at an even offset and is not counted in the size field: 101
  // bytes of data take 8 + 101 + 1 = 110.
  if (data.size() & 1) chunk.push_back(0);
  return chunk;
}

Bytes List(const char *id, const char *type, const Bytes &children) {
  Bytes data(4);
  std::memcpy(data.data(), type, 4);
  Append(data, children);
  return Chunk(id, data);
}

}  // namespace

namespace {

// MakeAvi's layout with the video handler `handler` and frame i's payload
// and key flag from `frame`.
Bytes MakeAviOf(uint32_t frames, uint32_t junk, size_t &headerSize, const char *handler,
                const std::function<Bytes(uint32_t, bool &)> &frame) {
  Bytes avih(56, 0);
  PutLE32(avih.data() + 16, frames);  // dwTotalFrames
  PutLE32(avih.data() + 24, 1);       // dwStreams
  Bytes strh(56, 0);
  std::memcpy(strh.data(), "vids", 4);
  std::memcpy(strh.data() + 4, handler, 4);
  PutLE32(strh.data() + 20, 1);   // dwScale
  PutLE32(strh.data() + 24, 25);  // dwRate
  PutLE32(strh.data() + 32, frames);  // dwLength
  Bytes strf(40, 0);
  Bytes strl = Chunk("strh", strh);
  Append(strl, Chunk("strf", strf));
  Bytes hdrl = Chunk("avih", avih);
  Append(hdrl, List("LIST", "strl", strl));

  Bytes movi;
  Bytes idx1;
  // Index offsets count from the "movi" type code, so the first chunk is at 4. In MakeAvi frame 0
  // takes 108 bytes, which puts frame 1 at 112.
  uint32_t offset = 4;
  for (uint32_t i = 0; i < frames; ++i) {
    bool key = true;
    Bytes payload = frame(i, key);
    Bytes chunk = Chunk("00dc", payload);
    Bytes entry(16);
    std::memcpy(entry.data(), "00dc", 4);
    PutLE32(entry.data() + 4, key ? 0x10 : 0);
    PutLE32(entry.data() + 8, offset);
    PutLE32(entry.data() + 12, static_cast<uint32_t>(payload.size()));
    Append(idx1, entry);
    offset += static_cast<uint32_t>(chunk.size());
    Append(movi, chunk);
  }
  Bytes body(4);
  std::memcpy(body.data(), "AVI ", 4);
  Append(body, List("LIST", "hdrl", hdrl));
  Append(body, Chunk("JUNK", Bytes(junk, 0)));
  // Taken before movi is appended: 8 bytes of RIFF header, the body so far, and 12 for the LIST
  // id, size and type.
  headerSize = 8 + body.size() + 12;
  Append(body, List("LIST", "movi", movi));
  Append(body, Chunk("idx1", idx1));
  return Chunk("RIFF", body);
}

}  // namespace

Bytes MakeAvi(uint32_t frames, uint32_t junk, size_t &headerSize) {
  return MakeAviOf(frames, junk, headerSize, "MJPG", [](uint32_t i, bool &key) {
    key = true;
    return Bytes(100 + i, static_cast<uint8_t>(i));
  });
}

Bytes MakeGopAvi(uint32_t frames, uint32_t frameSize, uint32_t gop, size_t &headerSize) {
  return MakeAviOf(frames, 3000, headerSize, "H264", [frameSize, gop](uint32_t i, bool &key) {
    key = i % gop == 0;
    // An access unit: one slice NAL unit, IDR (type 5) or not (type 1).
    Bytes payload(frameSize + i % 7, static_cast<uint8_t>(0x80 | (i & 0x7F)));
    // The low five bits of the last byte are the type: 0x65 gives 5, 0x41 gives 1. These bytes
    // overwrite filler, so `frameSize` must be at least 5. The filler's high bit is set, so it
    // cannot form another start code.
    const uint8_t start[] = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
    std::memcpy(payload.data(), start, sizeof start);
    return payload;
  });
}

Bytes MpegVolume(int64_t scr, int64_t pts, int64_t dts) {
  Bytes bytes = Mpeg2PackHeader(scr);
  Append(bytes, Bytes{0x00, 0x00, 0x01, 0xBE, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF});
  Append(bytes, Mpeg2PackHeader(scr + 100));
  Append(bytes, Mpeg2VideoPacket(pts, dts, 200));
  return bytes;
}
