/*
 * Gives a test a directory of its own, removed with the object, and small helpers for whole files.
 * File system errors come back as plain values, not exceptions.
 */
#include "tests/testing/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
std::atomic<int> counter{0};

std::string DefaultParent() {
  const char *chosen = std::getenv("TAVWRITE_TEST_DIR");
  if (chosen != nullptr && chosen[0] != '\0') return chosen;
  return fs::temp_directory_path().string();
}
}  // namespace

TempDir::TempDir() : TempDir(DefaultParent()) {}

TempDir::TempDir(const std::string &parent) {
  std::error_code ignored;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::ostringstream name;
    // An unseeded rand() repeats in every process, and the counter is unique only within one, so
    // names may collide between programs.
    name << "tavtest-" << std::rand() << "-" << counter++;
    fs::path candidate = fs::path(parent) / name.str();
    // Returns false when the directory already exists, so a taken name leads to another attempt.
    if (fs::create_directory(candidate, ignored)) {
      path = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The path is empty when no attempt succeeded, and then there is nothing to remove.
  if (!path.empty()) fs::remove_all(path, ignored);
}

std::string TempDir::File(const std::string &name) const {
  return (fs::path(path) / name).string();
}

bool FileExists(const std::string &name) {
  std::error_code ignored;
  return fs::exists(name, ignored);
}

long long FileSize(const std::string &name) {
  std::error_code error;
  auto size = fs::file_size(name, error);
  // -1 marks a missing or unreadable file, keeping it apart from an empty one.
  return error ? -1 : static_cast<long long>(size);
}

std::string ReadWholeFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteWholeFile(const std::string &name, const std::string &bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
