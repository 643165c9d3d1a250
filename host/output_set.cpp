#include "host/output_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "extfile/extended_file.h"
#include "extfile/volume_name.h"

namespace {

std::string KindOf(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "a directory";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "a device";
    case std::filesystem::file_type::fifo:
      return "a named pipe";
    case std::filesystem::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// What stands at the name itself. On POSIX a link is not followed: the
// platform replaces a link a volume is created at. Windows keeps following
// its links and reparse points, as its CreateFile does.
std::filesystem::file_status NameStatus(const std::string &name, std::error_code &error) {
#ifdef _WIN32
  return std::filesystem::status(name, error);
#else
  return std::filesystem::symlink_status(name, error);
#endif
}

}  // namespace

std::string SetVolumeName(const std::string &output, int32_t index) {
  VolumeSetName set;
  ParseVolumeName(output, set);
  return MakeVolumeName(set, index);
}

OutputSurvey SurveyOutputSet(const std::string &output) {
  OutputSurvey survey;
  // The name as given first: where the naming changes it (a name without
  // an extension), what stands there is still what the user pointed at.
  for (int32_t index = -1; index < kMaximumVolumes; ++index) {
    std::string name = index < 0 ? output : SetVolumeName(output, index);
    if (index >= 0 && name == output) continue;
    // The name itself first (lstat): a link counts as a file of the set,
    // dangling or not, and is replaced, never written through. Only a link
    // to a named pipe or a socket is looked through: deleting the old set
    // opens its names, and such an open would wait for a peer.
    std::error_code error;
    std::filesystem::file_status status = NameStatus(name, error);
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none) {
      continue;
    }
    std::string kind;
    if (status.type() == std::filesystem::file_type::symlink) {
      std::filesystem::file_type target = std::filesystem::status(name, error).type();
      if (target == std::filesystem::file_type::fifo || target == std::filesystem::file_type::socket) {
        kind = "a link to " + KindOf(target);
      }
    } else if (status.type() != std::filesystem::file_type::regular) {
      kind = KindOf(status.type());
    }
    if (kind.empty()) {
      survey.existing.push_back(name);
    } else if (survey.blocked.empty()) {
      survey.blocked = name;
      survey.blockedKind = kind;
    }
  }
  return survey;
}

std::string BlockedOutputWhat(const OutputSurvey &survey) {
  return "cannot write " + survey.blocked + ": it is " + survey.blockedKind + "; volumes are written as regular files";
}

int32_t VolumeNumberInSet(const std::string &output, const std::string &name) {
  for (int32_t index = 0; index < kMaximumVolumes; ++index) {
    if (SetVolumeName(output, index) == name) return index + 1;
  }
  return 0;
}

void RemoveEmptyVolumes(const std::string &output, const std::vector<std::string> &keep) {
  for (int32_t index = 0; index < kMaximumVolumes; ++index) {
    std::string name = SetVolumeName(output, index);
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    std::error_code error;
    // Only a regular file at the name itself: a link is never looked through.
    if (NameStatus(name, error).type() != std::filesystem::file_type::regular ||
        std::filesystem::file_size(name, error) != 0 || error) {
      continue;
    }
    std::filesystem::remove(name, error);
  }
}
