#include "cli/write_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/size_text.h"
#include "host/avi_delivery.h"
#include "host/error_text.h"
#include "host/input_format.h"
#include "host/input_reader.h"
#include "host/mp4_input.h"
#include "media/stream_format.h"
#include "cli/interrupt.h"
#include "host/output_path.h"
#include "host/output_set.h"
#include "cli/duration_text.h"
#include "cli/init_segment.h"
#include "cli/media_progress.h"
#include "cli/progress_meter.h"
#include "cli/set_list_keeper.h"
#include "cli/split_control.h"
#include "cli/stream_delivery.h"
#include "cli/volume_listing.h"
#include "api/itavwriter.h"
#include "host/volume_limit_text.h"
#include "platform/win32_result.h"

namespace {

constexpr int64_t kLargestSample = 16ll << 20;

void Say(FILE *err, const std::string &line) { std::fprintf(err, "%s\n", line.c_str()); }

// The writer's volume events, as lines above the progress; each one closes
// the volume before it, which the set's list (when kept) takes. The
// writer's warnings follow, one line each.
class CVolumeReporter {
 public:
  CVolumeReporter(IWriterLink &l, CProgressMeter &m, bool q, const std::string &first, CSetListKeeper *keeper,
                  TimedFamily family, CMediaProgress *progress)
      : link(l), meter(m), quiet(q), first(first), list(keeper), family(family), progress(progress) {}
  void TakeVolumeEvents() {
    for (const std::string &name : link.TakeNewVolumes()) {
      ListClosed(Current(first));
      SayClosed(count, Current(first));
      if (progress != nullptr) progress->VolumeOpened();
      ++count;
      last = name;
      meter.SetVolume(count, name);
      if (!quiet) meter.Say("tavwrite: volume " + std::to_string(count + 1) + ": " + name);
    }
    // Warnings are shown with --quiet too: they tell of a fault in the input.
    for (const WriterWarning &warning : link.TakeWarnings()) meter.Say("tavwrite: warning: " + warning.text);
  }
  const std::string &Current(const std::string &first) const { return last.empty() ? first : last; }
  int Count() const { return count; }
  // A volume closed: how long it lasts by its own stamps, and its bytes
  // (on a terminal, with the progress line).
  void SayClosed(int index, const std::string &file) {
    if (progress == nullptr || family == TimedFamily::kOther || family == TimedFamily::kAvi) return;
    const VolumeTiming timing = TimeVolume(file, family);
    if (!timing.known) return;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    meter.Say("tavwrite: volume " + std::to_string(index + 1) + " closed: " + ClockText(timing.duration) + ", " +
              HumanBytes(error ? 0 : static_cast<int64_t>(bytes)));
  }
  // The run is over: the last volume is closed and the list complete.
  void FinishList() {
    if (list == nullptr) return;
    ListClosed(Current(first));
    if (FAILED(list->Complete()) && !listFailed) {
      listFailed = true;
      meter.Say("tavwrite: cannot write the list of the set");
    }
  }

 private:
  void ListClosed(const std::string &file) {
    if (list == nullptr) return;
    const bool written = SUCCEEDED(list->Closed(file));
    if (written || listFailed) return;
    listFailed = true;
    meter.Say("tavwrite: cannot write the list of the set; the recording goes on");
  }

