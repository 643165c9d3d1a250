// Small byte streams for the program's tests: MPEG packs with chosen clocks
// and time stamps, and a RIFF AVI with a header area, movie data and an
// index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// An MPEG-2 pack header (14 bytes) with clock reference `scr` (90 kHz).
Bytes Mpeg2PackHeader(int64_t scr);
// An MPEG-1 pack header (12 bytes).
Bytes Mpeg1PackHeader(int64_t scr);
// A video packet (id E0) of MPEG-2 form with a PTS and, when `dts` >= 0, a
// DTS, then `payload` bytes of 0x55.
Bytes Mpeg2VideoPacket(int64_t pts, int64_t dts, size_t payload);
// A volume: an MPEG-2 pack with a padding packet, then a pack with a video
// packet of 200 bytes stamped `pts` and, when `dts` >= 0, `dts`; the second
// pack's clock is `scr` + 100.
Bytes MpegVolume(int64_t scr, int64_t pts, int64_t dts);
// A private stream 2 packet (a DVD navigation packet) of `payload` bytes.
Bytes PrivateStream2Packet(uint8_t substream, size_t payload);

// A RIFF AVI: "RIFF" "AVI ", LIST hdrl (avih with `frames`, one strl with
// strh "vids"/"MJPG" of length `frames`), JUNK of `junk` bytes, LIST movi
// with `frames` 00dc chunks of 100 + i bytes, idx1. `headerSize` is the
// offset of the first chunk inside LIST movi.
Bytes MakeAvi(uint32_t frames, uint32_t junk, size_t &headerSize);
// The same layout with H.264 video ("H264"): frame i is an access unit of
// `frameSize` + i % 7 bytes, an IDR picture when i is a multiple of `gop`,
// else a picture that needs the ones before; JUNK of 3000 bytes.
Bytes MakeGopAvi(uint32_t frames, uint32_t frameSize, uint32_t gop, size_t &headerSize);

void Append(Bytes &to, const Bytes &more);
std::string AsString(const Bytes &bytes);
