/*
 * Runs ffprobe and ffmpeg through the shell and turns what they print into values a test can
 * compare. RunCommand starts the process for all three media helpers: it drains the output, then
 * reduces the wait status to one number. The helpers put the file name into a command line and
 * either parse the text that comes back or pass it on. FilesIn and VolumeSet supply file names,
 * from a directory and from ListVolumes.
 */
#include "tests/gst/volume_judge.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

#include "cli/volume_listing.h"

std::string RunCommand(const std::string &command, int &status) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // The pipe is read to its end first, because a child still writing when it is closed would get
  // SIGPIPE.
  int raw = pclose(pipe);
  // A child ended by a signal has no exit code and gets -1, like a pipe that did not open.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

std::vector<std::string> FilesIn(const std::string &directory) {
  std::vector<std::string> names;
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(directory + "/" + name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> VolumeSet(const std::string &first) {
  std::vector<VolumeEntry> entries;
  std::vector<std::string> names;
  if (FAILED(ListVolumes(first, entries))) return names;
  for (const VolumeEntry &entry : entries) names.push_back(entry.file);
  return names;
}

int VideoFrames(const std::string &file) {
  int status = 0;
  std::string out = RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                               "stream=nb_read_frames -of default=nw=1:nk=1 '" + file + "' 2>/dev/null",
                               status);
  if (status != 0) return -1;
  // ffprobe can succeed without printing a number, as for a file with no video stream; stoi then
  // throws.
  try {
    return std::stoi(out);
  } catch (...) {
    return -1;
  }
}

std::string DecodeErrors(const std::string &file, int &status) {
  return RunCommand("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1", status);
}

std::vector<std::string> VideoPacketHashes(const std::string &file) {
  int status = 0;
  std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_data_hash MD5 -show_entries "
                               "packet=data_hash -of default=nw=1:nk=1 '" + file + "' 2>/dev/null",
                               status);
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("MD5:", 0) == 0) hashes.push_back(line);
  }
  return hashes;
}
