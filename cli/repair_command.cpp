#include "cli/repair_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/error_text.h"
#include "cli/volume_listing.h"
#include "extfile/volume_name.h"
#include "riff/avi_layout.h"
#include "util/byte_codec.h"

namespace {

namespace fs = std::filesystem;

void Say(FILE *err, const std::string &text) { std::fprintf(err, "%s\n", text.c_str()); }

bool ReadFile(const std::string &name, std::vector<uint8_t> &bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Whether the volume is whole RIFF forms up to exactly its end.
bool IsFinished(const std::vector<uint8_t> &bytes) {
  uint64_t at = 0;
  while (at + 12 <= bytes.size()) {
    if (std::memcmp(bytes.data() + at, "RIFF", 4) != 0) return false;
    const uint64_t size = GetLE32(bytes.data() + at + 4);
    at += 8 + size + (size & 1);
  }
  return at == bytes.size() || (at == bytes.size() + 1);
}

}  // namespace

int RunRepairCommand(const CommandLine &line, IWriterLink &link, const WriteStreams &streams) {
  FILE *err = streams.err;
  std::vector<VolumeEntry> volumes;
  HRESULT result = ListVolumes(line.output, volumes);
  if (FAILED(result)) {
    Say(err, FailureLine("cannot list " + line.output, result));
    return kExitFailure;
  }
  const std::string &first = volumes.front().file;
  std::vector<uint8_t> bytes;
  size_t headerSize = 0;
  if (!ReadFile(first, bytes) || FindAviHeaderArea(bytes.data(), bytes.size(), headerSize) != AviHeaderSearch::kFound) {
    Say(err, "tavwrite: " + first + " has no AVI header area to rebuild from; nothing was changed");
    return kExitFailure;
  }

  // The stream: the first volume whole, the later ones behind their header
  // areas (a copy of the first's, or the room left for it).
  const std::string stream = first + ".tavwrite-repair";
  std::ofstream out(stream, std::ios::binary | std::ios::trunc);
  bool finished = IsFinished(bytes);
  int64_t largest = static_cast<int64_t>(bytes.size());
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (size_t v = 1; v < volumes.size() && out; ++v) {
    if (!ReadFile(volumes[v].file, bytes) || bytes.size() < headerSize) {
      out.close();
      fs::remove(stream);
      Say(err, "tavwrite: cannot read " + volumes[v].file + " whole; nothing was changed");
      return kExitFailure;
    }
    finished = finished && IsFinished(bytes);
    if (static_cast<int64_t>(bytes.size()) > largest) largest = static_cast<int64_t>(bytes.size());
    out.write(reinterpret_cast<const char *>(bytes.data() + headerSize),
              static_cast<std::streamsize>(bytes.size() - headerSize));
  }
  out.close();
  if (finished || !out) {
    fs::remove(stream);
    if (!out) {
      Say(err, "tavwrite: cannot write " + stream + "; nothing was changed");
      return kExitFailure;
    }
    Say(err, "tavwrite: " + first + ": every volume is finished already; nothing was changed");
    return kExitSuccess;
  }

  // Written again beside the old set, at its largest volume size.
  const fs::path directory = fs::path(first).parent_path() / ".tavwrite-repair";
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  fs::create_directories(directory, ignored);
  CommandLine write = line;
  write.command = Command::kWrite;
  write.input = stream;
  write.output = (directory / fs::path(first).filename()).string();
  write.format = "auto";
  write.boundary = largest;
  write.quiet = true;
  WriteStreams quiet = streams;
  quiet.progress = false;
  FILE *none = std::fopen(fs::path(stream).replace_extension(".list").string().c_str(), "w+");
  quiet.out = none != nullptr ? none : streams.out;
  const int status = RunWriteCommand(write, link, quiet);
  if (none != nullptr) {
    std::fclose(none);
    fs::remove(fs::path(stream).replace_extension(".list"), ignored);
  }
  fs::remove(stream, ignored);
  std::vector<VolumeEntry> rebuilt;
  if (status != kExitSuccess || FAILED(ListVolumes(write.output, rebuilt))) {
    fs::remove_all(directory, ignored);
    Say(err, "tavwrite: " + first + " could not be rebuilt; nothing was changed");
    return kExitFailure;
  }

  // The rebuilt volumes take the old names; old volumes beyond them go.
  VolumeSetName set;
  ParseVolumeName(first, set);
  for (size_t v = 0; v < rebuilt.size(); ++v) {
    std::error_code error;
    fs::rename(rebuilt[v].file, MakeVolumeName(set, static_cast<int32_t>(v)), error);
    if (error) {
      Say(err, "tavwrite: cannot move " + rebuilt[v].file + " to " + MakeVolumeName(set, static_cast<int32_t>(v)) +
                   ": " + error.message() + "; the volumes from there on are left in " + directory.string());
      return kExitFailure;
    }
  }
  for (size_t v = rebuilt.size(); v < volumes.size(); ++v) fs::remove(volumes[v].file, ignored);
  fs::remove_all(directory, ignored);
  Say(err, "tavwrite: " + first + ": " + std::to_string(volumes.size()) + " volumes rebuilt into " +
               std::to_string(rebuilt.size()) + ", each with its own headers");
  std::vector<VolumeEntry> listed;
  if (SUCCEEDED(ListVolumes(first, listed))) std::fputs(FormatVolumeList(listed).c_str(), streams.out);
  return kExitSuccess;
}