  IWriterLink &link;
  CProgressMeter &meter;
  bool quiet;
  std::string first;
  CSetListKeeper *list;
  TimedFamily family;
  CMediaProgress *progress;
  bool listFailed = false;
  int count = 0;
  std::string last;
};

// Bytes of all volumes on disk, and how many there are; for AVI, the
// volumes with an index and the video frames their headers count (what
// the finished volumes hold, whatever the failed write delivered).
void OnDisk(const std::string &output, int64_t &bytes, size_t &volumes, size_t *indexed = nullptr,
            uint64_t *videoFrames = nullptr) {
  std::vector<VolumeEntry> entries;
  bytes = 0;
  volumes = 0;
  if (indexed != nullptr) *indexed = 0;
  if (videoFrames != nullptr) *videoFrames = 0;
  if (FAILED(ListVolumes(output, entries))) return;
  for (const VolumeEntry &entry : entries) {
    bytes += entry.size;
    if (indexed != nullptr && (entry.oldIndexEntries != 0 || entry.superIndexEntries != 0)) ++*indexed;
    for (const AviStreamFrames &stream : entry.streams) {
      if (videoFrames != nullptr && stream.type == "vids") *videoFrames += stream.frames;
    }
  }
  volumes = entries.size();
}

// The position-aware side of the AVI delivery: volume events after each
// write, and a failure remembered with the volume it happened in.
// (The bytes written, at their positions, also tell the media time.)
class CReportingDestination : public CAviDestination {
 public:
  CReportingDestination(CAviDestination &s, CVolumeReporter &r, CMediaProgress *p)
      : stream(s), reporter(r), progress(p) {}
  HRESULT Seek(int64_t position) override {
    const HRESULT result = stream.Seek(position);
    if (SUCCEEDED(result)) at = position;
    return result;
  }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    HRESULT result = stream.Write(data, size, written);
    if (progress != nullptr) progress->FeedAt(static_cast<const uint8_t *>(data), written, at);
    at += static_cast<int64_t>(written);
    reporter.TakeVolumeEvents();
    return result;
  }
  int VolumesOpened() override { return reporter.Count(); }

 private:
  CAviDestination &stream;
  CVolumeReporter &reporter;
  CMediaProgress *progress;
  int64_t at = 0;
};

// The options the writer does not check: the format's name and the sample
// size.
int CheckOptions(const CommandLine &line, FILE *err, const InputFormat *&format, size_t &sampleSize) {
  format = nullptr;
  if (line.format != "auto") {
    format = FindInputFormat(line.format);
    if (format == nullptr) {
      Say(err, "tavwrite: unknown format '" + line.format + "'; known formats: auto, " + InputFormatNames());
      Say(err, HelpHintLine("write"));
      return kExitUsage;
    }
  }
  if (line.sampleSize < 1 || line.sampleSize > kLargestSample) {
    Say(err, "tavwrite: --sample-size " + std::to_string(line.sampleSize) + ": use 1 byte to 16M");
    Say(err, HelpHintLine("write"));
    return kExitUsage;
  }
  sampleSize = static_cast<size_t>(line.sampleSize);
  return kExitSuccess;
}

// What stands at the set's names: nothing is replaced without --overwrite,
// and nothing but regular files is written. `existing` keeps the files that
// were there.
int CheckOutput(const std::string &output, bool overwrite, FILE *err, std::vector<std::string> &existing) {
  OutputSurvey survey = SurveyOutputSet(output);
  existing = survey.existing;
  if (!survey.blocked.empty()) {
    Say(err, "tavwrite: " + BlockedOutputWhat(survey));
    return kExitFailure;
  }
  if (survey.existing.empty() || overwrite) return kExitSuccess;
  const bool named = std::find(existing.begin(), existing.end(), output) != existing.end();
  std::string first = named ? output : existing.front();
  std::string what = first;
  if (!named) what += " (volume " + std::to_string(VolumeNumberInSet(output, first)) + " of the set of " + output + ")";
  const size_t more = existing.size() - 1;
  if (more > 0) what += " and " + std::to_string(more) + (more == 1 ? " more volume" : " more volumes") + " of the set";
  Say(err, "tavwrite: " + what + (more > 0 ? " exist" : " exists") + "; nothing was written (--overwrite or -y replaces " +
               (more > 0 ? "them)" : "it)"));
  return kExitFailure;
}

// "tavwrite: cannot create <name>: <why> (ENAMETOOLONG, 0x800700CE)" for a
// name the system cannot open by its length; empty for one it can.
std::string NameLimitLine(const std::string &name) {
  const std::string what = NameLimitWhat(name);
  return what.empty() ? what : "tavwrite: " + what;
}

// The output's directory must exist unless --parents lets the writer make
// it: a mistyped path is refused before anything is made; so is a name
// longer than the system opens.
int CheckOutputDirectory(const std::string &output, bool parents, FILE *err) {
  const std::string tooLong = NameLimitLine(output);
  if (!tooLong.empty()) {
    Say(err, tooLong + "; nothing was written");
    return kExitFailure;
  }
  if (parents) return kExitSuccess;
  const std::string missing = MissingOutputDirectory(output);
  if (missing.empty()) return kExitSuccess;
  Say(err, FailureLine(MissingDirectoryWhat(output, missing), MissingDirectoryResult()));
  return kExitFailure;
}

