#include "volume_driver.h"

#include <algorithm>
#include <fstream>

#include "filter/staging_writer.h"

ReplayResult ReplayThroughPackManager(const std::string &input, const std::string &output,
                                      const ReplayOptions &options) {
  ReplayResult result;
  // One read of the whole file (a byte-wise copy takes minutes in a
  // sanitized build).
  std::ifstream in(input, std::ios::binary | std::ios::ate);
  std::vector<BYTE> source(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char *>(source.data()), static_cast<std::streamsize>(source.size()));
  if (source.empty()) {
    result.error = "cannot read " + input;
    return result;
  }
  CPackManager file;
  if (!file.SetStreamFormat(options.code)) {
    result.error = "format refused";
    return result;
  }
  if (!file.Open(CHeapString(output.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                 CREATE_ALWAYS, 0, nullptr, 0)) {
    result.error = "cannot open the set";
    return result;
  }
  file.SetBoundary(options.boundary);

  // The sink's own staging: the 256 KiB ring, commits from 16 KiB on, the
  // full-ring release, the drain at the end.
  CStagingWriter staging(file);
  if (!staging.CreateRing()) {
    result.error = "no staging ring";
    return result;
  }
  for (size_t at = 0; at < source.size() && result.error.empty(); at += options.chunk) {
    size_t n = std::min(options.chunk, source.size() - at);
    HRESULT staged = staging.Stage(source.data() + at, static_cast<DWORD>(n));
    if (FAILED(staged)) result.error = "write failed at " + std::to_string(at);
  }
  // The sink's drain ends at the first write that takes nothing; a replay
  // may go on draining (bounded).
  for (int round = 0; staging.Staged() != 0 && result.error.empty() && round < 64; ++round) {
    if (FAILED(staging.Drain())) result.error = "drain failed";
    if (options.stopAtEmptyWrite) break;
  }
  result.leftOver = staging.Staged();
  result.headerSize = file.GetVolumeHeaderSize();
  for (int32_t i = 0; i < file.VolumeCount(); ++i) {
    CHeapString name;
    file.GetVolumeName(i, name);
    result.volumes.emplace_back(name.Text());
  }
  if (!file.Close() && result.error.empty()) result.error = "close failed";
  result.ok = result.error.empty();
  return result;
}
