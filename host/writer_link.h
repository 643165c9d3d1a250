// What the write command needs of the writer, in the order a host uses it.
// The program's link goes through the writer's COM interfaces in a graph
// (host/com_writer_link.h); tests put a recording link in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/avi_delivery_rules.h"
#include "platform/win32.h"

// The answer of Create in a build without the writer filter (a failure code
// of this program's own).
constexpr HRESULT kWriterNotAvailable = static_cast<HRESULT>(0xA0040002u);

// A warning of the writer (its warning event): the kind's stable number
// (api/itavwriter.h) and the line, which names the volume and the stream
// offset.
struct WriterWarning {
  uint32_t kind = 0;
  std::string text;
};

class IWriterLink {
 public:
  virtual ~IWriterLink() = default;

  // Creates the writer. Fails when it cannot be made.
  virtual HRESULT Create() = 0;
  // Moves the writer's settings to `key`\File (parameter 0x7FFFFF00).
  virtual HRESULT SetRegistryBase(const std::string &key) = 0;
  // Names the output (an absolute path): the writer creates it empty and
  // sets the boundary to the file system's limit.
  virtual HRESULT SetFileName(const std::string &path) = 0;
  virtual HRESULT SetExtendedAccess(bool on) = 0;
  virtual HRESULT SetBoundary(int64_t boundary) = 0;
  // The boundary in force: the stored one until naming, then the file
  // system's limit as the writer clamps it.
  virtual HRESULT GetBoundary(int64_t &boundary) = 0;
  // The longest a volume may last on the stream's own clock, in 100 ns
  // units, 0 for no limit (parameter 0x504).
  virtual HRESULT SetMaxVolumeDuration(int64_t duration) {
    (void)duration;
    return E_NOTIMPL;
  }
  // The next volume begins at the next random-access point of the bytes
  // delivered from now on (parameter 0x505).
  virtual HRESULT RequestSplit() { return E_NOTIMPL; }
  // Loads the stored settings again (from the registry base in use), so
  // that the writer, which saves its boundary when it goes away, saves what
  // was stored rather than what a run used.
  virtual HRESULT ReloadSettings() = 0;
  // Connects with the media type of stream format `code`, samples of at
  // most `sampleSize` bytes.
  virtual HRESULT Connect(DWORD code, size_t sampleSize) = 0;
  virtual HRESULT Run() = 0;
  // One media sample.
  virtual HRESULT Deliver(const void *data, size_t size) = 0;
  // Fills a sample of at most `capacity` bytes in its own buffer through
  // `fill`, which reports the bytes it put there, and delivers them (nothing
  // when it put none). A failure of `fill` is the answer, with nothing
  // delivered; `got` is what it put either way.
  using SampleFill = std::function<HRESULT(void *buffer, size_t capacity, size_t &got)>;
  virtual HRESULT DeliverFilled(size_t capacity, const SampleFill &fill, size_t &got) {
    std::vector<uint8_t> buffer(capacity);
    HRESULT result = fill(buffer.data(), capacity, got);
    if (FAILED(result) || got == 0) return result;
    return Deliver(buffer.data(), got);
  }
  // The pin's stream, for positioned writes; null before Connect.
  virtual CAviDestination *Stream() = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT Stop() = 0;
  // File names of volumes opened since the last call (the volume events).
  virtual std::vector<std::string> TakeNewVolumes() = 0;
  // The writer's warnings since the last call, in the order raised (each
  // after the volume it names, which TakeNewVolumes has reported by then).
  virtual std::vector<WriterWarning> TakeWarnings() { return {}; }
};
