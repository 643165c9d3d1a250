#include "cli/repair_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/mkv_repair.h"
#include "cli/mp4_repair.h"
#include "host/error_text.h"
#include "cli/volume_listing.h"
#include "extfile/volume_name.h"
#include "platform/win32.h"
#include "riff/avi_layout.h"
#include "util/byte_codec.h"

namespace {

namespace fs = std::filesystem;

// A volume is read and copied in pieces of this size: what repair holds in
// memory does not grow with the volumes.
constexpr size_t kPieceBytes = 1u << 20;

void Say(FILE *err, const std::string &text) { std::fprintf(err, "%s\n", text.c_str()); }

// The size of the header area at the start of `name`: read in pieces until
// the first chunk inside LIST movi shows (false when it never does).
bool ReadHeaderArea(const std::string &name, size_t &headerSize) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> head;
  for (;;) {
    const size_t have = head.size();
    head.resize(have + kPieceBytes);
    in.read(reinterpret_cast<char *>(head.data() + have), static_cast<std::streamsize>(kPieceBytes));
    head.resize(have + static_cast<size_t>(in.gcount()));
    if (in.bad()) return false;
    const AviHeaderSearch search = FindAviHeaderArea(head.data(), head.size(), headerSize);
    if (search != AviHeaderSearch::kNeedMore) return search == AviHeaderSearch::kFound;
    if (head.size() == have) return false;  // the file ended first
  }
}

// The 8-byte chunk header at `at`; false when it cannot be read.
bool ReadChunkHeader(std::ifstream &in, uint64_t at, uint8_t (&header)[8]) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  return static_cast<bool>(in.read(reinterpret_cast<char *>(header), sizeof header));
}

bool IsPrintableId(const uint8_t *id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  }
  return true;
}

// Whether the volume of `size` bytes is whole RIFF forms up to exactly its
// end, each form's chunks following one another at even offsets up to the
// form's end: an index written behind data of odd length without a pad
// byte cannot be read, and the volume is not finished. Only chunk headers
// are read.
bool IsFinished(std::ifstream &in, uint64_t size) {
  uint64_t at = 0;
  uint8_t header[8];
  while (at + 12 <= size) {
    if (!ReadChunkHeader(in, at, header) || std::memcmp(header, "RIFF", 4) != 0) return false;
    const uint64_t formSize = GetLE32(header + 4);
    const uint64_t formEnd = at + 8 + formSize;
    uint64_t chunk = at + 12;
    while (chunk + 8 <= formEnd && chunk + 8 <= size) {
      if (!ReadChunkHeader(in, chunk, header) || !IsPrintableId(header)) return false;
      const uint64_t chunkSize = GetLE32(header + 4);
      chunk += 8 + chunkSize + (chunkSize & 1);
    }
    if (chunk != formEnd && chunk != formEnd + 1) return false;
    at = formEnd + (formSize & 1);
  }
  return at == size || at == size + 1;
}

// One volume of the set as the stream sees it.
struct VolumePart {
  bool read = false;      // the volume was read whole, from `from` on
  bool finished = false;  // IsFinished
  uint64_t size = 0;
};

// Appends the bytes of `name` from `from` on to `out`, in pieces. A later
// volume that holds no more than its header area (the recording stopped
// right after opening it, before its first data reached the disk) adds
// nothing and is unfinished.
VolumePart AppendVolume(const std::string &name, uint64_t from, std::ofstream &out) {
  VolumePart part;
  std::ifstream in(name, std::ios::binary);
  std::error_code error;
  part.size = fs::file_size(name, error);
  if (!in || error) return part;
  if (from > 0 && part.size <= from) {
    part.read = true;
    return part;
  }
  part.finished = IsFinished(in, part.size);
  in.clear();
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<char> piece(kPieceBytes);
  uint64_t left = part.size - from;
  while (left > 0 && out) {
    const size_t want = left < kPieceBytes ? static_cast<size_t>(left) : kPieceBytes;
    if (!in.read(piece.data(), static_cast<std::streamsize>(want))) return part;
    out.write(piece.data(), static_cast<std::streamsize>(want));
    left -= want;
  }
  part.read = true;
  return part;
}

// What joining the volumes into one stream found.
enum class Joined { kMade, kFinished, kUnreadable, kUnwritable };

