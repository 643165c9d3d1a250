// The writer as the program uses it: made by its class factory and driven
// only through its COM interfaces (IBaseFilter, IFileSinkFilter, ITavwriter,
// the input pin and the pin's IStream), in a small graph with a sample
// source upstream that delivers the input as media samples. The graph
// records the writer's events; each volume event's name block is copied and
// freed with CoTaskMemFree.
#pragma once

#include <string>
#include <vector>

#include "host/writer_link.h"
#include "platform/dshow.h"

class CRecordingGraph;
class CSampleSourceFilter;
struct ITavwriter;

class CComWriterLink : public IWriterLink {
 public:
  CComWriterLink() = default;
  // Stops the graph and releases everything; the writer closes its volumes.
  ~CComWriterLink() override;
  CComWriterLink(const CComWriterLink &) = delete;
  CComWriterLink &operator=(const CComWriterLink &) = delete;

  HRESULT Create() override;
  HRESULT SetRegistryBase(const std::string &key) override;
  HRESULT SetFileName(const std::string &path) override;
  HRESULT SetExtendedAccess(bool on) override;
  HRESULT SetBoundary(int64_t boundary) override;
  HRESULT GetBoundary(int64_t &boundary) override;
  HRESULT SetMaxVolumeDuration(int64_t duration) override;
  HRESULT RequestSplit() override;
  HRESULT ReloadSettings() override;
  HRESULT Connect(DWORD code, size_t sampleSize) override;
  HRESULT Run() override;
  HRESULT Deliver(const void *data, size_t size) override;
  // Filled in a buffer of the connection's allocator.
  HRESULT DeliverFilled(size_t capacity, const SampleFill &fill, size_t &got) override;
  // Bytes copied straight into the connection's samples, gathered over
  // calls: a sample goes to the writer once it holds `least` bytes, when it
  // is full, and at the end of a call of `least` bytes or more (a large
  // buffer keeps samples of its own). Small buffers (a live transport
  // stream's 1316 bytes) so cost one copy, as large ones do.
  HRESULT Gather(const void *data, size_t size, size_t least);
  // The sample being gathered goes to the writer now (nothing when empty).
  // Stop and the destructor drop a sample that was never delivered.
  HRESULT DeliverGathered();
  CAviDestination *Stream() override;
  HRESULT EndOfStream() override;
  HRESULT Stop() override;
  std::vector<std::string> TakeNewVolumes() override;
  std::vector<WriterWarning> TakeWarnings() override;

  // The writer's interfaces, without a reference (null before Create).
  ITavwriter *Writer() const { return writer; }
  IFileSinkFilter *FileSink() const { return fileSink; }

 private:
  class CPinStream;
  void Release();
  void DropGathered();
  // Moves the graph's volume and warning events into the lists below,
  // freeing their blocks.
  void CollectEvents();

  IBaseFilter *filter = nullptr;
  IFileSinkFilter *fileSink = nullptr;
  ITavwriter *writer = nullptr;
  IPin *inputPin = nullptr;
  IStream *pinStream = nullptr;
  CPinStream *streamAdapter = nullptr;
  CRecordingGraph *graph = nullptr;
  CSampleSourceFilter *source = nullptr;
  bool running = false;
  IMediaSample *gathered = nullptr;  // the sample being filled by Gather
  BYTE *gatheredBytes = nullptr;
  size_t gatheredSize = 0;
  size_t gatheredRoom = 0;
  std::vector<std::string> newVolumes;
  std::vector<WriterWarning> warnings;
};

// Wide text of narrow (ANSI code page) text, zero-terminated.
std::vector<WCHAR> NarrowToWideText(const std::string &text);
