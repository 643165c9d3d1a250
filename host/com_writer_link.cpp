/*
 * Builds a DirectShow graph in which a sample source feeds the writer filter, and drives it
 * through one recording. Create comes first, since the other calls work through the pointers it
 * fills; settings and the file name go to the writer's own interfaces, Connect joins the two pins
 * and Run starts the graph. Data then travels either as media samples through the source's pin or
 * as positioned writes through the adapter that Stream returns. Events the graph has recorded are
 * copied into two lists, which the Take methods empty. Release gives everything back, and the
 * destructor calls it too.
 */
#include "host/com_writer_link.h"

#include <cstring>
#include <memory>

#include "dshow/class_factory.h"
#include "host/recording_graph.h"
#include "host/sample_source.h"
#include "dshow/media_type.h"
#include "api/itavwriter.h"
#include "filter/tavwriter.h"
#include "filter/tavwriter_factory.h"
#include "api/tavwriter_guids.h"
#include "filter/volume_event.h"
#include "filter/warning_event.h"
#include "media/stream_format.h"
#include "platform/win32_result.h"
#include "util/system_queries.h"

// The closing zero is an element of the vector, so data() can be passed on as a terminated string
// even when there are no characters before it.
std::vector<WCHAR> NarrowToWideText(const std::string &text) {
  std::unique_ptr<WCHAR[]> converted(NarrowToWide(text.c_str()));
  std::vector<WCHAR> wide;
  for (const WCHAR *at = converted.get(); *at != 0; ++at) wide.push_back(*at);
  wide.push_back(0);
  return wide;
}

// The pin's IStream as positioned writes.
class CComWriterLink::CPinStream : public CAviDestination {
 public:
  // The adapter takes no reference of its own: it borrows the one the link keeps in pinStream, and
  // so must be deleted before that is released.
  explicit CPinStream(IStream *s) : stream(s) {}
  HRESULT Seek(int64_t position) override {
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    return stream->Seek(distance, STREAM_SEEK_SET, nullptr);
  }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    // ULONG is narrower than a 64-bit size_t, so one call offers at most 1 GiB. WriteWhole loops
    // over the remainder: 3 GiB goes out in three calls if each is taken whole.
    ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    ULONG done = 0;
    // Cleared first, so that an error left by some earlier call is not taken for this write's.
    SetLastError(ERROR_SUCCESS);
    HRESULT result = stream->Write(data, chunk, &done);
    written = done;
    // The stream answers S_FALSE for a write that failed; the system's own
    // error of that write (a full disk, a file-size limit, a removed
    // directory) is still the thread's last error.
    if (result == S_FALSE && done == 0) {
      const DWORD error = GetLastError();
      return error != ERROR_SUCCESS ? HResultFromWin32(error) : STG_E_MEDIUMFULL;
    }
    // S_FALSE with some bytes taken passes through as a success code; WriteWhole then offers the
    // rest in another write.
    return result;
  }

 private:
  IStream *stream;
};

CComWriterLink::~CComWriterLink() { Release(); }

// The order matters: the held sample goes back and the graph stops while both filters still exist,
// the adapter goes before the stream it borrows, and the event blocks are freed while the graph
// can still reach them. The null tests let this follow a Create that failed half way, and a second
// call finds nothing left to release.
void CComWriterLink::Release() {
  DropGathered();
  if (graph != nullptr && running) graph->Stop();
  running = false;
  delete streamAdapter;
  streamAdapter = nullptr;
  if (pinStream != nullptr) pinStream->Release();
  pinStream = nullptr;
  if (inputPin != nullptr) inputPin->Release();
  inputPin = nullptr;
  if (graph != nullptr) {
    // Name blocks of events nobody took.
    graph->FreeParam2OfEvents(kVolumeEventCode);
    graph->FreeParam2OfEvents(kWarningEventCode);
    graph->Release();
  }
  graph = nullptr;
  if (source != nullptr) source->Release();
  source = nullptr;
  if (writer != nullptr) writer->Release();
  writer = nullptr;
  if (fileSink != nullptr) fileSink->Release();
  fileSink = nullptr;
  if (filter != nullptr) filter->Release();
  filter = nullptr;
}

// A failure returns at once and leaves what was already obtained in the members, where Release
// finds it.
HRESULT CComWriterLink::Create() {
  IClassFactory *factory = nullptr;
  HRESULT result = GetClassObjectFromTemplates(&kTavwriterTemplate, 1, CLSID_Tavwriter, IID_IClassFactory,
                                               reinterpret_cast<void **>(&factory));
  if (FAILED(result)) return result;
  result = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter));
  // The factory has done its work whether or not the instance was made, so it is released before
  // the result is looked at.
  factory->Release();
  if (FAILED(result)) return result;
  result = filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&fileSink));
  if (FAILED(result)) return result;
  result = filter->QueryInterface(IID_ITavwriter, reinterpret_cast<void **>(&writer));
  if (FAILED(result)) return result;
  result = filter->FindPin(OLESTR("Input"), &inputPin);
  if (FAILED(result)) return result;

  graph = new (std::nothrow) CRecordingGraph();
  if (graph == nullptr) return E_OUTOFMEMORY;
  // The link takes its own reference here, which Release later gives back; the source below is
  // treated the same way.
  graph->AddRef();
  source = new (std::nothrow) CSampleSourceFilter(OLESTR("Output"));
  if (source == nullptr) return E_OUTOFMEMORY;
  source->AddRef();
  // Downstream first: the graph changes states in the order of joining.
  result = graph->AddFilter(filter, OLESTR("Vantrel File Writer"));
  if (FAILED(result)) return result;
  return graph->AddFilter(source, OLESTR("input"));
}

