#include "gst/sink_session.h"

#include <sys/stat.h>

#include <cstdio>

#include "host/error_text.h"
#include "host/output_path.h"
#include "host/output_set.h"
#include "host/volume_limit_text.h"
#include "extfile/file_properties.h"
#include "api/itavwriter.h"
#include "gst/caps_format.h"
#include "media/stream_format.h"

namespace {

// Media samples of at most 1 MiB: the allocator's buffers.
constexpr size_t kSampleSize = 1u << 20;
// Smaller buffers (a muxer's packets of a few KiB) are gathered straight
// into samples of at least 64 KiB, so the writer commits blocks of that size.
constexpr size_t kLeastSample = 64u << 10;

bool IsDiskFull(HRESULT result) {
  const uint32_t code = static_cast<uint32_t>(result);
  return code == 0x80070070u      // ERROR_DISK_FULL
         || code == 0x80070027u   // ERROR_HANDLE_DISK_FULL
         || result == STG_E_MEDIUMFULL;
}

// Returns -1 for a missing file, so that PollVolumes can tell it from an existing empty one, whose
// size is 0.
int64_t FileSize(const std::string &name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace

CSinkSession::~CSinkSession() {
  Abort();
  CloseWriter();
}

void CSinkSession::CloseWriter() {
  avi.reset();
  stream = nullptr;
  if (!link) return;
  link->ReloadSettings();
  link.reset();
}

bool CSinkSession::Fail(const std::string &what, HRESULT result, SinkFailure &failure) {
  // The pin's stream answers a full medium for a write that failed; the
  // system's own error of that write is still the thread's last error.
  if (result == STG_E_MEDIUMFULL && GetLastError() != 0) result = HResultFromWin32(GetLastError());
  return FailWith(what + ": " + SystemErrorText(result) + " (" + ErrorCodeText(result) + ")", result, failure);
}

bool CSinkSession::FailWrite(HRESULT result, SinkFailure &failure) {
  TakeVolumeEvents();
  // A set that cannot grow (all its volumes, or a name too long) says so.
  const std::string limit = VolumeLimitWhat(result, static_cast<int32_t>(volumes.size()), location);
  if (!limit.empty()) return FailWith(limit, result, failure);
  return Fail("cannot write " + volumes.back(), result, failure);
}

bool CSinkSession::FailWith(const std::string &line, HRESULT result, SinkFailure &failure) {
  broken = started;
  TakeVolumeEvents();
  failure.result = result;
  failure.diskFull = IsDiskFull(result);
  failure.bytesOnDisk = BytesOnDisk();
  failure.text = line;
  if (started) {
    failure.text += "; " + std::to_string(failure.bytesOnDisk) + " bytes reached the disk in " +
                    std::to_string(volumes.size()) + (volumes.size() == 1 ? " volume" : " volumes");
  }
  return false;
}

// The detailed report is given once, by Fail. Later calls get default fields and E_FAIL, and
// nothing more reaches the writer through them.
bool CSinkSession::Broken(SinkFailure &failure) const {
  failure = SinkFailure();
  failure.result = E_FAIL;
  return false;
}

bool CSinkSession::Prepare(const SinkSettings &given, SinkFailure &failure) {
  settings = given;
  if (settings.location.empty()) {
    return Fail("no location is set", HResultFromWin32(ERROR_INVALID_NAME), failure);
  }
  location = AbsoluteOutputPath(settings.location);
  // A missing directory is refused, as filesink refuses it: a mistyped
  // location makes no directories.
  const std::string missing = MissingOutputDirectory(location);
  if (!missing.empty()) return Fail(MissingDirectoryWhat(location, missing), MissingDirectoryResult(), failure);
  return CheckSetNames(failure);
}

bool CSinkSession::CheckSetNames(SinkFailure &failure) {
  const OutputSurvey survey = SurveyOutputSet(location);
  if (survey.blocked.empty()) return true;
  failure = SinkFailure();
  failure.result = HResultFromWin32(ERROR_ACCESS_DENIED);
  failure.text = BlockedOutputWhat(survey);
  return false;
}

bool CSinkSession::OpenWriter(SinkFailure &failure) {
  link = std::make_unique<CComWriterLink>();
  HRESULT result = link->Create();
  if (FAILED(result)) return Fail("cannot create the writer", result, failure);
  if (settings.registryBase) {
    result = link->SetRegistryBase(*settings.registryBase);
    if (FAILED(result)) return Fail("cannot use the registry base " + *settings.registryBase, result, failure);
  }
  result = link->SetFileName(location);
  if (FAILED(result)) return Fail("cannot create " + location, result, failure);
  if (settings.extendedAccess) link->SetExtendedAccess(*settings.extendedAccess);
  // The writer clamps a boundary outside its range when the output opens.
  if (settings.maxSizeBytes > 0) link->SetBoundary(settings.maxSizeBytes);
  if (settings.maxSizeTime > 0) {
    result = link->SetMaxVolumeDuration(settings.maxSizeTime / 100);
    if (FAILED(result)) return Fail("cannot set the volume duration", result, failure);
  }
  return true;
}

bool CSinkSession::RequestSplit(SinkFailure &failure) {
  if (broken) return Broken(failure);
  if (!started || link == nullptr) return true;
  HRESULT result = link->DeliverGathered();
  if (SUCCEEDED(result)) result = link->RequestSplit();
  if (FAILED(result)) return Fail("cannot start a new volume", result, failure);
  return true;
}

bool CSinkSession::Start(DWORD format, SinkFailure &failure) {
  if (location.empty()) return Fail("the output is not named", E_UNEXPECTED, failure);
  code = format;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
  const std::string refused = std::string("the writer refuses the stream format ") + hex;
  if (StreamFormatHandling(code) == StreamHandling::kRefused) return Fail(refused, VFW_E_TYPE_NOT_ACCEPTED, failure);
  // Looked at again: the names may have changed since Prepare.
  if (!CheckSetNames(failure)) return false;
  // What stands at the set's names before: a start that fails removes only
  // the empty files it made.
  const std::vector<std::string> before = SurveyOutputSet(location).existing;
  const bool opened = OpenWriter(failure);
  HRESULT result = S_OK;
  if (opened) {
    // The code itself goes to the writer as its override, so any code the
    // writer takes connects, whatever media type carries it.
    result = link->Writer()->SetParameter(kParamStreamFormatOverride, code);
    if (FAILED(result)) {
      Fail("cannot set the stream format", result, failure);
    } else {
      GUID major, subtype;
      DWORD carrier = MediaTypeFromStreamFormat(code, &major, &subtype) ? code : kFormatMpeg2Program;
      result = link->Connect(carrier, kSampleSize);
      if (FAILED(result)) {
        Fail(refused, result, failure);
      } else {
        result = link->Run();
        if (FAILED(result)) Fail("cannot start writing " + location, result, failure);
      }
    }
  }
  if (!opened || FAILED(result)) {
    CloseWriter();
    RemoveEmptyVolumes(location, before);
    return false;
  }
  started = true;
  volumes.assign(1, location);
  if (IsPositionedFormat(code)) {
    stream = link->Stream();
    if (stream == nullptr) return Fail("the writer has no stream for positioned writes", E_NOINTERFACE, failure);
    avi = std::make_unique<CAviPushDelivery>(*stream, kAviRunSize);
  }
  return true;
}

void CSinkSession::TakeVolumeEvents() {
  if (!link) return;
  // Every write opens its volumes with an event, samples and the pin's
  // stream alike.
  for (std::string &name : link->TakeNewVolumes()) volumes.push_back(std::move(name));
  // Kept here, as the volumes are, so that none goes with the writer.
  for (WriterWarning &warning : link->TakeWarnings()) {
    warnings.push_back({std::move(warning), volumes.empty() ? location : volumes.back()});
  }
}

std::vector<SinkWarning> CSinkSession::TakeWarnings() {
  TakeVolumeEvents();
  std::vector<SinkWarning> taken;
  taken.swap(warnings);
  return taken;
}

std::vector<size_t> CSinkSession::TakeOpenedVolumes() {
  TakeVolumeEvents();
  std::vector<size_t> opened;
  for (; reported < volumes.size(); ++reported) opened.push_back(reported);
  return opened;
}

int64_t CSinkSession::BytesOnDisk() const {
  int64_t total = 0;
  for (const std::string &name : volumes) {
    int64_t size = FileSize(name);
    if (size > 0) total += size;
  }
  return total;
}

bool CSinkSession::Write(const uint8_t *data, size_t size, SinkFailure &failure) {
  if (broken) return Broken(failure);
  if (!started) return Fail("no stream format was negotiated", VFW_E_NOT_CONNECTED, failure);
  HRESULT result = S_OK;
  position += static_cast<int64_t>(size);
  if (avi) {
    result = avi->Append(data, size);
  } else if (placed) {
    while (size > 0 && SUCCEEDED(result)) {
      size_t written = 0;
      result = stream->Write(data, size, written);
      if (SUCCEEDED(result) && written == 0) result = STG_E_MEDIUMFULL;
      data += written;
      size -= written;
    }
  } else {
    result = link->Gather(data, size, kLeastSample);
  }
  TakeVolumeEvents();
  if (FAILED(result)) {
    if (result == kNotAnAviLayout) {
      return Fail("the stream has no AVI movie list in its first 16 MiB", E_FAIL, failure);
    }
    return FailWrite(result, failure);
  }
  return true;
}

bool CSinkSession::MoveTo(int64_t target, SinkFailure &failure) {
  if (broken) return Broken(failure);
  if (!started) return Fail("no stream format was negotiated", VFW_E_NOT_CONNECTED, failure);
  if (target == position) return true;
  HRESULT result = S_OK;
  if (avi) {
    result = avi->MoveTo(target);
  } else {
    if (!placed) {
      // What the ring holds goes out before the multiplexer's bytes are
      // placed by position.
      result = link->DeliverGathered();
      if (SUCCEEDED(result)) result = link->Writer()->Flush();
      if (FAILED(result)) return FailWrite(result, failure);
      stream = link->Stream();
      if (stream == nullptr) return Fail("the writer has no stream for positioned writes", E_NOINTERFACE, failure);
      placed = true;
    }
    result = stream->Seek(target);
  }
  position = target;
  TakeVolumeEvents();
  if (FAILED(result)) return Fail("cannot move to byte " + std::to_string(target) + " of " + location, result, failure);
  return true;
}

bool CSinkSession::Finish(SinkFailure &failure) {
  if (broken) return Broken(failure);
  if (!started || ended) return true;
  HRESULT result = S_OK;
  if (avi) {
    result = avi->Finish();
    if (FAILED(result)) return FailWrite(result, failure);
  }
  // The ring's last bytes, with the failure a full disk gives them.
  result = link->DeliverGathered();
  if (SUCCEEDED(result)) result = link->Writer()->Flush();
  if (FAILED(result)) return FailWrite(result, failure);
  ended = true;
  HRESULT endResult = link->EndOfStream();
  HRESULT stopResult = link->Stop();
  TakeVolumeEvents();
  if (FAILED(endResult) || FAILED(stopResult)) {
    return Fail("cannot finish " + location, FAILED(endResult) ? endResult : stopResult, failure);
  }
  return true;
}

void CSinkSession::Abort() {
  if (!link) return;
  if (started && !ended) {
    ended = true;
    if (avi) avi->Finish();
    if (!broken) link->DeliverGathered();
    link->EndOfStream();
    link->Stop();
    TakeVolumeEvents();
  }
}
