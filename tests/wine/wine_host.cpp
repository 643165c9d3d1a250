// A Windows host for Tavwrite.dll in the system's own DirectShow (Wine's on
// the test machines). One run per step, named by the first argument:
//
//   registered       the class keys, the filter category entry and the
//                    filter made from its moniker; the module's exports
//   unregistered     nothing of the module is left in the registry
//   graph-mpeg IN OUT   an MPEG-2 program stream delivered as media samples
//   graph-avi IN OUT    an AVI delivered through the pin's IStream
//   graph-warning IN OUT   a transport stream that gives a warning event
//   page OUT MARKERS    the property page in OleCreatePropertyFrame, driven
//                       through its controls
//   avi-seek VOLUME FRAMES FRAME_TIME
//                       a volume of FRAMES video frames of FRAME_TIME (100 ns
//                       units each) played through the system's AVI splitter
//                       and seeked to its middle
//
// The graph runs print one line "volume NAME" per volume event and one
// "warning KIND TEXT" per warning event. Every run
// prints "FAIL ..." for each check that did not hold and exits 1 then.
#include <dshow.h>
#include <olectl.h>
#include <prsht.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/avi_delivery.h"
#include "host/input_reader.h"
#include "host/sample_source.h"
#include "dshow/media_type.h"
#include "dshow/rendered_input_pin.h"
#include "dshow/registration.h"
#include "api/itavwriter.h"
#include "api/resource.h"
#include "api/tavwriter_guids.h"
#include "platform/media_types.h"

namespace {

// Failed checks of the whole run. CHECK and CHECK_HR only count and carry on, so code that cannot
// continue after a failure has to test its pointer and return by itself. Each step ends by turning
// a count above zero into status 1.
int failures = 0;

// The do/while (0) makes the macro a single statement, so it can stand under a for or if without
// braces, as it does in Unregistered.
#define CHECK(condition)                                                     \
  do {                                                                       \
    if (!(condition)) {                                                      \
      std::printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition);       \
      ++failures;                                                            \
    }                                                                        \
  } while (0)
// The expression is evaluated once and kept, because it is a call with effects. FAILED is true for
// error codes only, so S_FALSE passes here; places that need exactly S_OK compare with CHECK
// instead.
#define CHECK_HR(expression)                                                  \
  do {                                                                        \
    HRESULT checked_ = (expression);                                          \
    if (FAILED(checked_)) {                                                   \
      std::printf("FAIL %s:%d: %s = 0x%08lX\n", __FILE__, __LINE__, #expression, \
                  static_cast<unsigned long>(checked_));                      \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

// The pointer is taken by reference and set to null, so cleanup code may call this on an interface
// that was never obtained or has already been released.
template <typename T>
void Release(T *&object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

std::wstring Wide(const std::string &text) {
  std::wstring wide(text.size() + 1, L'\0');
  // With length -1 the terminator is converted and counted too: "abc" gives n = 4 and the string
  // is cut to 3. One wide character per byte is room enough for single-byte, double-byte and UTF-8
  // text. A failed conversion gives n = 0 and an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(),
                              static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
  return wide;
}

std::string Narrow(const wchar_t *text) {
  char buffer[1024] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

std::string GuidText(REFGUID guid) {
  char text[40];
  GuidToText(guid, text);
  return text;
}

// A null `name` reads the key's default value. A missing key and a missing value give the same
// "<missing>", so a comparison with the expected text fails without a check of its own.
std::string RegistryText(const std::string &path, const char *name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "<missing>";
  char data[1024] = {};
  // The query is offered one byte less than the zeroed array, so the text stays terminated even
  // when the stored value has no terminator. A value longer than 1023 bytes fails the query and
  // reads as "<missing>".
  DWORD size = sizeof data - 1, type = 0;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(data) : "<missing>";
}

bool KeyExists(const std::string &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The filter category's entry with `friendlyName`: its moniker (a
// reference) and its FilterData bytes.
IMoniker *FindInFilterCategory(const wchar_t *friendlyName, std::vector<BYTE> *filterData) {
  ICreateDevEnum *devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
    return nullptr;
  IEnumMoniker *monikers = nullptr;
  IMoniker *found = nullptr;
  // An empty category answers S_FALSE and gives no enumerator, so only S_OK may lead into the
  // loop.
  if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0) == S_OK) {
    IMoniker *moniker = nullptr;
    while (found == nullptr && monikers->Next(1, &moniker, nullptr) == S_OK) {
      IPropertyBag *bag = nullptr;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void **>(&bag)))) {
        VARIANT name;
        VariantInit(&name);
        // An entry without a readable name, or with one that is not a string, is passed over; the
        // type has to be known before bstrVal is used.
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
            wcscmp(name.bstrVal, friendlyName) == 0) {
          found = moniker;
          // The reference that Next gave is dropped at the end of each round. This extra one
          // belongs to the caller, who must release it.
          moniker->AddRef();
          VARIANT data;
          VariantInit(&data);
          if (filterData != nullptr && SUCCEEDED(bag->Read(L"FilterData", &data, nullptr)) &&
              data.vt == (VT_ARRAY | VT_UI1)) {
            void *bytes = nullptr;
            // The bytes are copied while the array is locked. It has to be unlocked before
            // VariantClear, which cannot destroy a locked array.
            SafeArrayAccessData(data.parray, &bytes);
            filterData->assign(static_cast<BYTE *>(bytes),
                               static_cast<BYTE *>(bytes) + data.parray->rgsabound[0].cElements);
            SafeArrayUnaccessData(data.parray);
          }
          VariantClear(&data);
        }
        VariantClear(&name);
        bag->Release();
      }
      moniker->Release();
    }
    monikers->Release();
  }
  devices->Release();
  return found;
}

