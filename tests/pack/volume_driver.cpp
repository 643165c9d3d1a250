#include "volume_driver.h"

#include <fstream>
#include <iterator>

ReplayResult ReplayThroughPackManager(const std::string &input, const std::string &output,
                                      const ReplayOptions &options) {
  ReplayResult result;
  std::ifstream in(input, std::ios::binary);
  std::vector<BYTE> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

  std::vector<BYTE> staged;
  auto commit = [&](DWORD hint) -> DWORD {
    DWORD written = 0;
    if (!file.Write(staged.data(), static_cast<DWORD>(staged.size()), &written, 0, TRUE, hint)) {
      result.error = "write failed";
      return 0;
    }
    staged.erase(staged.begin(), staged.begin() + written);
    return written;
  };
  for (size_t at = 0; at < source.size() && result.error.empty(); at += options.chunk) {
    size_t n = std::min(options.chunk, source.size() - at);
    staged.insert(staged.end(), source.begin() + at, source.begin() + at + n);
    if (staged.size() >= 16384) commit(0);
  }
  for (int empty = 0; !staged.empty() && result.error.empty() && empty < 64;) {
    if (commit(1) == 0) {
      if (options.stopAtEmptyWrite) break;
      ++empty;
    }
  }
  result.leftOver = staged.size();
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
