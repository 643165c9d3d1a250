// `tavwrite repair FIRST` for a fragmented MP4 set that was not finished
// (the program was killed, the power went): each volume is mended in place
// so that it plays up to its last whole fragment. A volume that ends inside
// an mdat keeps the samples whose data is whole (its moof lists only them,
// its mdat ends at the file's end); one that ends inside a moof, or in front
// of the mdat of its moof, is cut back to where that fragment began. A
// volume whose boxes reach exactly its file's end is finished already and is
// not touched, so a finished set is left as it is.
#pragma once

#include <cstdio>
#include <vector>

#include "cli/volume_listing.h"

// Mends every volume of `volumes`; answers the program's exit code and
// says what it did on `err`.
int RepairMp4Set(const std::vector<VolumeEntry> &volumes, FILE *err);