// Reads four bytes at any offset, aligned or not. An offset too near the end gives 0xFFFFFFFF, so
// a short record fails the comparisons in Registered instead of being read past its end: of 40
// bytes, offset 36 is the last that can be read.
DWORD Dword(const std::vector<BYTE> &bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0xFFFFFFFFu;
  DWORD value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Whether the filter mapper lists the writer for an input of `major` at
// `merit`, with or without an output pin asked for.
bool MapperLists(const GUID &major, const GUID &minor, DWORD merit, BOOL outputNeeded) {
  IFilterMapper2 *mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void **>(&mapper))))
    return false;
  // One media type, written as a pair of major type and subtype. The count of 1 passed below means
  // the pair, not the single GUID.
  GUID types[2] = {major, minor};
  IEnumMoniker *monikers = nullptr;
  bool listed = false;
  // The merit is a lower bound, and filters registered below it are left out. The FALSE before it
  // turns off exact matching, so an entry registered with GUID_NULL also matches the concrete
  // types asked for here.
  if (SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, merit, TRUE, 1, types, nullptr,
                                            nullptr, FALSE, outputNeeded, 0, nullptr, nullptr,
                                            nullptr)) &&
      monikers != nullptr) {
    IMoniker *moniker = nullptr;
    while (!listed && monikers->Next(1, &moniker, nullptr) == S_OK) {
      IPropertyBag *bag = nullptr;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void **>(&bag)))) {
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
          listed = wcscmp(name.bstrVal, L"Vantrel File Writer") == 0;
        VariantClear(&name);
        bag->Release();
      }
      moniker->Release();
    }
    monikers->Release();
  }
  mapper->Release();
  return listed;
}

// Checks a registration from the registry inwards: class keys, category record, mapper answers,
// the filter made from its moniker and finally the module's exports. `dllPath` must name the
// module as it was registered, though its case does not matter.
int Registered(const char *dllPath) {
  for (const GUID *classId : {&CLSID_Tavwriter, &CLSID_TavwriterPropertyPage}) {
    const std::string key = "CLSID\\" + GuidText(*classId);
    const std::string server = RegistryText(key + "\\InprocServer32", nullptr);
    CHECK(_stricmp(server.c_str(), dllPath) == 0);
    CHECK(RegistryText(key + "\\InprocServer32", "ThreadingModel") == "Both");
  }
  CHECK(RegistryText("CLSID\\" + GuidText(CLSID_Tavwriter), nullptr) == "Vantrel File Writer");
  CHECK(RegistryText("CLSID\\" + GuidText(CLSID_TavwriterPropertyPage), nullptr) ==
        "Vantrel File Writer Property Page");

  std::vector<BYTE> data;
  IMoniker *moniker = FindInFilterCategory(L"Vantrel File Writer", &data);
  CHECK(moniker != nullptr);
  // What follows needs the moniker, so the step ends here; the check above has already counted the
  // failure.
  if (moniker == nullptr) return 1;
  // The mapper's record: version, merit, pin count; one pin "0pi3" whose
  // flags say neither output, rendered, zero nor many; one media type with
  // GUID_NULL for both.
  CHECK(Dword(data, 4) == 0x200000u);
  CHECK(Dword(data, 8) == 1u);
  CHECK(data.size() >= 40 && std::memcmp(data.data() + 16, "0pi3", 4) == 0);
  CHECK(Dword(data, 20) == 0u);
  CHECK(Dword(data, 28) == 1u);
  std::printf("filter data: merit 0x%lX, pins %lu, pin flags %lu, media types %lu\n",
              static_cast<unsigned long>(Dword(data, 4)), static_cast<unsigned long>(Dword(data, 8)),
              static_cast<unsigned long>(Dword(data, 20)), static_cast<unsigned long>(Dword(data, 28)));
  // The record holds the type's two GUIDs by reference: the values at 48 and 52 are offsets from
  // its start, and the 16 bytes of each GUID lie there.
  const DWORD majorAt = Dword(data, 48), minorAt = Dword(data, 52);
  CHECK(majorAt + 16 <= data.size() && minorAt + 16 <= data.size());
  if (majorAt + 16 <= data.size() && minorAt + 16 <= data.size()) {
    CHECK(std::memcmp(data.data() + majorAt, &GUID_NULL, 16) == 0);
    CHECK(std::memcmp(data.data() + minorAt, &GUID_NULL, 16) == 0);
  }
  // Two unrelated major types must both find the writer through its one wildcard entry. The
  // refusals below change one condition each: a merit one above the registered 0x200000, then a
  // demand for an output pin, which the writer does not have.
  CHECK(MapperLists(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, 0x200000, FALSE));
  CHECK(MapperLists(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 0x200000, FALSE));
  CHECK(!MapperLists(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, 0x200001, FALSE));
  CHECK(!MapperLists(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, 0x200000, TRUE));

  // Made from the category: one pin, an input named "Input".
  IBaseFilter *filter = nullptr;
  CHECK_HR(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                 reinterpret_cast<void **>(&filter)));
  moniker->Release();
  if (filter != nullptr) {
    IEnumPins *pins = nullptr;
    CHECK_HR(filter->EnumPins(&pins));
    IPin *pin = nullptr;
    int count = 0;
    while (pins != nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_INFO info{};
      pin->QueryPinInfo(&info);
      CHECK(info.dir == PINDIR_INPUT);
      CHECK(wcscmp(info.achName, L"Input") == 0);
      // QueryPinInfo hands out a reference to the filter with the pin's name. Kept, it would hold
      // the filter alive into the canUnload checks below.
      if (info.pFilter != nullptr) info.pFilter->Release();
      pin->Release();
      ++count;
    }
    CHECK(count == 1);
    Release(pins);
    Release(filter);
  }

  // The module's own answers.
  HMODULE module = LoadLibraryA(dllPath);
  CHECK(module != nullptr);
  if (module != nullptr) {
    // GetProcAddress returns a generic function pointer; the step through void * keeps compilers
    // from warning about the cast to another signature.
    auto getClassObject = reinterpret_cast<HRESULT(WINAPI *)(REFCLSID, REFIID, void **)>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnload = reinterpret_cast<HRESULT(WINAPI *)()>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow")));
    CHECK(getClassObject != nullptr && canUnload != nullptr);
    if (getClassObject != nullptr && canUnload != nullptr) {
      static const GUID unknownClass = {0x12345678, 0x1234, 0x1234,
                                        {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};
      void *object = nullptr;
      CHECK(getClassObject(unknownClass, IID_IClassFactory, &object) ==
            CLASS_E_CLASSNOTAVAILABLE);
      CHECK(object == nullptr);
      // This holds only when the filter and pins made above are all gone. The factory obtained
      // next must turn the answer to S_FALSE for as long as it is held, and its release must turn
      // it back.
      CHECK(canUnload() == S_OK);
      IClassFactory *factory = nullptr;
      CHECK_HR(getClassObject(CLSID_Tavwriter, IID_IClassFactory,
                              reinterpret_cast<void **>(&factory)));
      CHECK(canUnload() == S_FALSE);
      Release(factory);
      CHECK(canUnload() == S_OK);
    }
  }
  return failures == 0 ? 0 : 1;
}