// An AVI the writer can follow has its movie list within the longest header
// area; one that has not is refused before any file is made.
int CheckAviLayout(CInputReader &input, FILE *err) {
  size_t want = 64 * 1024;
  for (;;) {
    const uint8_t *data = nullptr;
    size_t available = 0;
    HRESULT result = input.Peek(want, data, available);
    if (FAILED(result)) {
      Say(err, FailureLine("cannot read " + input.DisplayName(), result));
      return kExitFailure;
    }
    size_t headerSize = 0;
    AviHeaderSearch search = FindAviHeaderArea(data, available, headerSize);
    if (search == AviHeaderSearch::kFound) return kExitSuccess;
    if (search == AviHeaderSearch::kInvalid || available < want || want >= kMaxAviHeaderArea) break;
    want = want * 4 > kMaxAviHeaderArea ? kMaxAviHeaderArea : want * 4;
  }
  if (input.Interrupted()) {
    const uint8_t *data = nullptr;
    size_t arrived = 0;
    input.Peek(0, data, arrived);
    Say(err, "tavwrite: interrupted after " + std::to_string(arrived) +
                 " bytes of input arrived, before the AVI headers did; nothing was written");
    return InterruptExitStatus();
  }
  Say(err, "tavwrite: " + input.DisplayName() +
               ": no movie list in the first 16 MiB; not an AVI file the writer can follow; nothing was written");
  return kExitFailure;
}

// The list's kind, from its name.
int CheckListName(const std::string &list, FILE *err, SetListKind &kind) {
  if (list.empty() || SetListKindOf(list, kind)) return kExitSuccess;
  Say(err, "tavwrite: --list " + list + ": name the list's format by its extension: .m3u8, .csv, .ffconcat or .json");
  Say(err, HelpHintLine("write"));
  return kExitUsage;
}

// An HLS playlist carries transport stream and fragmented MP4 volumes only,
// and of the latter those whose fragments find their data from their moof.
int CheckListCarries(const std::string &list, SetListKind kind, const InputFormat &format, CInputReader &input,
                     FILE *err) {
  const TimedFamily family = TimedFamilyOf(format.code);
  if (list.empty() || kind != SetListKind::kHls || family == TimedFamily::kTransport) return kExitSuccess;
  if (family == TimedFamily::kMp4) {
    const uint8_t *head = nullptr;
    size_t headSize = 0;
    if (FAILED(input.Peek(kDetectionBytes, head, headSize)) || !FragmentsUseFilePositions(head, headSize)) {
      return kExitSuccess;
    }
    Say(err, "tavwrite: --list " + list +
                 ": the input's fragments find their data by file position (tfhd base data offsets), which a "
                 "playlist's byte ranges cannot carry; mux it with -movflags +default_base_moof (or +cmaf), or "
                 "list it as .csv, .ffconcat or .json; nothing was written");
    return kExitFailure;
  }
  Say(err, "tavwrite: --list " + list +
               ": an HLS playlist carries MPEG transport stream and fragmented MP4 volumes, and the input is " +
               format.description + "; list it as .csv, .ffconcat or .json; nothing was written");
  return kExitFailure;
}

// Opens the input and recognises its format from the first bytes unless it
// was named.
int OpenInput(const CommandLine &line, CInputReader &input, const InputFormat *&format, FILE *err) {
  HRESULT result = input.Open(line.input);
  if (FAILED(result)) {
    Say(err, FailureLine("cannot open " + input.DisplayName(), result));
    return kExitFailure;
  }
  const uint8_t *head = nullptr;
  size_t headSize = 0;
  result = input.Peek(kDetectionBytes, head, headSize);
  if (FAILED(result)) {
    Say(err, FailureLine("cannot read " + input.DisplayName(), result));
    return kExitFailure;
  }
  if (input.Interrupted()) {
    Say(err, headSize == 0 ? std::string("tavwrite: interrupted before any input arrived; nothing was written")
                           : "tavwrite: interrupted after " + std::to_string(headSize) +
                                 " bytes of input arrived, before writing began; nothing was written");
    return InterruptExitStatus();
  }
  if (headSize == 0) {
    Say(err, "tavwrite: " + input.DisplayName() + ": the input is empty; nothing was written");
    return kExitFailure;
  }
  if (format == nullptr) {
    format = DetectInputFormat(head, headSize);
    if (format == nullptr) {
      Say(err, "tavwrite: " + input.DisplayName() +
                   ": cannot recognise the format from its first bytes; name it with --format (known: " +
                   InputFormatNames() + ")");
      return kExitFailure;
    }
  }
  if (format->delivery == Delivery::kAviStream) return CheckAviLayout(input, err);
  return kExitSuccess;
}

