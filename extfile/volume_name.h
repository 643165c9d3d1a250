// The names of a volume set. The first volume is BASE.EXT, volume N >= 2 is
// BASE.-vol-NN.EXT (two digits at least): movie.mpg, movie.-vol-02.mpg, ...
// A name without an extension gets none: movie, movie.-vol-02, ... (Windows
// drops a trailing dot from a file name, so this is also what it stores).
//
// Volume indexes count from 0: index 0 is the first volume, index i >= 1 is
// labelled -vol-(i+1). These are plain functions of the text: they touch
// neither the file system nor the settings.
#pragma once

#include <cstdint>
#include <string>

struct VolumeSetName {
  std::string base;       // drive, directory and name, without the label
  std::string extension;  // without its dot; empty when the name has none
};

// Takes a file name apart into its set and its volume index: 0 for a name
// without a label, i for a name labelled -vol-(i+1), -1 for a label whose
// number is not at least 1.
int32_t ParseVolumeName(const std::string &fileName, VolumeSetName &set);

// The name of volume `index` (0 = the first volume) of the set.
std::string MakeVolumeName(const VolumeSetName &set, int32_t index);