int Unregistered() {
  for (const GUID *classId : {&CLSID_Tavwriter, &CLSID_TavwriterPropertyPage})
    CHECK(!KeyExists("CLSID\\" + GuidText(*classId)));
  CHECK(!KeyExists("CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
                   GuidText(CLSID_Tavwriter)));
  IMoniker *moniker = FindInFilterCategory(L"Vantrel File Writer", nullptr);
  CHECK(moniker == nullptr);
  Release(moniker);
  // At merit 0 no entry is left out for its merit, so the writer's absence cannot come from the
  // filter of the query.
  CHECK(!MapperLists(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, 0, FALSE));
  return failures == 0 ? 0 : 1;
}

// A graph of the system's filter graph manager with the writer (made from
// the filter category) and our push source, connected with `type`.
struct CGraph {
  // Each pointer below owns one reference, which the destructor releases. Build can stop halfway,
  // so any of them may still be null.
  IGraphBuilder *graph = nullptr;
  IMediaControl *control = nullptr;
  IMediaEventEx *events = nullptr;
  IBaseFilter *writer = nullptr;
  IPin *writerPin = nullptr;
  CSampleSourceFilter *source = nullptr;
  // Warning events taken so far.
  int warnings = 0;

  // Makes the graph, adds writer and source, sets the output name and the boundary, then connects
  // the two pins. On false the callers give up and leave the cleanup to the destructor. The result
  // looks at the failure count of the whole run, so a check that failed before this call makes it
  // false too.
  bool Build(const std::string &output, const GUID &major, const GUID &minor) {
    CHECK_HR(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void **>(&graph)));
    if (graph == nullptr) return false;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events));
    IMoniker *moniker = FindInFilterCategory(L"Vantrel File Writer", nullptr);
    CHECK(moniker != nullptr);
    if (moniker == nullptr) return false;
    CHECK_HR(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&writer)));
    moniker->Release();
    if (writer == nullptr) return false;
    CHECK_HR(graph->AddFilter(writer, L"Vantrel File Writer"));
    source = new CSampleSourceFilter(OLESTR("Output"));
    // This reference is the struct's own, beside the one the graph takes in AddFilter. It keeps
    // the source usable through `source` until the destructor.
    source->AddRef();
    CHECK_HR(graph->AddFilter(source, L"source"));

    IFileSinkFilter *sink = nullptr;
    CHECK_HR(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink)));
    if (sink == nullptr) return false;
    CHECK(sink->SetFileName(Wide(output).c_str(), nullptr) == S_OK);
    Release(sink);
    ITavwriter *tav = nullptr;
    CHECK_HR(writer->QueryInterface(IID_ITavwriter, reinterpret_cast<void **>(&tav)));
    if (tav == nullptr) return false;
    // The smallest boundary: the floor the sink clamps to.
    LONGLONG smallest = 1;
    // The value travels as the address of a 64-bit variable, not as the number itself. The read
    // below must give 0xAFFFFF, which is 11 MiB less one byte, in place of the 1 passed here.
    tav->SetParameter(0x500, reinterpret_cast<ULONG_PTR>(&smallest));
    LONGLONG boundary = 0;
    tav->GetParameter(0x500, &boundary);
    CHECK(boundary == 0xAFFFFF);
    Release(tav);

    CHECK_HR(writer->FindPin(L"Input", &writerPin));
    if (writerPin == nullptr) return false;
    CMediaType type;
    type.majortype = major;
    type.subtype = minor;
    // ConnectDirect joins exactly these two pins, without putting other filters between them. The
    // type names only major type and subtype; its other fields keep their defaults.
    CHECK_HR(graph->ConnectDirect(source->Pin(), writerPin, &type));
    return failures == 0;
  }

  // Takes every queued event; prints and frees the volume events' names
  // and the warnings' lines.
  int TakeEvents(bool *complete) {
    int volumes = 0;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // The time-out of 0 makes GetEvent return at once when the queue is empty, so this can run
    // between two samples without holding up delivery.
    while (events != nullptr && events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
      if (code == 0xC040) {
        CHECK(param1 == 1);
        std::printf("volume %s\n", reinterpret_cast<const char *>(param2));
        // The text of these two event codes is task memory that now belongs to the host.
        // FreeEventParams knows only the system's own events, so the string is freed by hand.
        CoTaskMemFree(reinterpret_cast<void *>(param2));
        ++volumes;
      } else if (code == 0xC041) {
        // A warning: its kind, and one line of text the host frees.
        std::printf("warning %ld %s\n", static_cast<long>(param1), reinterpret_cast<const char *>(param2));
        CoTaskMemFree(reinterpret_cast<void *>(param2));
        ++warnings;
      } else {
        // `complete` may be null when the caller has no interest in the end of the stream.
        if (code == EC_COMPLETE && complete != nullptr) *complete = true;
        events->FreeEventParams(code, param1, param2);
      }
    }
    return volumes;
  }

  ~CGraph() {
    // Streaming is stopped first, so that no sample is under way while the filters are taken out.
    // They leave the graph while it still exists, and the graph itself is released last.
    if (control != nullptr) control->Stop();
    Release(writerPin);
    Release(events);
    Release(control);
    if (graph != nullptr && source != nullptr) graph->RemoveFilter(source);
    if (graph != nullptr && writer != nullptr) graph->RemoveFilter(writer);
    Release(writer);
    Release(source);
    Release(graph);
  }
};