// Creates the writer and moves its settings to the registry base first:
// moving them loads them.
int CreateWriter(const CommandLine &line, IWriterLink &link, FILE *err) {
  HRESULT result = link.Create();
  if (result == kWriterNotAvailable) {
    Say(err, "tavwrite: write: not available yet: this build has no writer filter");
    return kExitFailure;
  }
  if (FAILED(result)) {
    Say(err, FailureLine("cannot create the writer", result));
    return kExitFailure;
  }
  if (line.registryBase) {
    result = link.SetRegistryBase(*line.registryBase);
    if (FAILED(result)) {
      Say(err, FailureLine("cannot use the registry base " + *line.registryBase, result));
      return kExitFailure;
    }
  }
  return kExitSuccess;
}

// The writer saves its boundary when it goes away, and naming the output
// changes it to the file system's limit; the stored settings are loaded
// again before that, so a run's boundary is for that run only.
class CStoredSettingsKeeper {
 public:
  explicit CStoredSettingsKeeper(IWriterLink &l) : link(l) {}
  ~CStoredSettingsKeeper() { link.ReloadSettings(); }
  CStoredSettingsKeeper(const CStoredSettingsKeeper &) = delete;
  CStoredSettingsKeeper &operator=(const CStoredSettingsKeeper &) = delete;

 private:
  IWriterLink &link;
};

// Names the output and sets this run's boundary: --boundary, else the
// stored one, and never above the limit naming found for the output's file
// system. The extended-access flag goes first, as it decides that limit.
int NameOutput(const CommandLine &line, IWriterLink &link, const std::string &output, FILE *err) {
  int64_t stored = 0;
  link.GetBoundary(stored);
  if (line.extendedAccess) link.SetExtendedAccess(*line.extendedAccess);
  HRESULT result = link.SetFileName(output);
  if (FAILED(result)) {
    Say(err, FailureLine("cannot create " + output, result));
    return kExitFailure;
  }
  int64_t allowed = 0;
  link.GetBoundary(allowed);
  int64_t boundary = line.boundary.value_or(stored);
  if (allowed > 0 && boundary > allowed) boundary = allowed;
  // The writer clamps a boundary outside its range; one asked for below
  // its smallest is said to be raised.
  link.SetBoundary(boundary);
  int64_t kept = boundary;
  if (line.boundary && SUCCEEDED(link.GetBoundary(kept)) && kept > boundary) Say(err, RaisedBoundaryLine(boundary, kept));
  if (line.maxDuration) {
    result = link.SetMaxVolumeDuration(*line.maxDuration);
    if (FAILED(result)) {
      Say(err, FailureLine("cannot set the volume duration", result));
      return kExitFailure;
    }
  }
  return kExitSuccess;
}

// MP4 that cannot be cut is refused before a byte is written, unless it fits
// in the run's one volume.
int CheckMp4Input(IWriterLink &link, CInputReader &input, const InputFormat &format, FILE *err) {
  if (format.code != kFormatFragmentedMp4) return kExitSuccess;
  const uint8_t *head = nullptr;
  size_t headSize = 0;
  if (FAILED(input.Peek(kDetectionBytes, head, headSize))) headSize = 0;
  int64_t boundary = 0;
  link.GetBoundary(boundary);
  const std::string refusal = Mp4InputRefusal(head, headSize, input.KnownSize(), boundary);
  if (refusal.empty()) return kExitSuccess;
  Say(err, "tavwrite: " + input.DisplayName() + ": " + refusal + "; nothing was written (" +
               ErrorCodeText(kMp4NotFragmented) + ")");
  return kExitFailure;
}

