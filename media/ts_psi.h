// Program specific information of a transport stream: the program
// association table (PID 0) names the program map's PID; the program map
// names the elementary streams, among them the video the splitter cuts at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"

// The codec of a program map stream type; kUnknown for anything else.
VideoCodec VideoCodecOfStreamType(uint8_t streamType);

// The first section of a PSI payload that starts in this packet: the
// pointer field is stepped over. Null when the section does not fit in the
// payload (sections longer than one packet are not read).
const uint8_t *FirstSection(const uint8_t *payload, size_t size, size_t *sectionBytes);

// The program map PID of the first program of a PAT section (table id 0);
// false for anything else.
bool ReadPatSection(const uint8_t *section, size_t size, uint16_t *pmtPid);

// The program map PIDs of every program of a PAT section, in its order
// (the network information PID left out); false for anything else.
bool ReadPatPrograms(const uint8_t *section, size_t size, std::vector<uint16_t> *pmtPids);

struct ProgramMap {
  uint16_t pcrPid = 0x1FFF;
  uint16_t videoPid = 0x1FFF;  // the first video stream's
  uint8_t videoStreamType = 0;
  VideoCodec videoCodec = VideoCodec::kUnknown;
  std::vector<uint16_t> otherPids;  // every other elementary stream
};
// A PMT section (table id 2); false for anything else.
bool ReadPmtSection(const uint8_t *section, size_t size, ProgramMap *out);
