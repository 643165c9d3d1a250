// A writer in a recording graph with a sample source, for the sink's tests.
//
// The writer joins the graph first (the graph changes the states of its
// filters in that order, downstream first, as a filter graph does). Names
// are made below a fresh directory; the registry is isolated.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/recording_graph.h"
#include "host/sample_source.h"
#include "filter/tavwriter.h"
#include "filter/tavwriter_filter.h"
#include "filter/tavwriter_input_pin.h"
#include "platform/media_types.h"
#include "tests/dshow/com_ptr.h"
#include "tests/testing/temp_dir.h"

// Wide text of a narrow (UTF-8 / ANSI) string.
std::vector<WCHAR> ToWide(const std::string &text);
// A pattern of `size` bytes that differs with `seed`.
std::string Pattern(size_t size, unsigned seed = 0);
// A type with the given major type and subtype and no format.
CMediaType StreamType(const GUID &major, const GUID &sub);

// Makes `path` the working directory for the scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string &path);
  ~ScopedWorkingDirectory();

 private:
  std::string previous;
};

class WriterTest : public ObjectCountTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // SetFileName with a narrow name.
  HRESULT Name(const std::string &name, const AM_MEDIA_TYPE *type = nullptr);
  // Names dir/file and sets the smallest boundary (after naming, as a host does).
  HRESULT NameSmall(const std::string &file);
  // The source's pin to the writer's.
  HRESULT Connect(const GUID &major, const GUID &sub);
  // A pass-through stream: the file takes every byte it is offered.
  // Wave file data: a format the pack manager passes through unlooked at.
  HRESULT ConnectPassThrough() { return Connect(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE); }
  HRESULT Deliver(const std::string &bytes);
  // The names carried by the volume events so far, in order.
  std::vector<std::string> VolumeEventNames();
  HRESULT Param(DWORD id, int64_t value);
  CTavwriterInputPin *Pin() { return writer->Pin(); }
  IStream *Stream();

  TempDir dir;
  CRecordingGraph *graph = nullptr;
  CSampleSourceFilter *source = nullptr;
  CTavwriter *writer = nullptr;
  IBaseFilter *filter = nullptr;  // the writer's, with a reference

 private:
  IStream *stream = nullptr;
};
