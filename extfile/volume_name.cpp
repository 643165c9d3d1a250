#include "extfile/volume_name.h"

#include <cstdlib>
#include <cstring>

#include "util/heap_string.h"

namespace {

constexpr char kLabel[] = "-vol-";

// Reads the index of a label "-vol-NN" found in `afterDot` (the text after a
// name's last dot; the label may stand anywhere in it, as in "x-vol-03");
// answers whether there is one.
bool FindLabel(const char *afterDot, int32_t &index) {
  const char *label = strstr(afterDot, kLabel);
  if (label == nullptr) return false;
  index = static_cast<int32_t>(atoi(label + sizeof kLabel - 1)) - 1;
  return true;
}

}  // namespace

int32_t ParseVolumeName(const std::string &fileName, VolumeSetName &set) {
  CHeapString drive, directory, name, ext;
  CHeapString(fileName.c_str()).SplitPath(drive, directory, name, ext);
  std::string stem = name.Text();
  std::string extension = ext.Text();
  if (!extension.empty()) extension.erase(0, 1);  // the dot
  int32_t index = 0;
  size_t lastDot = stem.rfind('.');
  if (lastDot != std::string::npos && FindLabel(stem.c_str() + lastDot + 1, index)) {
    // name.-vol-NN.ext
    stem.resize(lastDot);
  } else if (FindLabel(extension.c_str(), index) && extension.compare(0, sizeof kLabel - 1, kLabel) == 0) {
    // name.-vol-NN: a later volume of a set whose name has no extension.
    extension.clear();
  } else {
    index = 0;
  }
  set.base = std::string(drive.Text()) + directory.Text() + stem;
  set.extension = extension;
  return index < -1 ? -1 : index;
}

std::string MakeVolumeName(const VolumeSetName &set, int32_t index) {
  CHeapString name;
  const char *dot = set.extension.empty() ? "" : ".";
  if (index >= 1) {
    name.Format("%s.-vol-%02d%s%s", set.base.c_str(), index + 1, dot, set.extension.c_str());
  } else {
    name.Format("%s%s%s", set.base.c_str(), dot, set.extension.c_str());
  }
  return name.Text();
}
