// A recording graph holding a sample source and the test renderer, for the
// tests that need pins connected.
#pragma once

#include "com_ptr.h"
#include "host/recording_graph.h"
#include "host/sample_source.h"
#include "test_renderer.h"

class GraphTest : public ObjectCountTest {
 protected:
  void SetUp() override {
    ObjectCountTest::SetUp();
    graph = MakeObject<CRecordingGraph>();
    source = MakeObject<CSampleSourceFilter>(OLESTR("Output"));
    renderer = MakeObject<CTestRenderer>();
    ASSERT_EQ(graph->AddFilter(renderer, OLESTR("renderer")), S_OK);
    ASSERT_EQ(graph->AddFilter(source, OLESTR("source")), S_OK);
  }
  void TearDown() override {
    // The graph disconnects and releases its filters.
    renderer->Release();
    source->Release();
    graph->Release();
    ObjectCountTest::TearDown();
  }
  HRESULT Connect(const AM_MEDIA_TYPE *type) {
    return graph->ConnectDirect(source->Pin(), renderer->Input(), type);
  }
  HRESULT ConnectStream() {
    const CMediaType type = MakeType(kMajorStream, kSubProgram);
    return Connect(&type);
  }

  CRecordingGraph *graph = nullptr;
  CSampleSourceFilter *source = nullptr;
  CTestRenderer *renderer = nullptr;
};
