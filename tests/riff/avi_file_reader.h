// Test helpers for AVI files made by ffmpeg: making them, mapping them and
// reading what ffprobe reports about them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// True when `tool` (ffmpeg, ffprobe) runs.
bool HaveTool(const char *tool);
// Runs a shell command; its standard output, or false when it fails.
bool RunCommand(const std::string &command, std::string &output);

struct ProbePacket {
  int stream = -1;
  uint64_t pos = 0;
  uint32_t size = 0;
  bool key = false;
};

// ffprobe's packets in file order, and each stream's fields by name.
bool ProbePackets(const std::string &path, std::vector<ProbePacket> &packets);
bool ProbeStreams(const std::string &path, std::vector<std::map<std::string, std::string>> &streams);

// A read-only view of a whole file.
class MappedFile {
 public:
  explicit MappedFile(const std::string &path);
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  bool IsOpen() const { return data != nullptr; }
  unsigned char *Begin() const { return data; }
  unsigned char *End() const { return data + size; }
  size_t Size() const { return size; }

 private:
  unsigned char *data = nullptr;
  size_t size = 0;
};
