// Writes a generated stream of 40 MiB into a volume set at the smallest
// boundary, as the sink commits staged blocks, and lists the volumes.
#include <cstdio>
#include <string>
#include <vector>

#include "extfile/extended_file.h"

// Opens the output named on the command line, sets its boundary before the first write, fills it
// with 640 blocks and then asks the same, still open file object for its volumes. The exit code is
// 2 for a wrong argument count, 1 when creating, writing or closing fails, else 0.
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tavdemo OUTPUT\n  writes 40 MiB into OUTPUT and its later volumes\n");
    return 2;
  }
  CUtilExtendedFile file;
  if (!file.Open(CHeapString(argv[1]), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                 CREATE_ALWAYS, 0, nullptr, 0)) {
    fprintf(stderr, "tavdemo: cannot create %s (error %lu)\n", argv[1],
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(64 * 1024);
  // 640 blocks of 65,536 bytes make 41,943,040, the 40 MiB that the usage text promises.
  const int blocks = 640;
  for (int i = 0; i < blocks; ++i) {
    // Byte b of block i is (i + b) modulo 256: block 3 starts 3, 4, 5, so neighbouring blocks
    // differ.
    for (size_t b = 0; b < block.size(); ++b) block[b] = static_cast<BYTE>(i + b);
    DWORD written = 0;
    if (!file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, TRUE, 0)) {
      fprintf(stderr, "tavdemo: write failed after %lld bytes (error %lu)\n",
              static_cast<long long>(file.LogicalSize()), static_cast<unsigned long>(GetLastError()));
      return 1;
    }
  }
  printf("%lld bytes in %d volumes (boundary %lld bytes):\n", static_cast<long long>(file.LogicalSize()),
         file.VolumeCount(), static_cast<long long>(file.Boundary()));
  for (int32_t v = 0; v < file.VolumeCount(); ++v) {
    CHeapString name;
    file.GetVolumeName(v, name);
    printf("  %2d  %-60s %12lld\n", v + 1, name.Text(), static_cast<long long>(file.GetVolumeLength(v)));
  }
  return file.Close() ? 0 : 1;
}