std::vector<char> ReadAll(const char *path) {
  std::vector<char> bytes;
  FILE *file = std::fopen(path, "rb");
  // A file that cannot be opened gives the same empty result as an empty file; GraphMpeg counts
  // both as a failure.
  if (file == nullptr) return bytes;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

// Waits for the end of the stream to come back through the graph.
void WaitForEnd(CGraph &graph, bool sawComplete) {
  LONG code = 0;
  // Waits five seconds at most and only prints the outcome: a time-out does not count as a
  // failure.
  HRESULT waited = graph.events->WaitForCompletion(5000, &code);
  std::printf("WaitForCompletion: 0x%08lX code %ld%s\n", static_cast<unsigned long>(waited),
              static_cast<long>(code), sawComplete ? " (EC_COMPLETE taken)" : "");
}

// `subtype`: MPEG-2 program stream, or a transport stream for the warnings'
// step (`warningsWanted` of them at least).
int GraphMpeg(const char *input, const char *output, const GUID &subtype = MEDIASUBTYPE_MPEG2_PROGRAM,
              int warningsWanted = 0) {
  std::vector<char> bytes = ReadAll(input);
  CHECK(!bytes.empty());
  CGraph graph;
  if (!graph.Build(output, MEDIATYPE_Stream, subtype)) return 1;
  CHECK_HR(graph.control->Run());
  OAFilterState state = State_Stopped;
  // Run may return before every filter has changed state. GetState waits up to two seconds for
  // that, and samples are delivered only afterwards, since a stopped pin refuses them.
  CHECK(graph.control->GetState(2000, &state) == S_OK && state == State_Running);
  int volumes = 0;
  const size_t sample = 65536;
  for (size_t at = 0; at < bytes.size(); at += sample) {
    // The last piece is whatever remains: 150000 bytes go out as 65536, 65536 and 18928.
    const size_t length = bytes.size() - at < sample ? bytes.size() - at : sample;
    HRESULT delivered = graph.source->Pin()->Deliver(bytes.data() + at, static_cast<LONG>(length));
    // Anything but S_OK ends the delivery. S_FALSE, by which a pin says it wants no more, passes
    // CHECK_HR and is not counted as a failure.
    if (delivered != S_OK) {
      CHECK_HR(delivered);
      break;
    }
    volumes += graph.TakeEvents(nullptr);
  }
  CHECK_HR(graph.source->Pin()->DeliverEndOfStream());
  WaitForEnd(graph, false);
  CHECK_HR(graph.control->Stop());
  // Stopping can queue further events, and a volume that is reported only then has to be counted
  // too.
  volumes += graph.TakeEvents(nullptr);
  std::printf("volume events: %d\n", volumes);
  std::printf("warning events: %d\n", graph.warnings);
  CHECK(volumes >= 1);
  // With the default of 0 this holds for any input; the graph-warning step passes 1.
  CHECK(graph.warnings >= warningsWanted);
  return failures == 0 ? 0 : 1;
}

// The pin's IStream as the multiplexer's destination.
class CStreamDestination : public CAviDestination {
 public:
  // The stream is borrowed without a reference of its own, so GraphAvi has to keep its reference
  // until the delivery has ended.
  explicit CStreamDestination(IStream *stream) : stream(stream) {}
  HRESULT Seek(int64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return stream->Seek(to, STREAM_SEEK_SET, nullptr);
  }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    ULONG done = 0;
    HRESULT hr = stream->Write(data, static_cast<ULONG>(size), &done);
    // Set on failure as well, so that the caller learns how much of a broken write was accepted.
    written = done;
    return hr;
  }

 private:
  IStream *stream;
};

int GraphAvi(const char *input, const char *output) {
  CGraph graph;
  if (!graph.Build(output, MEDIATYPE_Stream, MEDIASUBTYPE_Avi)) return 1;
  IStream *stream = nullptr;
  // The AVI goes straight into the writer's pin through this interface. The push source is there
  // to make the connection and delivers no samples in this step.
  CHECK_HR(graph.writerPin->QueryInterface(IID_IStream, reinterpret_cast<void **>(&stream)));
  if (stream == nullptr) return 1;
  CHECK_HR(graph.control->Run());
  CInputReader reader;
  CHECK_HR(reader.Open(input));
  CStreamDestination destination(stream);
  AviDeliveryResult delivered = DeliverAvi(reader, destination, 65536, {});
  if (FAILED(delivered.result))
    std::printf("FAIL delivery at %s: 0x%08lX\n", delivered.failedStep ? delivered.failedStep : "?",
                static_cast<unsigned long>(delivered.result));
  // This check does the counting; the print above only adds which step failed. A delivery that
  // succeeds without having written its header fails as well.
  CHECK(SUCCEEDED(delivered.result) && delivered.headerWritten);
  std::printf("header area %lld bytes, movie data %lld bytes\n",
              static_cast<long long>(delivered.headerBytes),
              static_cast<long long>(delivered.movieBytes));
  int volumes = graph.TakeEvents(nullptr);
  Release(stream);
  CHECK_HR(graph.control->Stop());
  volumes += graph.TakeEvents(nullptr);
  std::printf("volume events: %d\n", volumes);
  CHECK(volumes >= 1);
  return failures == 0 ? 0 : 1;
}

// --- the property page -----------------------------------------------------

struct PageRun {
  // Shared by two threads: Page fills in the paths and interfaces before it starts DrivePage,
  // which then finds the two windows. The interfaces are references that Page releases after it
  // has waited for the thread.
  std::string markers;
  std::string output;
  ITavwriter *tav = nullptr;
  IFileSinkFilter *sink = nullptr;
  int round = 0;
  HWND frame = nullptr;
  HWND page = nullptr;
};

// Parameter 0x501 is set through the address of a DWORD, so the zero needs a variable to live in.
const DWORD kOff = 0;

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Leaves an empty file under this name; its existence alone is the signal to the process outside.
void Touch(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file != nullptr) std::fclose(file);
}

