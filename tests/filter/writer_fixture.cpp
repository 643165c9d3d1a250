/*
 * Makes a writer filter and a sample source, joins both to a recording graph, and wraps the calls
 * the sink's tests make on them. A test names an output file, connects the source's pin to the
 * writer's, delivers bytes and then reads back the events the graph has recorded. The fixture
 * holds plain COM references, so whatever SetUp or Stream takes, TearDown gives back before the
 * base class's teardown.
 */
#include "writer_fixture.h"

#include <filesystem>
#include <system_error>

#include "filter/volume_event.h"
#include "filter/warning_event.h"
#include "tests/testing/isolated_registry.h"

// Passing -1 makes the first call count the terminating null, so "ab" gives three elements. A
// failed conversion leaves one zero element, so data() still points to a terminated string.
std::vector<WCHAR> ToWide(const std::string &text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<WCHAR> wide(static_cast<size_t>(length > 0 ? length : 1), 0);
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

// The same size and seed give the same bytes, and a shorter pattern is the start of a longer one.
// The arithmetic wraps at 32 bits; the top byte is used because the low bits of such a generator
// repeat after short periods.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

CMediaType StreamType(const GUID &major, const GUID &sub) {
  CMediaType type;
  type.SetType(&major);
  type.SetSubtype(&sub);
  return type;
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string &path) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  // Stays empty when the current directory can't be read; the destructor then restores nothing.
  if (!error) previous = current.string();
  std::filesystem::current_path(path, error);
  EXPECT_FALSE(error) << path << ": " << error.message();
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (!previous.empty()) {
    std::error_code error;
    std::filesystem::current_path(previous, error);
    EXPECT_FALSE(error) << previous << ": " << error.message();
  }
}

void WriterTest::SetUp() {
  UseIsolatedRegistry();
  ObjectCountTest::SetUp();
  HRESULT result = S_OK;
  CUnknown *object = CTavwriter::CreateInstance(nullptr, &result);
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(result, S_OK);
  writer = static_cast<CTavwriter *>(object);
  // A CUnknown object starts with a count of zero, so this reference keeps the writer alive. The
  // query below adds another one, held in filter.
  writer->NonDelegatingAddRef();
  ASSERT_EQ(writer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter)),
            S_OK);
  graph = MakeObject<CRecordingGraph>();
  source = MakeObject<CSampleSourceFilter>(OLESTR("Output"));
  ASSERT_EQ(graph->AddFilter(filter, OLESTR("writer")), S_OK);
  ASSERT_EQ(graph->AddFilter(source, OLESTR("source")), S_OK);
}

// An ASSERT in SetUp can return early, hence the null tests. The events' blocks are freed through
// the graph, so that comes before its release.
void WriterTest::TearDown() {
  if (stream != nullptr) stream->Release();
  if (graph != nullptr) {
    graph->FreeParam2OfEvents(kVolumeEventCode);
    graph->FreeParam2OfEvents(kWarningEventCode);
    graph->Release();
  }
  if (source != nullptr) source->Release();
  if (filter != nullptr) filter->Release();
  if (writer != nullptr) writer->NonDelegatingRelease();
  ObjectCountTest::TearDown();
}

HRESULT WriterTest::Name(const std::string &name, const AM_MEDIA_TYPE *type) {
  return writer->SetFileName(ToWide(name).data(), type);
}

HRESULT WriterTest::NameSmall(const std::string &file) {
  const HRESULT named = Name(dir.File(file));
  if (FAILED(named)) return named;
  return Param(kParamBoundary, kMinimumBoundary);
}

HRESULT WriterTest::Connect(const GUID &major, const GUID &sub) {
  const CMediaType type = StreamType(major, sub);
  return graph->ConnectDirect(source->Pin(), Pin(), &type);
}

HRESULT WriterTest::Deliver(const std::string &bytes) {
  return source->Pin()->Deliver(bytes.data(), static_cast<LONG>(bytes.size()));
}

std::vector<std::string> WriterTest::VolumeEventNames() {
  std::vector<std::string> names;
  for (const RecordedEvent &event : graph->Events()) {
    if (event.code != kVolumeEventCode) continue;
    EXPECT_EQ(event.param1, 1);
    const char *block = reinterpret_cast<const char *>(event.param2);
    // A null block still adds an entry, so the list keeps one name for each volume event.
    names.push_back(block != nullptr ? std::string(block) : std::string("<null>"));
  }
  return names;
}

// SetParameter gets the address of the local value, which is valid only during the call.
HRESULT WriterTest::Param(DWORD id, int64_t value) {
  return writer->SetParameter(id, reinterpret_cast<ULONG_PTR>(&value));
}

// Asks for the interface once and keeps it. The fixture owns the reference, so callers don't
// release the result.
IStream *WriterTest::Stream() {
  if (stream == nullptr) Pin()->NonDelegatingQueryInterface(IID_IStream, reinterpret_cast<void **>(&stream));
  return stream;
}
