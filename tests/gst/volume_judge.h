// Volumes judged by readers we did not write: ffprobe and ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Standard output of a shell command; `status` its exit status.
std::string RunCommand(const std::string &command, int &status);

// The files of the directory, sorted by name.
std::vector<std::string> FilesIn(const std::string &directory);

// The volume set on disk whose first volume is `first`, by the writer's
// naming, in order.
std::vector<std::string> VolumeSet(const std::string &first);

// Video frames ffprobe reads from the file; -1 when it cannot read it.
int VideoFrames(const std::string &file);

// The lines `ffmpeg -v error` prints decoding the file alone; `status` is
// its exit status.
std::string DecodeErrors(const std::string &file, int &status);

// MD5 of every packet of the file's first video stream, in order.
std::vector<std::string> VideoPacketHashes(const std::string &file);