BOOL CALLBACK FindPageDialog(HWND window, LPARAM param) {
  // The page is known by two of its controls rather than by a title or class. GetDlgItem looks
  // only at direct children, so the match is the dialog itself and not a window around it. The
  // caller's handle stays null when nothing matches.
  if (GetDlgItem(window, IDC_MAX_FILE_SIZE) != nullptr &&
      GetDlgItem(window, IDC_REGISTRY_BASE) != nullptr) {
    *reinterpret_cast<HWND *>(param) = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindFrame(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Windows of other programs and hidden ones are passed over. Returning TRUE continues the
  // enumeration, FALSE ends it with the frame stored in the caller's handle.
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  HWND page = nullptr;
  EnumChildWindows(window, FindPageDialog, reinterpret_cast<LPARAM>(&page));
  if (page != nullptr) {
    *reinterpret_cast<HWND *>(param) = window;
    return FALSE;
  }
  return TRUE;
}

std::string ControlText(HWND page, int id) {
  char text[512] = {};
  GetDlgItemTextA(page, id, text, sizeof text);
  return text;
}

// Closes the frame. (Wine 8's frame never calls the page's Apply: it leaves
// its Apply button disabled when the page reports itself dirty, and neither
// Apply, PSM_APPLY nor OK reach the page. The page is applied in a frame of
// our own below.)
void PressOk(PageRun &run) { PostMessageA(run.frame, WM_COMMAND, IDCANCEL, 0); }

std::string CurrentName(IFileSinkFilter *sink) {
  LPOLESTR name = nullptr;
  // The name comes back in task memory that the caller frees. CoTaskMemFree accepts null, so a
  // sink without a name simply gives an empty text.
  sink->GetCurFile(&name, nullptr);
  std::string text = name != nullptr ? Narrow(name) : "";
  CoTaskMemFree(name);
  return text;
}

DWORD WINAPI DrivePage(LPVOID param) {
  // Runs on a thread of its own, because OleCreatePropertyFrame does not return to Page until the
  // frame is closed. It looks for the frame, compares what the page shows, and then closes it.
  PageRun &run = *static_cast<PageRun *>(param);
  // The frame may not exist yet when the thread starts, so it is looked for up to 300 times at 100
  // ms, about 30 seconds.
  for (int i = 0; i < 300 && run.frame == nullptr; ++i) {
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&run.frame));
    if (run.frame == nullptr) Sleep(100);
  }
  CHECK(run.frame != nullptr);
  if (run.frame == nullptr) return 1;
  EnumChildWindows(run.frame, FindPageDialog, reinterpret_cast<LPARAM>(&run.page));
  HWND page = run.page;

  // What the page shows when it opens.
  char base[260] = {};
  // The expected texts are taken from the writer itself where they can differ from one machine to
  // another, such as the registry base and the limits of the file system.
  run.tav->GetParameter(0x7FFFFF00, base);
  CHECK(ControlText(page, IDC_REGISTRY_BASE) == base);
  CHECK(ControlText(page, IDC_OUTPUT_FILE) == run.output);
  CHECK(ControlText(page, IDC_INPUT_STREAM) == "AVI Data Stream");
  // Here the buffer is an input: it carries the path to ask about, and the HRESULT is the answer.
  // Success stands for a file system that allows files over 4 GB.
  const bool large = SUCCEEDED(run.tav->GetParameter(0x502, const_cast<char *>(run.output.c_str())));
  CHECK(ControlText(page, IDC_LARGE_FILES) == (large ? "Over 4GB access allowed by file system"
                                                     : "Over 4GB access forbidden by file system"));
  std::printf("page: base \"%s\", input \"%s\", limits \"%s\", size \"%s\"\n",
              ControlText(page, IDC_REGISTRY_BASE).c_str(),
              ControlText(page, IDC_INPUT_STREAM).c_str(),
              ControlText(page, IDC_LARGE_FILES).c_str(),
              ControlText(page, IDC_MAX_FILE_SIZE).c_str());
  std::fflush(stdout);

  // The screenshot is taken from outside while the page is first shown.
  if (run.round == 0) {
    // A handshake through files: "shown" tells the outside process that the page is visible, and
    // the page stays open until "shot" appears or about 30 seconds have passed.
    Touch(run.markers + "\\shown");
    for (int i = 0; i < 300 && !Exists(run.markers + "\\shot"); ++i) Sleep(100);
    CHECK(Exists(run.markers + "\\shot"));
  }

  // Failed checks above do not return, so this line is reached after them too. Without it Page
  // would stay blocked in OleCreatePropertyFrame.
  PressOk(run);
  return 0;
}

