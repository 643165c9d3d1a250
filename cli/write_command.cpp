#include "cli/write_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/avi_delivery.h"
#include "host/error_text.h"
#include "host/input_format.h"
#include "host/input_reader.h"
#include "cli/interrupt.h"
#include "host/output_path.h"
#include "host/output_set.h"
#include "cli/progress_meter.h"
#include "cli/stream_delivery.h"
#include "cli/volume_listing.h"
#include "api/itavwriter.h"
#include "host/volume_limit_text.h"

namespace {

constexpr int64_t kLargestSample = 16ll << 20;

void Say(FILE *err, const std::string &line) { std::fprintf(err, "%s\n", line.c_str()); }

// The writer's volume events, as lines above the progress.
class CVolumeReporter {
 public:
  CVolumeReporter(IWriterLink &l, CProgressMeter &m, bool q) : link(l), meter(m), quiet(q) {}
  void TakeVolumeEvents() {
    for (const std::string &name : link.TakeNewVolumes()) {
      ++count;
      last = name;
      meter.SetVolume(count, name);
      if (!quiet) meter.Say("tavwrite: volume " + std::to_string(count + 1) + ": " + name);
    }
  }
  const std::string &Current(const std::string &first) const { return last.empty() ? first : last; }
  int Count() const { return count; }

 private:
  IWriterLink &link;
  CProgressMeter &meter;
  bool quiet;
  int count = 0;
  std::string last;
};

// Bytes of all volumes on disk, and how many there are.
void OnDisk(const std::string &output, int64_t &bytes, size_t &volumes) {
  std::vector<VolumeEntry> entries;
  bytes = 0;
  volumes = 0;
  if (FAILED(ListVolumes(output, entries))) return;
  for (const VolumeEntry &entry : entries) bytes += entry.size;
  volumes = entries.size();
}

// The position-aware side of the AVI delivery: volume events after each
// write, and a failure remembered with the volume it happened in.
class CReportingDestination : public CAviDestination {
 public:
  CReportingDestination(CAviDestination &s, CVolumeReporter &r) : stream(s), reporter(r) {}
  HRESULT Seek(int64_t position) override { return stream.Seek(position); }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    HRESULT result = stream.Write(data, size, written);
    reporter.TakeVolumeEvents();
    return result;
  }
  int VolumesOpened() override { return reporter.Count(); }

 private:
  CAviDestination &stream;
  CVolumeReporter &reporter;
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
  // The writer clamps a boundary outside its range; what it keeps shows in
  // the volume sizes.
  link.SetBoundary(boundary);
  return kExitSuccess;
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
                                CVolumeReporter &reporter, const std::string &output) {
  DeliveryOutcome outcome;
  CAviDestination *stream = link.Stream();
  if (stream == nullptr) {
    outcome.failure = E_NOINTERFACE;
    outcome.failedWhat = "the writer has no stream for positioned writes";
    return outcome;
  }
  CReportingDestination destination(*stream, reporter);
  // Runs of at least kAviRunSize: the writer looks for a volume's last
  // key frame once less than two runs' room is left. Far from the
  // boundary they go in pieces.
  AviDeliveryPlan plan;
  plan.writeSize = sampleSize > kAviRunSize ? sampleSize : kAviRunSize;
  plan.pieceSize = kAviPieceSize;
  // The boundary as the writer keeps it, now that it runs.
  if (FAILED(link.GetBoundary(plan.boundary))) plan.boundary = 0;
  AviDeliveryResult avi = DeliverAvi(input, destination, plan, [&meter](int64_t bytes) { meter.Update(bytes); });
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
                                   CVolumeReporter &reporter, const std::string &output) {
  DeliveryOutcome outcome;
  StreamDeliveryResult stream = DeliverStream(input, link, sampleSize, [&](int64_t bytes) {
    reporter.TakeVolumeEvents();
    meter.Update(bytes);
  });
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
  OnDisk(output, onDisk, volumeCount);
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
  if (format.delivery != Delivery::kAviStream || failure == kNotAnAviLayout) {
    Say(err, "tavwrite: " + kept + "; what was written stays valid");
  } else if (!outcome.aviHeaderRewritten || FAILED(ended)) {
    Say(err, "tavwrite: " + kept + "; they could not be finished (" +
                 (outcome.aviHeaderRewritten ? "the AVI volumes could not be rebuilt"
                                             : "the header area could not be written again") +
                 ") and may not play by themselves");
  } else {
    Say(err, "tavwrite: " + kept + " (" + std::to_string(outcome.delivered) +
                 " bytes of the input in whole chunks); each volume was finished with its own headers, the last one "
                 "up to its last whole chunk, and plays");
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

  InstallInterruptHandler();
  CInputReader input(InterruptRequested);
  status = OpenInput(line, input, format, err);
  if (status != kExitSuccess) return status;

  status = CreateWriter(line, link, err);
  if (status != kExitSuccess) return status;
  CStoredSettingsKeeper keeper(link);
  status = NameOutput(line, link, output, err);
  if (status == kExitSuccess) status = StartWriting(link, *format, sampleSize, output, err);
  if (status != kExitSuccess) {
    // Nothing was delivered: the empty volumes this start made go again.
    RemoveEmptyVolumes(output, existing);
    return status;
  }

  CProgressMeter meter(err, streams.progress && !line.quiet, input.KnownSize());
  meter.SetVolume(0, output);
  CVolumeReporter reporter(link, meter, line.quiet);
  const DeliveryOutcome outcome =
      format->delivery == Delivery::kAviStream
          ? DeliverAviInput(link, input, sampleSize, meter, reporter, output)
          : DeliverSampleInput(link, input, sampleSize, meter, reporter, output);

  // Whatever happened, the stream is ended, so what reached the disk is
  // closed as valid volumes.
  HRESULT ended = link.EndOfStream();
  reporter.TakeVolumeEvents();
  HRESULT stopped = link.Stop();
  reporter.TakeVolumeEvents();
  meter.Finish();

  if (input.Shrank()) {
    Say(err, "tavwrite: warning: " + input.DisplayName() + " shrank while it was read: " +
                 std::to_string(input.KnownSize()) + " bytes when it was opened, " +
                 std::to_string(input.BytesRead()) + " bytes read; the volumes hold what was read");
  }
  if (FAILED(outcome.failure)) return ReportFailedDelivery(outcome, *format, ended, output, err);
  return ReportFinish(outcome, *format, ended, stopped, input, output, streams);
}
