/*
 * Runs ffmpeg's tools through the shell and turns their text into values that tests can compare,
 * and maps files for reading. The probe functions build a command, collect its output with
 * RunCommand and split each line with Fields. Failure is reported by a false result, or by a
 * MappedFile that is not open.
 */
#include "tests/riff/avi_file_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

bool RunCommand(const std::string &command, std::string &output) {
  output.clear();
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  // pclose gives the exit status, so a command that ran but failed is false too. output then still
  // holds what was printed.
  return pclose(pipe) == 0;
}

bool HaveTool(const char *tool) {
  std::string output;
  // The shell itself reports a missing program with a nonzero status, so this covers a tool that
  // is not installed.
  return RunCommand(std::string(tool) + " -version >/dev/null 2>&1", output);
}

namespace {

// One line of ffprobe's compact output as key=value pairs.
std::map<std::string, std::string> Fields(const std::string &line) {
  // Splits at `|` and then at the first `=`: `pos=5680|size=812` gives two entries. An item
  // without `=` is dropped.
  std::map<std::string, std::string> fields;
  std::stringstream stream(line);
  std::string item;
  while (std::getline(stream, item, '|')) {
    size_t equals = item.find('=');
    if (equals != std::string::npos) fields[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return fields;
}

}  // namespace

// Appends to packets without clearing it, so callers should pass an empty vector for the result to
// mean that packets were found.
bool ProbePackets(const std::string &path, std::vector<ProbePacket> &packets) {
  std::string output;
  if (!RunCommand("ffprobe -v error -show_packets -show_entries packet=stream_index,pos,size,flags "
                  "-of compact=p=0 '" + path + "'",
                  output)) {
    return false;
  }
  std::stringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    auto fields = Fields(line);
    if (fields.count("pos") == 0) continue;
    ProbePacket packet;
    packet.stream = std::stoi(fields["stream_index"]);
    packet.pos = std::stoull(fields["pos"]);
    packet.size = static_cast<uint32_t>(std::stoul(fields["size"]));
    packet.key = !fields["flags"].empty() && fields["flags"][0] == 'K';
    packets.push_back(packet);
  }
  return !packets.empty();
}

bool ProbeStreams(const std::string &path, std::vector<std::map<std::string, std::string>> &streams) {
  std::string output;
  if (!RunCommand("ffprobe -v error -show_streams -show_entries "
                  "stream=index,codec_type,nb_frames,r_frame_rate,time_base -of compact=p=0 '" + path + "'",
                  output)) {
    return false;
  }
  std::stringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) streams.push_back(Fields(line));
  }
  return !streams.empty();
}

MappedFile::MappedFile(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  struct stat info;
  // An empty file stays unmapped, since mmap refuses a length of zero; IsOpen is then false.
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    void *mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      data = static_cast<unsigned char *>(mapped);
      size = static_cast<size_t>(info.st_size);
    }
  }
  // The mapping stays valid after the descriptor is closed.
  close(fd);
}

MappedFile::~MappedFile() {
  if (data != nullptr) munmap(data, size);
}
