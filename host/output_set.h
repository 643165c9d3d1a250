// What already stands at the names a write's volume set may use: the
// program never replaces a file unless it is told to, and never writes
// volumes onto something that is not a regular file.
//
// The set of OUTPUT is every name the writer's naming gives for it, volume
// 1 to the most a set holds: movie.mpg, movie.-vol-02.mpg, ... A name that
// is itself a later volume's (movie.-vol-02.mpg) belongs to the same set, so
// its earlier volumes count too: opening it empties them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The name of volume `index` (0 for the first) of the set `output` names.
std::string SetVolumeName(const std::string &output, int32_t index);

struct OutputSurvey {
  // Regular files and symbolic links at the set's names, in volume order
  // (a link, dangling or not, is replaced by the write, never followed).
  std::vector<std::string> existing;
  // The first name held by something else (a directory, a device, a named
  // pipe, a socket, a link to a named pipe or a socket), and what it is;
  // empty when there is none.
  std::string blocked;
  std::string blockedKind;
};

// "cannot write <name>: it is <kind>; volumes are written as regular
// files", what the program and the element say of a blocked name.
std::string BlockedOutputWhat(const OutputSurvey &survey);

// Looks at `output` and every name of its set; only asks the file system
// (lstat first), never opens a name.
OutputSurvey SurveyOutputSet(const std::string &output);

// The volume number (1 for the first) of `name` in the set of `output`; 0
// when it is not one of its names.
int32_t VolumeNumberInSet(const std::string &output, const std::string &name);

// Removes the set's regular files that a failed start left empty, passing
// over the names in `keep` (the files that were there before).
void RemoveEmptyVolumes(const std::string &output, const std::vector<std::string> &keep);
