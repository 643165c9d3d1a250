/*
 * Turns a record of volumes into one of four text formats and puts the result on disk.
 * SetListKindOf picks the format from a path, SetRecord::Add lays the volumes end to end on one
 * timeline, FormatSetList hands the record to the matching formatter, and WriteSetList saves the
 * text through a temporary file. Times stay in 90 kHz ticks until SecondsText prints them.
 */
#include "cli/set_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/win32_result.h"

namespace {

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// 90000 ticks make one second: 135000 gives "1.500000". Even the largest int64_t needs only 15
// digits before the point, so 32 bytes are enough.
std::string SecondsText(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(ticks) / 90000.0);
  return text;
}

std::string DirectoryOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The directories are compared as text, so "/v/./a.ts" does not count as lying in "/v" and keeps
// its full path. For a name without a slash, npos + 1 wraps to 0 and the whole name is kept.
std::string NameFor(const std::string &file, const std::string &listDirectory) {
  if (DirectoryOf(file) == listDirectory) return file.substr(file.find_last_of('/') + 1);
  return file;
}

std::string JsonString(const std::string &text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// ffconcat quotes a name in single quotes; a quote inside is '\''.
std::string ConcatQuoted(const std::string &name) {
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Hls(const SetRecord &record, const std::string &directory) {
  // The longest volume sets the target, rounded up to whole seconds: 900000 ticks give 10, 900001
  // give 11. An empty record gives 0, which the header line raises to 1.
  int64_t longest = 0;
  for (const ListedVolume &volume : record.volumes) longest = std::max(longest, volume.duration);
  // Every #EXTINF rounded must not exceed the target duration.
  const int64_t target = (longest + 89999) / 90000;
  // A map (EXT-X-MAP) in a playlist that is not of I-frames only needs
  // version 6; byte ranges alone need 4.
  const bool mapped = std::any_of(record.volumes.begin(), record.volumes.end(),
                                  [](const ListedVolume &volume) { return volume.initBytes > 0; });
  std::string text = "#EXTM3U\n#EXT-X-VERSION:" + std::string(mapped ? "6" : "3") + "\n#EXT-X-TARGETDURATION:" +
                     std::to_string(target < 1 ? 1 : target) + "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:EVENT\n";
  for (const ListedVolume &volume : record.volumes) {
    const std::string name = NameFor(volume.file, directory);
    // A volume of 1000 bytes with 200 initBytes gets the map "200@0" and the byte range "800@200".
    // The order counts: a map applies to the segments after it, and the range must come before the
    // name it belongs to.
    if (volume.initBytes > 0) {
      text += "#EXT-X-MAP:URI=\"" + name + "\",BYTERANGE=\"" + std::to_string(volume.initBytes) + "@0\"\n";
    }
    text += "#EXTINF:" + SecondsText(volume.duration) + ",\n";
    if (volume.initBytes > 0) {
      text += "#EXT-X-BYTERANGE:" + std::to_string(volume.bytes - volume.initBytes) + "@" +
              std::to_string(volume.initBytes) + "\n";
    }
    text += name + "\n";
  }
  if (record.complete) text += "#EXT-X-ENDLIST\n";
  return text;
}

std::string Csv(const SetRecord &record, const std::string &directory) {
  std::string text;
  for (const ListedVolume &volume : record.volumes) {
    std::string name = NameFor(volume.file, directory);
    // A comma, quote or newline would break the row apart, so such a name is quoted and its own
    // quotes doubled: a"b,c becomes "a""b,c".
    if (name.find_first_of(",\"\n") != std::string::npos) {
      std::string quoted = "\"";
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      name = quoted + "\"";
    }
    text += name + "," + SecondsText(volume.start) + "," + SecondsText(volume.start + volume.duration) + "," +
            std::to_string(volume.bytes) + "\n";
  }
  return text;
}

std::string Concat(const SetRecord &record, const std::string &directory) {
  std::string text = "ffconcat version 1.0\n";
  for (const ListedVolume &volume : record.volumes) {
    text += "file " + ConcatQuoted(NameFor(volume.file, directory)) + "\n";
    // Without this line ffmpeg takes the length from the file itself; a 0 would be a false length.
    if (volume.timed) text += "duration " + SecondsText(volume.duration) + "\n";
  }
  return text;
}

std::string Json(const SetRecord &record) {
  int64_t bytes = 0;
  int64_t duration = 0;
  std::string text = "{\n  \"volumes\": [";
  for (size_t i = 0; i < record.volumes.size(); ++i) {
    const ListedVolume &volume = record.volumes[i];
    bytes += volume.bytes;
    duration += volume.duration;
    text += i == 0 ? "\n" : ",\n";
    text += "    {\"index\": " + std::to_string(i + 1) + ", \"file\": " + JsonString(volume.file) +
            ", \"bytes\": " + std::to_string(volume.bytes);
    if (volume.timed) {
      text += ", \"start\": " + SecondsText(volume.start) + ", \"end\": " + SecondsText(volume.start + volume.duration) +
              ", \"duration\": " + SecondsText(volume.duration);
    } else {
      text += ", \"start\": null, \"end\": null, \"duration\": null";
    }
    text += "}";
  }
  text += record.volumes.empty() ? "],\n" : "\n  ],\n";
  text += "  \"complete\": " + std::string(record.complete ? "true" : "false") + ",\n  \"bytes\": " +
          std::to_string(bytes) + ",\n  \"duration\": " + SecondsText(duration) + "\n}\n";
  return text;
}

}  // namespace

bool SetListKindOf(const std::string &path, SetListKind &kind) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // The dot must lie in the last path component: "/rec.d/list" has its dot before the last slash,
  // hence no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = Lower(path.substr(dot + 1));
  if (extension == "m3u8") {
    kind = SetListKind::kHls;
  } else if (extension == "csv") {
    kind = SetListKind::kCsv;
  } else if (extension == "ffconcat") {
    kind = SetListKind::kFfconcat;
  } else if (extension == "json") {
    kind = SetListKind::kJson;
  } else {
    return false;
  }
  return true;
}