HRESULT CComWriterLink::SetRegistryBase(const std::string &key) {
  return writer->SetParameter(kParamRegistryBase, reinterpret_cast<ULONG_PTR>(key.c_str()));
}

HRESULT CComWriterLink::SetFileName(const std::string &path) {
  std::vector<WCHAR> wide = NarrowToWideText(path);
  HRESULT result = fileSink->SetFileName(wide.data(), nullptr);
  // The bare Win32 number of a name over 260 characters is a success code;
  // the program reports it as the failure it is.
  if (result == kNameTooLongAnswer) return HResultFromWin32(ERROR_FILENAME_EXCED_RANGE);
  return result;
}

HRESULT CComWriterLink::SetExtendedAccess(bool on) {
  DWORD flag = on ? 1 : 0;
  // The value travels as the address of a local, cast to ULONG_PTR, so the pointer is good only
  // until this call returns. The boundary and the duration are passed the same way.
  return writer->SetParameter(kParamExtendedAccess, reinterpret_cast<ULONG_PTR>(&flag));
}

HRESULT CComWriterLink::SetBoundary(int64_t boundary) {
  return writer->SetParameter(kParamBoundary, reinterpret_cast<ULONG_PTR>(&boundary));
}

HRESULT CComWriterLink::GetBoundary(int64_t &boundary) {
  if (writer == nullptr) return E_POINTER;
  return writer->GetParameter(kParamBoundary, &boundary);
}

HRESULT CComWriterLink::SetMaxVolumeDuration(int64_t duration) {
  if (writer == nullptr) return E_POINTER;
  return writer->SetParameter(kParamMaxVolumeDuration, reinterpret_cast<ULONG_PTR>(&duration));
}

HRESULT CComWriterLink::RequestSplit() {
  if (writer == nullptr) return E_POINTER;
  return writer->SetParameter(kParamSplitRequest, 0);
}

HRESULT CComWriterLink::ReloadSettings() {
  if (writer == nullptr) return E_POINTER;
  // Naming the registry base in use again loads the settings from it.
  char base[MAX_PATH + 1] = {};
  HRESULT result = writer->GetParameter(kParamRegistryBase, base);
  if (FAILED(result)) return result;
  return writer->SetParameter(kParamRegistryBase, reinterpret_cast<ULONG_PTR>(base));
}

namespace {
constexpr LONG kSampleAlignment = 4096;
}  // namespace

