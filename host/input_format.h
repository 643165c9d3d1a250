// The input formats the program knows, read from the format table's names
// (media/stream_format.h): a name people type after --format, the stream
// format code the writer is told, and how the bytes go to the writer (media
// samples, or an AVI file through the pin's stream).
//
// DetectInputFormat recognises a format from the input's first bytes:
//   00 00 01 BA pack start     MPEG-1 or MPEG-2 by the pack's marker bits;
//                              MPEG-2 whose first pack is a navigation pack
//                              is DVD; packs of audio alone (no video
//                              packet, no video in the system header) are
//                              the program audio formats
//   0x47 every 188 bytes       MPEG-2 transport stream
//   0x47 every 192 bytes,      M2TS: a transport stream whose packets carry
//     4 bytes in               an arrival time (camcorders, Blu-ray)
//   "RIFF" .... "AVI "         AVI
//   "RIFF" .... "WAVE"         wave file
//   .... "ftyp" box first      MP4 (fragmented or not: host/mp4_input.h)
//   00 00 01 B3 sequence       MPEG-1 or MPEG-2 video (by a sequence
//                              extension in the first bytes)
//   00 00 (00) 01 + NAL unit   H.264 (access unit delimiter, SPS, SEI) or
//                              HEVC (VPS, SPS, PPS, delimiter, SEI) Annex B
//   MPEG audio frames          MP2/MP3, after an ID3v2 tag if there is one
//                              (MPEG-1 or MPEG-2 by the frame header)
//   ADTS frames                AAC
//   0B 77 sync word            Dolby AC-3
//   1A 45 DF A3 EBML header    Matroska or WebM by its DocType
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

enum class Delivery {
  kSamples,    // media samples of --sample-size bytes, in order
  kAviStream,  // positioned writes through the pin's stream, as a multiplexer
};

struct InputFormat {
  const char *name;         // what --format takes
  DWORD code;               // the stream format code
  Delivery delivery;
  const char *description;  // the code table's description
  const char *detail;       // what sets the format apart from others of its code ("" none)
};

// Every format, in the order --help lists them.
const std::vector<InputFormat> &InputFormats();

// The format of `name` (case-insensitive; "auto" is not a format), or null.
const InputFormat *FindInputFormat(const std::string &name);

// The names joined with ", ", for messages.
std::string InputFormatNames();

// The bytes detection wants to see when the input has that many.
constexpr size_t kDetectionBytes = 64 * 1024;

// The format the first bytes of the input show, or null when none fits.
const InputFormat *DetectInputFormat(const uint8_t *data, size_t size);