void SetRecord::Add(const std::string &file, int64_t bytes, bool timed, int64_t duration) {
  ListedVolume volume;
  volume.file = file;
  volume.bytes = bytes;
  volume.timed = timed;
  volume.duration = timed ? duration : 0;
  // The start is fixed here, so a corrected duration of the last volume must be set before the
  // next Add; later it would not move the starts behind it. After a volume at 0 lasting 900000 the
  // next starts at 900000; an untimed one lasts 0.
  if (!volumes.empty()) volume.start = volumes.back().start + volumes.back().duration;
  volumes.push_back(volume);
}

std::string FormatSetList(SetListKind kind, const SetRecord &record, const std::string &listDirectory) {
  switch (kind) {
    case SetListKind::kHls: return Hls(record, listDirectory);
    case SetListKind::kCsv: return Csv(record, listDirectory);
    case SetListKind::kFfconcat: return Concat(record, listDirectory);
    case SetListKind::kJson: return Json(record);
  }
  return std::string();
}

HRESULT WriteSetList(const std::string &path, SetListKind kind, const SetRecord &record) {
  const std::string text = FormatSetList(kind, record, DirectoryOf(path));
  // Beside the list, so that the rename stays within one directory and need not cross file
  // systems.
  const std::string temporary = path + ".tmp";
  std::FILE *file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return HResultFromWin32(ERROR_ACCESS_DENIED);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose flushes what is still buffered, so a full disk may show only here. It runs even after a
  // short write, so the file is not left open.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    return HResultFromWin32(ERROR_WRITE_FAULT);
  }
  // Over the old list at once: a reader sees the old one or the new one.
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    return HResultFromWin32(ERROR_ACCESS_DENIED);
  }
  return S_OK;
}