// Connects with the format's media type and runs the graph.
int StartWriting(IWriterLink &link, const InputFormat &format, size_t sampleSize, const std::string &output,
                 FILE *err) {
  HRESULT result = link.Connect(format.code, sampleSize);
  if (FAILED(result)) {
    Say(err, FailureLine(std::string("the writer refuses the input's format (") + format.description + ")", result));
    return kExitFailure;
  }
  result = link.Run();
  if (FAILED(result)) {
    // The output may be open for writing: it is closed first.
    link.Stop();
    Say(err, FailureLine("cannot start writing " + output, result));
    return kExitFailure;
  }
  return kExitSuccess;
}

// What delivering the input came to.
struct DeliveryOutcome {
  HRESULT failure = S_OK;
  std::string failedWhat;
  // The whole line of a failure that says more than the system's text:
  // the set is full, or the next volume's name is too long.
  std::string failedLine;
  int64_t delivered = 0;
  bool aviHeaderRewritten = false;
};

// A failed write that opened no new volume because the set has all its
// volumes, or because the next volume's name is longer than the system
// opens: the line that says so; empty for any other failure.
std::string VolumeLimitLine(HRESULT failure, const CVolumeReporter &reporter, const std::string &output) {
  // The index of the volume that could not be opened.
  const std::string what = VolumeLimitWhat(failure, reporter.Count() + 1, output);
  return what.empty() ? what : "tavwrite: " + what;
}

// An AVI through the pin's stream, as a multiplexer delivers it.
DeliveryOutcome DeliverAviInput(IWriterLink &link, CInputReader &input, size_t sampleSize, CProgressMeter &meter,
                                CVolumeReporter &reporter, CSplitControl &control, CMediaProgress *progress,
                                const std::string &output) {
  DeliveryOutcome outcome;
  CAviDestination *stream = link.Stream();
  if (stream == nullptr) {
    outcome.failure = E_NOINTERFACE;
    outcome.failedWhat = "the writer has no stream for positioned writes";
    return outcome;
  }
  CReportingDestination destination(*stream, reporter, progress);
  // Runs of at least kAviRunSize: the writer looks for a volume's last
  // key frame once less than two runs' room is left. Far from the
  // boundary they go in pieces.
  AviDeliveryPlan plan;
  plan.writeSize = sampleSize > kAviRunSize ? sampleSize : kAviRunSize;
  plan.pieceSize = kAviPieceSize;
  // The boundary as the writer keeps it, now that it runs.
  if (FAILED(link.GetBoundary(plan.boundary))) plan.boundary = 0;
  AviDeliveryResult avi = DeliverAvi(input, destination, plan, [&](int64_t bytes) {
    control.Poll(link, bytes);
    if (progress != nullptr) meter.SetMediaTime(progress->Now(), progress->VolumeTime());
    meter.Update(bytes);
  });
  outcome.delivered = avi.headerBytes + avi.movieBytes;
  outcome.aviHeaderRewritten = avi.headerWritten;
  if (avi.result == kNotAnAviLayout) {
    outcome.failure = avi.result;
    outcome.failedWhat =
        input.DisplayName() + ": no movie list in the first 16 MiB; not an AVI file the writer can follow";
  } else if (FAILED(avi.result)) {
    outcome.failure = avi.result;
    outcome.failedWhat = std::string(avi.failedStep) == "read" ? "cannot read " + input.DisplayName()
                                                               : "cannot write " + reporter.Current(output);
    reporter.TakeVolumeEvents();
    if (std::string(avi.failedStep) != "read") outcome.failedLine = VolumeLimitLine(avi.result, reporter, output);
  }
  return outcome;
}