int Page(const char *output, const char *markers) {
  CGraph graph;
  // The AVI subtype of this connection is what the page later has to show as "AVI Data Stream".
  if (!graph.Build(output, MEDIATYPE_Stream, MEDIASUBTYPE_Avi)) return 1;
  PageRun run;
  run.markers = markers;
  run.output = output;
  graph.writer->QueryInterface(IID_ITavwriter, reinterpret_cast<void **>(&run.tav));
  graph.writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&run.sink));
  CHECK(run.tav != nullptr && run.sink != nullptr);
  if (run.tav == nullptr || run.sink == nullptr) return 1;

  // The pages the writer names, in the system's property frame.
  ISpecifyPropertyPages *specify = nullptr;
  CHECK_HR(graph.writer->QueryInterface(IID_ISpecifyPropertyPages,
                                        reinterpret_cast<void **>(&specify)));
  CAUUID pages{};
  if (specify != nullptr) CHECK_HR(specify->GetPages(&pages));
  // The count is tested first, so pElems is read only when there is exactly one page.
  CHECK(pages.cElems == 1 && IsEqualGUID(pages.pElems[0], CLSID_TavwriterPropertyPage));
  Release(specify);

  // The frame and the page both take an array of IUnknown pointers. The address of this one
  // variable serves as an array with a single entry.
  IUnknown *object = graph.writer;
  // The thread has to be started before the frame is opened, since the next call blocks until
  // somebody closes it.
  HANDLE driver = CreateThread(nullptr, 0, DrivePage, &run, 0, nullptr);
  CHECK_HR(OleCreatePropertyFrame(nullptr, 40, 40, L"Vantrel File Writer", 1, &object,
                                  pages.cElems, pages.pElems, 0, 0, nullptr));
  // DrivePage works on `run`, which lives on this function's stack, so the function waits for it
  // before going on to use and release the interfaces.
  WaitForSingleObject(driver, 60000);
  CloseHandle(driver);
  // GetPages allocated the array and leaves it to the caller to free, which may happen only after
  // the frame has used it.
  CoTaskMemFree(pages.pElems);

  // A frame of our own, as a host's frame does it: the page made through COM
  // from its registration, given the writer, activated in a window, typed
  // into through its controls and applied.
  IPropertyPage *propertyPage = nullptr;
  CHECK_HR(CoCreateInstance(CLSID_TavwriterPropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IPropertyPage, reinterpret_cast<void **>(&propertyPage)));
  if (propertyPage == nullptr) return 1;
  // The predefined STATIC class spares the registration of a window class; the window only has to
  // be a parent for the page.
  HWND frame = CreateWindowExA(0, "STATIC", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600,
                               400, nullptr, nullptr, nullptr, nullptr);
  // The page gets its object before it is activated, because the controls that Activate creates
  // are filled from the writer.
  CHECK_HR(propertyPage->SetObjects(1, &object));
  const RECT place{0, 0, 500, 350};
  CHECK_HR(propertyPage->Activate(frame, &place, FALSE));
  HWND page = nullptr;
  EnumChildWindows(frame, FindPageDialog, reinterpret_cast<LPARAM>(&page));
  CHECK(page != nullptr);
  if (page != nullptr) {
    // "abc": no digits apply 0, which the sink answers with its default.
    run.tav->SetParameter(0x501, reinterpret_cast<ULONG_PTR>(&kOff));
    // Setting the text of an edit control sends the same change notice as typing does, which is
    // how the page learns that it is dirty.
    SetDlgItemTextA(page, IDC_MAX_FILE_SIZE, "abc");
    CHECK(propertyPage->IsPageDirty() == S_OK);
    CHECK_HR(propertyPage->Apply());
    CHECK(propertyPage->IsPageDirty() == S_FALSE);
    // The default in decimal: 254 * 16777216 - 1, the 0xFDFFFFFF that is read back below. The
    // field must show what the sink settled on, not the "abc" that was entered.
    CHECK(ControlText(page, IDC_MAX_FILE_SIZE) == "4261412863");
    LONGLONG boundary = 0;
    run.tav->GetParameter(0x500, &boundary);
    CHECK(boundary == 0xFDFFFFFF);
    // Every apply turned extended access on; the refresh after it asked the
    // output's file system again.
    DWORD flag = 7;
    // The 7 that `flag` starts with is neither of the expected answers, so a call that leaves it
    // untouched fails the check.
    run.tav->GetParameter(0x501, &flag);
    const bool large =
        SUCCEEDED(run.tav->GetParameter(0x502, const_cast<char *>(run.output.c_str())));
    CHECK(flag == (large ? 1u : 0u));

    // An empty file field keeps the name.
    SetDlgItemTextA(page, IDC_OUTPUT_FILE, "");
    SetDlgItemTextA(page, IDC_MAX_FILE_SIZE, "300000000");
    CHECK_HR(propertyPage->Apply());
    CHECK(CurrentName(run.sink) == run.output);
    CHECK(ControlText(page, IDC_OUTPUT_FILE) == run.output);
    run.tav->GetParameter(0x500, &boundary);
    // 300000000 lies above the floor of 0xAFFFFF that Build has checked, so it must be kept as
    // entered.
    CHECK(boundary == 300000000);
    CHECK(ControlText(page, IDC_MAX_FILE_SIZE) == "300000000");
    std::printf("own frame: applied \"abc\" and \"300000000\"; boundary %lld, name %s\n",
                static_cast<long long>(boundary), CurrentName(run.sink).c_str());
  }
  // Deactivate takes down the page's window while its parent still exists, and SetObjects with no
  // objects makes the page let go of the writer. Only then are the page and the frame window given
  // up.
  CHECK_HR(propertyPage->Deactivate());
  CHECK_HR(propertyPage->SetObjects(0, nullptr));
  Release(propertyPage);
  DestroyWindow(frame);
  Release(run.tav);
  Release(run.sink);
  return failures == 0 ? 0 : 1;
}

// --- a volume through the system's AVI splitter --------------------------

const GUID kGrabberClassId = {0x5c1d7a52, 0x3e0b, 0x4f6a,
                              {0x9d, 0x21, 0x6b, 0x0e, 0x44, 0x87, 0xa3, 0x19}};

