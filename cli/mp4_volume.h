// What `tavwrite volumes` shows of a fragmented MP4 volume: its movie
// fragments, and the first and last decode times of its video track (of
// its first track without video), in seconds of the track's time scale.
// The volume is walked box by box; only its moov and moof boxes are read.
#pragma once

#include <string>

#include "cli/volume_listing.h"

void DescribeMp4Volume(const std::string &file, VolumeEntry &entry);
