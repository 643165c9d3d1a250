// `tavwrite repair FIRST` for a Matroska or WebM set that was not finished
// (the program was killed, the power went): each volume is mended in place
// from what is on disk, as the end of the stream would have finished it. A
// volume cut short ends with its last whole block (the rest is cut off and
// its Cluster's size says so); one without Cues gets Cues for its Clusters
// that open with a key frame (for audio alone, all of them) and a SeekHead
// in the room its head keeps; its Segment gets its size, unless a Cluster
// in it has none. A volume with a Segment of its size and Cues is finished
// already and is not touched, so a finished set is left as it is.
#pragma once

#include <cstdio>
#include <vector>

#include "cli/volume_listing.h"

// Mends every volume of `volumes`; answers the program's exit code and
// says what it did on `err`.
int RepairMkvSet(const std::vector<VolumeEntry> &volumes, FILE *err);