// A renderer of video that records sample times. Before the first seek it
// takes one sample and then holds the stream in Receive until a flush comes,
// so that the seek lands while the splitter streams; after the flush it
// records the segment, the first sample and counts the rest.
class CGrabberPin : public CRenderedInputPin {
 public:
  CGrabberPin(CBaseFilter *filter, CCritSec *lock, HRESULT *result)
      : CRenderedInputPin("grabber input", filter, lock, result, L"Input") {
    // All three are manual-reset events that start unset. Once set they stay set, so a wait that
    // begins late still succeeds, and `release` holds up no Receive after the first time it is
    // set.
    firstTaken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~CGrabberPin() override {
    CloseHandle(firstTaken);
    CloseHandle(release);
    CloseHandle(ended);
  }

  HRESULT CheckMediaType(const CMediaType *type) override {
    // S_FALSE refuses the type, which lets ConnectVideo offer every output of the splitter in turn
    // until the video stream fits.
    return IsEqualGUID(type->majortype, MEDIATYPE_Video) ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override {
    // The base class goes first, since it is the one that turns samples away while the pin is
    // flushing or stopped. Such an answer is handed on, and the sample is not recorded.
    HRESULT result = CBaseInputPin::Receive(sample);
    if (result != S_OK) return result;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    if (!seeked) {
      if (!first) {
        first = true;
        // -1 marks a sample without a time, which then fails the check for 0 in AviSeek.
        firstStart = timed ? start : -1;
        SetEvent(firstTaken);
      }
      // Holds the splitter's streaming thread here until BeginFlush or AviSeek sets the event. The
      // sample belongs to the time before the seek, so S_FALSE then tells the splitter to send no
      // more of that run.
      WaitForSingleObject(release, INFINITE);
      return S_FALSE;
    }
    if (afterSeek == 0) {
      seekStart = timed ? start : -1;
      seekStop = timed ? stop : -1;
    }
    ++afterSeek;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE BeginFlush() override {
    // The event is set before the base class does its part, because the streaming thread cannot
    // come to rest while Receive is still waiting.
    SetEvent(release);
    return CRenderedInputPin::BeginFlush();
  }
  HRESULT STDMETHODCALLTYPE EndFlush() override {
    // A flush counts as the seek only after a first sample has arrived. From here on segments,
    // samples and the end of the stream are recorded as those after the seek.
    if (first) seeked = true;
    return CRenderedInputPin::EndFlush();
  }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override {
    if (seeked) segmentStart = start;
    return CRenderedInputPin::NewSegment(start, stop, rate);
  }
  HRESULT STDMETHODCALLTYPE EndOfStream() override {
    // The end of the stream counts only after the seek, so `ended` means that the rest of the
    // volume has been delivered.
    if (seeked) SetEvent(ended);
    return CRenderedInputPin::EndOfStream();
  }

  HANDLE firstTaken, release, ended;
  // Atomic, because the splitter's thread and the thread that runs AviSeek both use them.
  std::atomic<bool> first{false}, seeked{false};
  // Plain fields: AviSeek reads them after waiting for `firstTaken` or `ended`, which are set once
  // the matching values have been written.
  REFERENCE_TIME firstStart = -1, segmentStart = 0, seekStart = -1, seekStop = -1;
  std::atomic<long> afterSeek{0};
};

class CGrabberFilter : public CBaseFilter {
 public:
  CGrabberFilter() : CBaseFilter("grabber", nullptr, &lock, kGrabberClassId), pin(this, &lock, &result) {}
  int GetPinCount() override { return 1; }
  CBasePin *GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  CGrabberPin *Pin() { return &pin; }

 private:
  // Members are built in the order they are declared, and the pin's constructor is given the
  // addresses of `lock` and `result`. With the pin declared first, the initializer of `result`
  // would overwrite an error the pin had stored there.
  CCritSec lock;
  HRESULT result = S_OK;
  CGrabberPin pin;
};

// Connects the first of the splitter's outputs that the grabber takes (the
// video stream's); that output pin, or null.
IPin *ConnectVideo(IGraphBuilder *graph, IBaseFilter *splitter, IPin *grabberPin) {
  IEnumPins *pins = nullptr;
  IPin *found = nullptr;
  if (FAILED(splitter->EnumPins(&pins))) return nullptr;
  IPin *pin = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    // Starting from the input direction means that a pin whose direction cannot be read is passed
    // over.
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    // Without a media type the two pins settle one between themselves, and the grabber's
    // CheckMediaType refuses whatever is not video. A refused output is not an error here; the
    // loop just goes on.
    HRESULT hr = direction == PINDIR_OUTPUT ? graph->ConnectDirect(pin, grabberPin, nullptr) : E_FAIL;

    if (direction == PINDIR_OUTPUT && SUCCEEDED(hr)) {
      found = pin;
      // Keeps the pin for the caller beyond the release at the end of the round.
      pin->AddRef();
    }
    pin->Release();
  }
  pins->Release();
  return found;
}

// Returns a reference that the caller must release, or null when the filter has no pin of this
// direction at the moment.
IPin *FirstPin(IBaseFilter *filter, PIN_DIRECTION wanted) {
  IEnumPins *pins = nullptr;
  IPin *found = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin *pin = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    if (direction == wanted) {
      found = pin;
      pin->AddRef();
    }
    pin->Release();
  }
  pins->Release();
  return found;
}

// File Source (Async.) -> AVI Splitter -> the grabber on the video stream.
// The splitter must report the volume's own length, start it at time 0, and
// after a seek to the middle of a frame in the middle of the volume deliver
// that frame first (every frame is a key frame) and every later frame once.
// Times are those of the stream: a sample's time after a seek counts from
// the new segment's start.
int AviSeek(const char *volume, long frames, REFERENCE_TIME frameTime) {
  CHECK(frames > 4 && frameTime > 0);
  // The check only counts the failure, so the values are tested again to leave. With at least five
  // frames, the middle one has two or more before it and after it.
  if (frames <= 4 || frameTime <= 0) return 1;
  IGraphBuilder *graph = nullptr;
  CHECK_HR(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void **>(&graph)));
  if (graph == nullptr) return 1;
  IMediaControl *control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
  IBaseFilter *reader = nullptr, *splitter = nullptr;
  CHECK_HR(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void **>(&reader)));
  CHECK_HR(CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void **>(&splitter)));
  auto *grabber = new CGrabberFilter();
  // Our own reference, given back at the end; until then the pin's recorded values can be read
  // whatever the graph does.
  grabber->AddRef();
  IPin *readerOut = nullptr, *splitterIn = nullptr, *video = nullptr;
  IMediaSeeking *seeking = nullptr;
  if (control != nullptr && reader != nullptr && splitter != nullptr) {
    CHECK_HR(graph->AddFilter(reader, L"File Source (Async.)"));
    CHECK_HR(graph->AddFilter(splitter, L"AVI Splitter"));
    CHECK_HR(graph->AddFilter(grabber, L"grabber"));
    IFileSourceFilter *source = nullptr;
    CHECK_HR(reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void **>(&source)));
    // The file has to be loaded before FirstPin asks for the output, because the reader has no pin
    // to offer without a file.
    if (source != nullptr) CHECK_HR(source->Load(Wide(volume).c_str(), nullptr));
    Release(source);
    readerOut = FirstPin(reader, PINDIR_OUTPUT);
    splitterIn = FirstPin(splitter, PINDIR_INPUT);
    CHECK(readerOut != nullptr && splitterIn != nullptr);
    if (readerOut != nullptr && splitterIn != nullptr)
      CHECK_HR(graph->ConnectDirect(readerOut, splitterIn, nullptr));
    // The splitter creates its output pins once its input is connected and the file's header has
    // been read, so this cannot come earlier.
    video = ConnectVideo(graph, splitter, grabber->Pin());
    CHECK(video != nullptr);
    if (video != nullptr) {
      CHECK_HR(video->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)));
    }
  }
  // Streaming starts only when everything so far has held; otherwise the waits below would merely
  // run into their time-outs.
  if (seeking != nullptr && failures == 0) {
    CGrabberPin &pin = *grabber->Pin();
    // S_FALSE means that the format is not supported, so a test for success alone would not do.
    CHECK(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) == S_OK);
    LONGLONG duration = 0;
    CHECK_HR(seeking->GetDuration(&duration));
    std::printf("duration %lld (%ld frames of %lld)\n", static_cast<long long>(duration), frames,
                static_cast<long long>(frameTime));
    // Audio and video may end a fraction of a frame apart.
    const LONGLONG length = frames * frameTime;
    // For 100 frames of 400000 the length is 40000000, and durations from 39600001 to 40399999
    // pass.
    CHECK(duration > length - frameTime && duration < length + frameTime);

    CHECK_HR(control->Run());
    // Hang guards, not timings: the first sample comes at once.
    CHECK(WaitForSingleObject(pin.firstTaken, 30000) == WAIT_OBJECT_0);
    std::printf("first sample at %lld\n", static_cast<long long>(pin.firstStart));
    CHECK(pin.firstStart == 0);

    // The middle of the volume, half a frame into frame `middle`.
    const long middle = frames / 2;
    // With 100 frames of 400000, `middle` is 50 and the target 20200000, inside the frame that
    // starts at 20000000. A splitter that begins with the next frame is caught by this.
    LONGLONG target = middle * frameTime + frameTime / 2;
    // The first sample is still held in Receive at this point, so the seek meets a running stream.
    // Its flush sets `release` and lets that call return.
    CHECK_HR(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning));
    // Frees the held Receive even when the seek brought no flush; in that case `seeked` stays
    // false and its check below fails.
    SetEvent(pin.release);
    CHECK(WaitForSingleObject(pin.ended, 30000) == WAIT_OBJECT_0);
    // Sample times count from the segment's start: a segment at 20200000 and a sample at -200000
    // give a media time of 20000000.
    const LONGLONG mediaStart = pin.segmentStart + pin.seekStart;
    const LONGLONG wanted = middle * frameTime;
    std::printf("seek to %lld: segment at %lld, first sample %lld..%lld (media time %lld, "
                "frame %ld at %lld); %ld samples after the seek\n",
                static_cast<long long>(target), static_cast<long long>(pin.segmentStart),
                static_cast<long long>(pin.seekStart), static_cast<long long>(pin.seekStop),
                static_cast<long long>(mediaStart), middle, static_cast<long long>(wanted),
                static_cast<long>(pin.afterSeek));
    CHECK(pin.seeked);
    // The first sample may begin before the segment, though by no more than one frame, because the
    // target lies inside that frame.
    CHECK(pin.seekStart >= -frameTime && pin.seekStop > pin.seekStart);
    // Less than half a frame off in either direction, so only the wanted frame fits: 19800001 to
    // 20199999 in the example.
    CHECK(mediaStart > wanted - frameTime / 2 && mediaStart < wanted + frameTime / 2);
    // Frames `middle` to the last, each once: 50 of 100, or 51 of 101. A frame that is repeated or
    // left out changes the count.
    CHECK(pin.afterSeek == frames - middle);
    CHECK_HR(control->Stop());
  }
  // Done on every path, also after a failed check: a Receive that is still held would keep the
  // Stop below waiting for the streaming thread.
  SetEvent(grabber->Pin()->release);
  if (control != nullptr) control->Stop();
  Release(seeking);
  Release(video);
  Release(splitterIn);
  Release(readerOut);
  // The filters are taken out of the graph while our references still hold them, and those
  // references are given up afterwards, the graph's last.
  if (graph != nullptr) {
    graph->RemoveFilter(grabber);
    if (splitter != nullptr) graph->RemoveFilter(splitter);
    if (reader != nullptr) graph->RemoveFilter(reader);
  }
  grabber->Release();
  Release(splitter);
  Release(reader);
  Release(control);
  Release(graph);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // Output is unbuffered, so lines already printed are not lost when a step crashes or is killed
  // while it hangs.
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 2) return 2;
  // An apartment-threaded start, as the property page and its windows need it; DrivePage's thread
  // does not initialize COM itself.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Stays 2 when the step's name or its number of arguments fits none of the lines below, which
  // sets a wrong call apart from failed checks with status 1.
  int status = 2;
  const std::string step = argv[1];
  if (step == "registered" && argc == 3) status = Registered(argv[2]);
  if (step == "unregistered") status = Unregistered();
  if (step == "graph-mpeg" && argc == 4) status = GraphMpeg(argv[2], argv[3]);
  if (step == "graph-warning" && argc == 4) status = GraphMpeg(argv[2], argv[3], MEDIASUBTYPE_MPEG2_TRANSPORT, 1);
  if (step == "graph-avi" && argc == 4) status = GraphAvi(argv[2], argv[3]);
  if (step == "page" && argc == 4) status = Page(argv[2], argv[3]);
  if (step == "avi-seek" && argc == 5)
    status = AviSeek(argv[2], std::atol(argv[3]), std::atoll(argv[4]));
  // The steps have returned by now, and with them CGraph's destructor has run, so its interfaces
  // are released before COM is shut down.
  CoUninitialize();
  std::printf("%s: %s\n", step.c_str(), status == 0 ? "ok" : "FAILED");
  return status;
}