// The stream: the first volume whole, the later ones behind their header
// areas (a copy of the first's, or the room left for it). `largest` is the
// largest volume's size.
Joined JoinVolumes(const std::vector<VolumeEntry> &volumes, size_t headerSize, const std::string &stream,
                   int64_t &largest, std::string &unreadable) {
  std::ofstream out(stream, std::ios::binary | std::ios::trunc);
  bool finished = true;
  largest = 0;
  for (size_t v = 0; v < volumes.size() && out; ++v) {
    const VolumePart part = AppendVolume(volumes[v].file, v == 0 ? 0 : headerSize, out);
    if (!part.read) {
      out.close();
      fs::remove(stream);
      unreadable = volumes[v].file;
      return Joined::kUnreadable;
    }
    finished = finished && part.finished;
    if (static_cast<int64_t>(part.size) > largest) largest = static_cast<int64_t>(part.size);
  }
  out.close();
  if (!out) {
    fs::remove(stream);
    return Joined::kUnwritable;
  }
  if (!finished) return Joined::kMade;
  fs::remove(stream);
  return Joined::kFinished;
}

// A work directory of repair's own beside the set: the first of
// .tavwrite-repair, .tavwrite-repair-2, ... that it makes itself, so that
// nothing of the user's at those names is written or deleted; empty when
// none can be made.
fs::path MakeWorkDirectory(const fs::path &parent) {
  for (int n = 1; n <= 100; ++n) {
    const fs::path candidate = parent / (".tavwrite-repair" + (n == 1 ? std::string() : "-" + std::to_string(n)));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate;
    if (error && error != std::errc::file_exists) return fs::path();
  }
  return fs::path();
}

// Writes `stream` as `tavwrite write` does into `directory` (repair's own),
// at volumes of at most `largest` bytes, quietly; the write's status.
int RewriteStream(const CommandLine &line, IWriterLink &link, const WriteStreams &streams,
                  const std::string &stream, const fs::path &directory, const std::string &first,
                  int64_t largest, std::string &output) {
  std::error_code ignored;
  CommandLine write = line;
  write.command = Command::kWrite;
  write.input = stream;
  write.output = (directory / fs::path(first).filename()).string();
  write.format = "auto";
  write.boundary = largest;
  write.quiet = true;
  output = write.output;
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
  return status;
}

// The permissions of the old volumes, in order: a rebuilt volume keeps the
// mode of the one it replaces (a later volume beyond the old set, the last
// one's), not the mode the umask gives a new file. Windows keeps what its
// files get, as before.
std::vector<fs::perms> OldModes(const std::vector<VolumeEntry> &volumes) {
  std::vector<fs::perms> modes;
  for (const VolumeEntry &volume : volumes) {
    std::error_code error;
    const fs::file_status status = fs::status(volume.file, error);
    modes.push_back(error ? fs::perms::unknown : status.permissions());
  }
  return modes;
}

void KeepMode(const std::string &name, fs::perms mode) {
#ifdef _WIN32
  (void)name;
  (void)mode;
#else
  std::error_code ignored;
  if (mode != fs::perms::unknown) fs::permissions(name, mode, fs::perm_options::replace, ignored);
#endif
}

// Every volume of the set held open while repair reads it and writes the
// new set, shared for reading only: a recording that still writes a volume
// makes the hold fail with the sharing violation, as a second writer does,
// and no recording can start on the set meanwhile.
class CVolumeSetHold {
 public:
  CVolumeSetHold() = default;
  ~CVolumeSetHold() { Release(); }
  CVolumeSetHold(const CVolumeSetHold &) = delete;
  CVolumeSetHold &operator=(const CVolumeSetHold &) = delete;

  // S_OK, or the failed open's code with `failed` naming its volume.
  HRESULT Take(const std::vector<VolumeEntry> &volumes, std::string &failed) {
    for (const VolumeEntry &volume : volumes) {
      HANDLE handle = CreateFileA(volume.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        const HRESULT result = HResultFromWin32(GetLastError());
        failed = volume.file;
        Release();
        return result;
      }
      handles.push_back(handle);
    }
    return S_OK;
  }
  // Lets go before the rebuilt volumes take the old names (Windows renames
  // no file over one held open).
  void Release() {
    for (HANDLE handle : handles) CloseHandle(handle);
    handles.clear();
  }

