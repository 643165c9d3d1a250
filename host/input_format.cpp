#include "host/input_format.h"

#include <cctype>
#include <cstring>

#include "media/ebml_element.h"
#include "media/es_frames.h"
#include "media/iso_boxes.h"
#include "pack/es_split.h"
#include "media/mpeg_units.h"
#include "media/stream_format.h"
#include "media/ts_packets.h"

namespace {

// A name's row with what the program makes of it: AVI goes through the
// pin's stream, everything else as media samples.
InputFormat FromName(const StreamFormatName &row) {
  const Delivery delivery = StreamFormatFamilyOf(row.code) == kFamilyAvi ? Delivery::kAviStream : Delivery::kSamples;
  const char *description = StreamFormatDescriptionOf(row.code);
  return InputFormat{row.name, row.code, delivery, description != nullptr ? description : "", row.detail};
}

bool EqualsIgnoringCase(const char *a, const std::string &b) {
  if (std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The packet size of a transport stream whose first packet starts at the
// first byte (sync bytes over up to 8 packets, at least 2), 0 for none.
uint32_t TransportPacketBytes(const uint8_t *data, size_t size) {
  for (uint32_t packetBytes : {kTsPacketBytes, kM2tsPacketBytes}) {
    uint32_t packets = static_cast<uint32_t>(size / packetBytes);
    if (packets > 8) packets = 8;
    if (packets < 2) continue;
    TsLayoutMatch match = FindTsLayout(data, size, packets);
    if (match.layout.packetBytes == packetBytes && match.firstPacket == 0) return packetBytes;
  }
  return 0;
}

// An MPEG-2 video sequence carries a sequence extension (00 00 01 B5 with
// extension id 1) right after its sequence header.
bool HasSequenceExtension(const uint8_t *data, size_t size) {
  for (size_t at = FindStartCodePrefix(data, size, 0); at != kNoUnit && at + 4 < size;
       at = FindStartCodePrefix(data, size, at + 3)) {
    if (data[at + 3] == 0xB5 && (data[at + 4] >> 4) == 1) return true;
    if (data[at + 3] == 0x00) break;  // the first picture: no extension came
  }
  return false;
}

}  // namespace

const std::vector<InputFormat> &InputFormats() {
  static const std::vector<InputFormat> formats = [] {
    std::vector<InputFormat> made;
    for (const StreamFormatName &row : StreamFormatNames()) made.push_back(FromName(row));
    return made;
  }();
  return formats;
}

const InputFormat *FindInputFormat(const std::string &name) {
  for (const InputFormat &format : InputFormats()) {
    if (EqualsIgnoringCase(format.name, name)) return &format;
  }
  return nullptr;
}

std::string InputFormatNames() {
  std::string names;
  for (const InputFormat &format : InputFormats()) {
    if (!names.empty()) names += ", ";
    names += format.name;
  }
  return names;
}

const InputFormat *DetectInputFormat(const uint8_t *data, size_t size) {
  if (data == nullptr) return nullptr;
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
    if (std::memcmp(data + 8, "AVI ", 4) == 0) return FindInputFormat("avi");
    if (std::memcmp(data + 8, "WAVE", 4) == 0) return FindInputFormat("wav");
    return nullptr;
  }
  // An EBML header names its document type.
  if (size >= 4 && ReadEbmlUnsigned(data, 4) == kEbmlHeaderId) {
    const std::string docType = EbmlDocTypeOf(data, size);
    if (docType == "matroska") return FindInputFormat("matroska");
    if (docType == "webm") return FindInputFormat("webm");
    return nullptr;
  }
  // MP4 of any layout; whether it can be cut is Mp4InputRefusal's answer.
  if (IsoLayoutOf(data, size) != IsoLayout::kNotIso) return FindInputFormat("mp4");
  switch (PackFormAt(data, size, 0)) {
    case PackForm::kMpeg1:
      return FindInputFormat(IsAudioOnlyProgram(data, size) ? "mpeg1-audio" : "mpeg1");
    case PackForm::kMpeg2:
      if (IsNavigationPack(data, size, 0)) return FindInputFormat("dvd");
      return FindInputFormat(IsAudioOnlyProgram(data, size) ? "mpeg2-audio" : "mpeg2-ps");
    case PackForm::kNone:
      break;
  }
  switch (TransportPacketBytes(data, size)) {
    case kTsPacketBytes: return FindInputFormat("mpeg2-ts");
    case kM2tsPacketBytes: return FindInputFormat("m2ts");
    default: break;
  }
  switch (VideoCodecOfElementaryStream(data, size)) {
    case VideoCodec::kMpegVideo:
      return FindInputFormat(HasSequenceExtension(data, size) ? "mpeg2-video" : "mpeg1-video");
    case VideoCodec::kH264: return FindInputFormat("h264");
    case VideoCodec::kHevc: return FindInputFormat("hevc");
    case VideoCodec::kUnknown: break;
  }
  const size_t tag = Id3TagBytes(data, size);
  switch (AudioCodecAt(data, size, tag)) {
    case AudioCodec::kMpegAudio:
      return FindInputFormat(IsMpeg1AudioFrame(data + tag, size - tag) ? "mpeg1-audio" : "mpeg2-audio");
    case AudioCodec::kAac: return FindInputFormat("aac");
    case AudioCodec::kAc3: return FindInputFormat("ac3");
    case AudioCodec::kLpcm:
    case AudioCodec::kUnknown: break;
  }
  // A single AC-3 sync word, as before: too short a sample to see two frames.
  if (size >= 2 && data[0] == 0x0B && data[1] == 0x77) return FindInputFormat("ac3");
  return nullptr;
}