// Any other input as media samples.
DeliveryOutcome DeliverSampleInput(IWriterLink &link, CInputReader &input, size_t sampleSize, CProgressMeter &meter,
                                   CVolumeReporter &reporter, CSplitControl &control, CMediaProgress *progress,
                                   const std::string &output) {
  DeliveryOutcome outcome;
  const auto seen = [progress](const uint8_t *data, size_t size) {
    if (progress != nullptr) progress->Feed(data, size);
  };
  StreamDeliveryResult stream = DeliverStream(
      input, link, sampleSize,
      [&](int64_t bytes) {
        reporter.TakeVolumeEvents();
        control.Poll(link, bytes);
        if (progress != nullptr) meter.SetMediaTime(progress->Now(), progress->VolumeTime());
        meter.Update(bytes);
      },
      seen);
  outcome.delivered = stream.delivered;
  if (FAILED(stream.result)) {
    outcome.failure = stream.result;
    outcome.failedWhat = std::string(stream.failedStep) == "read" ? "cannot read " + input.DisplayName()
                                                                  : "cannot write " + reporter.Current(output);
    reporter.TakeVolumeEvents();
    if (std::string(stream.failedStep) != "read") outcome.failedLine = VolumeLimitLine(stream.result, reporter, output);
  }
  return outcome;
}

// The lines of a delivery that failed: what failed, and what the disk kept.
int ReportFailedDelivery(const DeliveryOutcome &outcome, const InputFormat &format, HRESULT ended,
                         const std::string &output, FILE *err) {
  int64_t onDisk = 0;
  size_t volumeCount = 0;
  size_t indexed = 0;
  uint64_t videoFrames = 0;
  OnDisk(output, onDisk, volumeCount, &indexed, &videoFrames);
  const HRESULT failure = outcome.failure;
  if (failure == kNotAnAviLayout) {
    Say(err, "tavwrite: " + outcome.failedWhat);
  } else if (!outcome.failedLine.empty()) {
    Say(err, outcome.failedLine);
  } else {
    Say(err, FailureLine(outcome.failedWhat, failure));
  }
  const std::string kept = std::to_string(onDisk) + " bytes reached the disk in " + std::to_string(volumeCount) +
                           (volumeCount == 1 ? " volume" : " volumes");
  if (volumeCount == 0) {
    // The set's directory was removed, or its first volume.
    Say(err, "tavwrite: no volume of " + output + " is left on the disk; nothing was kept");
  } else if (format.delivery != Delivery::kAviStream || failure == kNotAnAviLayout) {
    Say(err, "tavwrite: " + kept + "; what was written stays valid");
  } else if (!outcome.aviHeaderRewritten || FAILED(ended)) {
    Say(err, "tavwrite: " + kept + "; they could not be finished (" +
                 (outcome.aviHeaderRewritten ? "the AVI volumes could not be rebuilt"
                                             : "the header area could not be written again") +
                 ") and may not play by themselves");
  } else {
    // A volume without an index plays from its start, but a player cannot
    // seek in it.
    const std::string indexes =
        indexed == volumeCount ? "its own headers and index"
                               : "its own headers (" + std::to_string(indexed) + " of " +
                                     std::to_string(volumeCount) + " with an index, the disk had no room for more)";
    // The failed write's chunks that reached the disk are kept too (and
    // chunks that gave their room to an index were told of above), so the
    // count comes from the volumes' own headers.
    const std::string frames = videoFrames == 0 ? std::string()
                                                : ", holding " + std::to_string(videoFrames) +
                                                      (videoFrames == 1 ? " video frame" : " video frames") +
                                                      " of the input";
    Say(err, "tavwrite: " + kept + frames + "; each volume was finished with " + indexes +
                 ", the last one up to its last whole chunk, and plays");
  }
  return kExitFailure;
}

