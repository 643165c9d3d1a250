// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>

class TempDir {
 public:
  // Under TAVWRITE_TEST_DIR when set (to place a test on a given file
  // system), else under the system's temporary directory.
  TempDir();
  explicit TempDir(const std::string &parent);
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &Path() const { return path; }
  // Path() joined with `name` by the platform's separator.
  std::string File(const std::string &name) const;

 private:
  std::string path;
};

// Whole-file helpers for checking what reached the disk.
bool FileExists(const std::string &name);
long long FileSize(const std::string &name);  // -1 when missing
std::string ReadWholeFile(const std::string &name);
bool WriteWholeFile(const std::string &name, const std::string &bytes);
