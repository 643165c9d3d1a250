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
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(name, error);
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none) {
      continue;
    }
    if (status.type() == std::filesystem::file_type::regular) {
      survey.existing.push_back(name);
    } else if (survey.blocked.empty()) {
      survey.blocked = name;
      survey.blockedKind = KindOf(status.type());
    }
  }
  return survey;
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
    if (!std::filesystem::is_regular_file(name, error) || std::filesystem::file_size(name, error) != 0 || error) {
      continue;
    }
    std::filesystem::remove(name, error);
  }
}