// The end of a delivery that succeeded: a failed finish, or the volumes
// listed (and an interrupt's line).
int ReportFinish(const DeliveryOutcome &outcome, const InputFormat &format, HRESULT ended, HRESULT stopped,
                 const CInputReader &input, const std::string &output, const WriteStreams &streams) {
  FILE *err = streams.err;
  if (format.delivery == Delivery::kAviStream && ended == kAviRebuildFailedAnswer) {
    Say(err, FailureLine("cannot finish " + output + ": its AVI volumes could not be rebuilt", ended));
    Say(err, "tavwrite: every volume keeps the input's own headers; the later ones may not play by themselves");
    return kExitFailure;
  }
  if (FAILED(ended) || FAILED(stopped)) {
    Say(err, FailureLine("cannot finish " + output, FAILED(ended) ? ended : stopped));
    return kExitFailure;
  }
  std::vector<VolumeEntry> volumes;
  const bool listed = FAILED(ListVolumes(output, volumes)) || PrintVolumeList(streams.out, err, volumes);
  if (input.Interrupted()) {
    Say(err, "tavwrite: interrupted: the stream was ended after " + std::to_string(outcome.delivered) +
                 " bytes; the volumes written so far play");
    return InterruptExitStatus();
  }
  return listed ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunWriteCommand(const CommandLine &line, IWriterLink &link, const WriteStreams &streams) {
  FILE *err = streams.err;
  const InputFormat *format = nullptr;
  size_t sampleSize = 0;
  int status = CheckOptions(line, err, format, sampleSize);
  if (status != kExitSuccess) return status;
  std::string output = AbsoluteOutputPath(line.output);
  std::vector<std::string> existing;
  status = CheckOutputDirectory(output, line.parents, err);
  if (status != kExitSuccess) return status;
  status = CheckOutput(output, line.overwrite, err, existing);
  if (status != kExitSuccess) return status;

  SetListKind listKind = SetListKind::kJson;
  status = CheckListName(line.list, err, listKind);
  if (status != kExitSuccess) return status;

  InstallInterruptHandler();
  CInputReader input(InterruptRequested);
  status = OpenInput(line, input, format, err);
  if (status != kExitSuccess) return status;
  status = CheckListCarries(line.list, listKind, *format, input, err);
  if (status != kExitSuccess) return status;

  status = CreateWriter(line, link, err);
  if (status != kExitSuccess) return status;
  CStoredSettingsKeeper keeper(link);
  status = NameOutput(line, link, output, err);
  if (status == kExitSuccess) status = CheckMp4Input(link, input, *format, err);
  if (status == kExitSuccess) status = StartWriting(link, *format, sampleSize, output, err);
  if (status != kExitSuccess) {
    // Nothing was delivered: the empty volumes this start made go again.
    RemoveEmptyVolumes(output, existing);
    return status;
  }

  CProgressMeter meter(err, streams.progress && !line.quiet, input.KnownSize());
  meter.SetVolume(0, output);
  std::unique_ptr<CSetListKeeper> list;
  if (!line.list.empty()) {
    list = std::make_unique<CSetListKeeper>(AbsoluteOutputPath(line.list), listKind, TimedFamilyOf(format->code));
  }
  // The media time on the progress line, read from the bytes delivered.
  std::unique_ptr<CMediaProgress> progress;
  if (streams.progress && !line.quiet) progress = std::make_unique<CMediaProgress>(format->code);
  CVolumeReporter reporter(link, meter, line.quiet, output, list.get(), TimedFamilyOf(format->code), progress.get());
  CSplitControl control([&meter, &line](const std::string &text) {
    if (!line.quiet) meter.Say(text);
  });
  const HRESULT controlled = control.Start(line.control);
  if (FAILED(controlled)) {
    if (controlled == HResultFromWin32(ERROR_BAD_PATHNAME)) {
      Say(err, "tavwrite: --control " + line.control + ": it is not a FIFO; nothing was written");
    } else {
      Say(err, FailureLine("cannot open the control FIFO " + line.control, controlled) + "; nothing was written");
    }
    link.Stop();
    RemoveEmptyVolumes(output, existing);
    return kExitFailure;
  }
  const DeliveryOutcome outcome =
      format->delivery == Delivery::kAviStream
          ? DeliverAviInput(link, input, sampleSize, meter, reporter, control, progress.get(), output)
          : DeliverSampleInput(link, input, sampleSize, meter, reporter, control, progress.get(), output);

  // Whatever happened, the stream is ended, so what reached the disk is
  // closed as valid volumes.
  HRESULT ended = link.EndOfStream();
  reporter.TakeVolumeEvents();
  HRESULT stopped = link.Stop();
  reporter.TakeVolumeEvents();
  reporter.FinishList();
  meter.Finish();

  if (input.Shrank()) {
    Say(err, "tavwrite: warning: " + input.DisplayName() + " shrank while it was read: " +
                 std::to_string(input.KnownSize()) + " bytes when it was opened, " +
                 std::to_string(input.BytesRead()) + " bytes read; the volumes hold what was read");
  }
  if (FAILED(outcome.failure)) return ReportFailedDelivery(outcome, *format, ended, output, err);
  return ReportFinish(outcome, *format, ended, stopped, input, output, streams);
}