// A stream format without a media type is refused before either pin is touched.
HRESULT CComWriterLink::Connect(DWORD code, size_t sampleSize) {
  GUID major, subtype;
  if (!MediaTypeFromStreamFormat(code, &major, &subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType type;
  type.SetType(&major);
  type.SetSubtype(&subtype);
  // Buffers on page boundaries: the system's copies from the page cache
  // into them run on aligned lines (a buffer 16 bytes off a page made the
  // reads of a transport stream a quarter slower).
  ALLOCATOR_PROPERTIES request{4, static_cast<LONG>(sampleSize), kSampleAlignment, 0};
  // The request for four buffers has to be in place before ConnectDirect, because the pins agree
  // on their allocator while they connect.
  source->Pin()->SetAllocatorRequest(request);
  return graph->ConnectDirect(source->Pin(), inputPin, &type);
}

HRESULT CComWriterLink::Run() {
  HRESULT result = graph->Run();
  // Set only on success, as Release uses it to decide whether the graph still has to be stopped.
  if (SUCCEEDED(result)) running = true;
  return result;
}

HRESULT CComWriterLink::Deliver(const void *data, size_t size) {
  return source->Pin()->Deliver(data, static_cast<LONG>(size));
}

// Lets `fill` write straight into the sample's buffer, which saves a copy. It is offered the
// smaller of `capacity` and the buffer's size. When it succeeds with `got` at 0, nothing is
// delivered and the answer is still a success, so the caller must look at `got` to notice the end
// of its data.
HRESULT CComWriterLink::DeliverFilled(size_t capacity, const SampleFill &fill, size_t &got) {
  got = 0;
  IMediaSample *sample = nullptr;
  HRESULT result = source->Pin()->GetDeliveryBuffer(&sample);
  if (FAILED(result)) return result;
  BYTE *buffer = nullptr;
  result = sample->GetPointer(&buffer);
  const size_t room = static_cast<size_t>(sample->GetSize());
  if (SUCCEEDED(result)) result = fill(buffer, capacity < room ? capacity : room, got);
  if (SUCCEEDED(result) && got > 0) {
    result = sample->SetActualDataLength(static_cast<LONG>(got));
    if (SUCCEEDED(result)) result = source->Pin()->DeliverSample(sample);
  }
  sample->Release();
  return result;
}

// Packs small pieces into one sample and sends it once it holds `least` bytes or is full. A piece
// that is itself at least that long is sent to its last byte at once. With room for 100, `least`
// 90 and 30 bytes held, a piece of 250 sends 100, 100 and then the remaining 80, although 80 is
// below `least`.
HRESULT CComWriterLink::Gather(const void *data, size_t size, size_t least) {
  const BYTE *bytes = static_cast<const BYTE *>(data);
  // Judged before the loop counts `size` down to zero.
  const bool large = size >= least;
  while (size > 0) {
    if (gathered == nullptr) {
      HRESULT result = source->Pin()->GetDeliveryBuffer(&gathered);
      if (SUCCEEDED(result)) result = gathered->GetPointer(&gatheredBytes);
      if (FAILED(result)) {
        // The buffer may have been obtained and only its pointer refused, so the sample has to be
        // given back here.
        DropGathered();
        return result;
      }
      gatheredRoom = static_cast<size_t>(gathered->GetSize());
      gatheredSize = 0;
    }
    const size_t piece = size < gatheredRoom - gatheredSize ? size : gatheredRoom - gatheredSize;
    std::memcpy(gatheredBytes + gatheredSize, bytes, piece);
    gatheredSize += piece;
    bytes += piece;
    size -= piece;
    if (gatheredSize == gatheredRoom) {
      const HRESULT result = DeliverGathered();
      if (FAILED(result)) return result;
    }
  }
  if (gatheredSize >= least || (large && gatheredSize > 0)) return DeliverGathered();
  return S_OK;
}

HRESULT CComWriterLink::DeliverGathered() {
  if (gathered == nullptr) return S_OK;
  HRESULT result = S_OK;
  if (gatheredSize > 0) {
    result = gathered->SetActualDataLength(static_cast<LONG>(gatheredSize));
    if (SUCCEEDED(result)) result = source->Pin()->DeliverSample(gathered);
  }
  // The sample is let go even when its delivery failed: its bytes are not kept for another try,
  // and the next Gather starts with a fresh buffer.
  DropGathered();
  return result;
}

void CComWriterLink::DropGathered() {
  if (gathered != nullptr) gathered->Release();
  gathered = nullptr;
  gatheredBytes = nullptr;
  gatheredSize = 0;
  gatheredRoom = 0;
}

// Makes the adapter at the first call and returns the same one afterwards. The link owns it, so
// callers must not delete it or use it after Release. Null means there is no input pin, the pin
// offers no IStream, or memory ran out.
CAviDestination *CComWriterLink::Stream() {
  if (streamAdapter != nullptr) return streamAdapter;
  if (inputPin == nullptr) return nullptr;
  if (FAILED(inputPin->QueryInterface(IID_IStream, reinterpret_cast<void **>(&pinStream)))) return nullptr;
  streamAdapter = new (std::nothrow) CPinStream(pinStream);
  return streamAdapter;
}

// Gathered bytes are not sent from here, so DeliverGathered has to come first; Stop would drop
// them.
HRESULT CComWriterLink::EndOfStream() { return source->Pin()->DeliverEndOfStream(); }

HRESULT CComWriterLink::Stop() {
  DropGathered();
  running = false;
  return graph->Stop();
}

// Sorts both kinds of event in one pass, since clearing the graph's record after taking only one
// kind would lose the other. A call for warnings therefore also puts aside the volume names for
// the next TakeNewVolumes.
void CComWriterLink::CollectEvents() {
  if (graph == nullptr) return;
  bool any = false;
  for (const RecordedEvent &event : graph->Events()) {
    const char *block = reinterpret_cast<const char *>(event.param2);
    if (event.code == kVolumeEventCode) {
      // The length is bounded by the block's size, so a name that fills its block without a
      // closing zero is not read past the end.
      if (block != nullptr) newVolumes.emplace_back(block, strnlen(block, kVolumeNameBlockSize));
    } else if (event.code == kWarningEventCode) {
      if (block != nullptr) {
        warnings.push_back(
            {static_cast<uint32_t>(event.param1), std::string(block, strnlen(block, kWarningTextBlockSize))});
      }
    } else {
      continue;
    }
    any = true;
  }
  if (any) {
    // The strings above are copies, so the blocks can go now; they are freed before ClearEvents
    // drops the events that point to them.
    graph->FreeParam2OfEvents(kVolumeEventCode);
    graph->FreeParam2OfEvents(kWarningEventCode);
    graph->ClearEvents();
  }
}

std::vector<std::string> CComWriterLink::TakeNewVolumes() {
  CollectEvents();
  std::vector<std::string> names;
  // The swap leaves the member list empty, so each name is handed out once.
  names.swap(newVolumes);
  return names;
}

std::vector<WriterWarning> CComWriterLink::TakeWarnings() {
  CollectEvents();
  std::vector<WriterWarning> taken;
  taken.swap(warnings);
  return taken;
}