 private:
  std::vector<HANDLE> handles;
};

// The rebuilt volumes take the old names and modes; old volumes beyond them go.
bool TakeOldNames(const std::vector<VolumeEntry> &volumes, const std::vector<VolumeEntry> &rebuilt,
                  const fs::path &directory, FILE *err) {
  VolumeSetName set;
  ParseVolumeName(volumes.front().file, set);
  const std::vector<fs::perms> modes = OldModes(volumes);
  for (size_t v = 0; v < rebuilt.size(); ++v) {
    std::error_code error;
    KeepMode(rebuilt[v].file, modes[v < modes.size() ? v : modes.size() - 1]);
    fs::rename(rebuilt[v].file, MakeVolumeName(set, static_cast<int32_t>(v)), error);
    if (error) {
      Say(err, "tavwrite: cannot move " + rebuilt[v].file + " to " + MakeVolumeName(set, static_cast<int32_t>(v)) +
                   ": " + error.message() + "; the volumes from there on are left in " + directory.string());
      return false;
    }
  }
  std::error_code ignored;
  for (size_t v = rebuilt.size(); v < volumes.size(); ++v) fs::remove(volumes[v].file, ignored);
  fs::remove_all(directory, ignored);
  return true;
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
  // Matroska and WebM volumes are mended in place (cli/mkv_repair.h).
  if (volumes.front().kind == VolumeEntry::Kind::kMkv) return RepairMkvSet(volumes, err);
  // Fragmented MP4 volumes too (cli/mp4_repair.h).
  if (volumes.front().kind == VolumeEntry::Kind::kMp4) return RepairMp4Set(volumes, err);
  const std::string &first = volumes.front().file;
  CVolumeSetHold hold;
  std::string held;
  result = hold.Take(volumes, held);
  if (FAILED(result)) {
    Say(err, FailureLine("cannot repair " + held, result) + "; nothing was changed");
    return kExitFailure;
  }
  size_t headerSize = 0;
  if (!ReadHeaderArea(first, headerSize)) {
    Say(err, "tavwrite: " + first + " has no AVI header area to rebuild from; nothing was changed");
    return kExitFailure;
  }

  // Every work file lives in a directory repair made: the joined stream,
  // the rebuilt volumes, the write's listing.
  const fs::path directory = MakeWorkDirectory(fs::path(first).parent_path());
  if (directory.empty()) {
    Say(err, "tavwrite: cannot make a work directory beside " + first + "; nothing was changed");
    return kExitFailure;
  }
  const std::string stream = (directory / "joined.tavwrite-repair").string();
  int64_t largest = 0;
  std::string unreadable;
  const Joined joined = JoinVolumes(volumes, headerSize, stream, largest, unreadable);
  if (joined != Joined::kMade) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  switch (joined) {
    case Joined::kUnreadable:
      Say(err, "tavwrite: cannot read " + unreadable + " whole; nothing was changed");
      return kExitFailure;
    case Joined::kUnwritable:
      Say(err, "tavwrite: cannot write " + stream + "; nothing was changed");
      return kExitFailure;
    case Joined::kFinished:
      Say(err, "tavwrite: " + first + ": every volume is finished already; nothing was changed");
      return kExitSuccess;
    case Joined::kMade:
      break;
  }

  std::string output;
  const int status = RewriteStream(line, link, streams, stream, directory, first, largest, output);
  std::vector<VolumeEntry> rebuilt;
  if (status != kExitSuccess || FAILED(ListVolumes(output, rebuilt))) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    Say(err, "tavwrite: " + first + " could not be rebuilt; nothing was changed");
    return kExitFailure;
  }
  hold.Release();
  if (!TakeOldNames(volumes, rebuilt, directory, err)) return kExitFailure;
  Say(err, "tavwrite: " + first + ": " + std::to_string(volumes.size()) + " volumes rebuilt into " +
               std::to_string(rebuilt.size()) + ", each with its own headers");
  std::vector<VolumeEntry> listed;
  if (SUCCEEDED(ListVolumes(first, listed)) && !PrintVolumeList(streams.out, err, listed)) return kExitFailure;
  return kExitSuccess;
}
