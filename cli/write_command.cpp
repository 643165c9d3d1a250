#include "cli/write_command.h"

#include <string>
#include <vector>

#include "cli/avi_delivery.h"
#include "cli/error_text.h"
#include "cli/input_format.h"
#include "cli/input_reader.h"
#include "cli/interrupt.h"
#include "cli/output_path.h"
#include "cli/progress_meter.h"
#include "cli/stream_delivery.h"
#include "cli/volume_listing.h"

namespace {

constexpr int64_t kLargestSample = 16ll << 20;

void Say(FILE *err, const std::string &line) { std::fprintf(err, "%s\n", line.c_str()); }

// The writer's volume events, as lines above the progress.
class CVolumeReporter {
 public:
  CVolumeReporter(IWriterLink &l, CProgressMeter &m, bool q) : link(l), meter(m), quiet(q) {}
  void Poll() {
    for (const std::string &name : link.TakeNewVolumes()) {
      ++count;
      last = name;
      meter.SetVolume(count, name);
      if (!quiet) meter.Say("tavwrite: volume " + std::to_string(count + 1) + ": " + name);
    }
  }
  const std::string &Current(const std::string &first) const { return last.empty() ? first : last; }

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
    reporter.Poll();
    return result;
  }

 private:
  CAviDestination &stream;
  CVolumeReporter &reporter;
};

}  // namespace

int RunWriteCommand(const CommandLine &line, IWriterLink &link, const WriteStreams &streams) {
  FILE *err = streams.err;
  const InputFormat *format = nullptr;
  if (line.format != "auto") {
    format = FindInputFormat(line.format);
    if (format == nullptr) {
      Say(err, "tavwrite: unknown format '" + line.format + "'; known formats: auto, " + InputFormatNames());
      return kExitUsage;
    }
  }
  if (line.sampleSize < 1 || line.sampleSize > kLargestSample) {
    Say(err, "tavwrite: --sample-size " + std::to_string(line.sampleSize) + ": use 1 byte to 16M");
    return kExitUsage;
  }
  size_t sampleSize = static_cast<size_t>(line.sampleSize);

  InstallInterruptHandler();
  CInputReader input;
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
    Say(err, "tavwrite: interrupted before any input arrived; nothing was written");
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

  std::string output = AbsoluteOutputPath(line.output);
  result = link.Create();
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
  result = link.SetFileName(output);
  if (FAILED(result)) {
    Say(err, FailureLine("cannot create " + output, result));
    return kExitFailure;
  }
  if (line.extendedAccess) link.SetExtendedAccess(*line.extendedAccess);
  // The writer clamps a boundary outside its range; what it keeps shows in
  // the volume sizes.
  if (line.boundary) link.SetBoundary(*line.boundary);

  result = link.Connect(format->code, sampleSize);
  if (FAILED(result)) {
    Say(err, FailureLine(std::string("the writer refuses the input's format (") + format->description + ")", result));
    return kExitFailure;
  }
  result = link.Run();
  if (FAILED(result)) {
    Say(err, FailureLine("cannot start writing " + output, result));
    return kExitFailure;
  }

  CProgressMeter meter(err, streams.progress && !line.quiet, input.KnownSize());
  meter.SetVolume(0, output);
  CVolumeReporter reporter(link, meter, line.quiet);
  HRESULT failure = S_OK;
  std::string failedWhat;
  int64_t delivered = 0;

  if (format->delivery == Delivery::kAviStream) {
    CAviDestination *stream = link.Stream();
    if (stream == nullptr) {
      failure = E_NOINTERFACE;
      failedWhat = "the writer has no stream for positioned writes";
    } else {
      CReportingDestination destination(*stream, reporter);
      // Runs of at least 1 MiB: the writer looks for a volume's last key
      // frame once less than two runs' room is left.
      const size_t run = sampleSize > kAviRunSize ? sampleSize : kAviRunSize;
      AviDeliveryResult avi = DeliverAvi(input, destination, run, [&meter](int64_t bytes) { meter.Update(bytes); });
      delivered = avi.headerBytes + avi.movieBytes;
      if (avi.result == kNotAnAviLayout) {
        failure = avi.result;
        failedWhat = input.DisplayName() + ": no movie list in the first 16 MiB; not an AVI file the writer can follow";
      } else if (FAILED(avi.result)) {
        failure = avi.result;
        failedWhat = std::string(avi.failedStep) == "read" ? "cannot read " + input.DisplayName()
                                                           : "cannot write " + reporter.Current(output);
      }
    }
  } else {
    StreamDeliveryResult stream = DeliverStream(input, link, sampleSize, [&](int64_t bytes) {
      reporter.Poll();
      meter.Update(bytes);
    });
    delivered = stream.delivered;
    if (FAILED(stream.result)) {
      failure = stream.result;
      failedWhat = std::string(stream.failedStep) == "read" ? "cannot read " + input.DisplayName()
                                                            : "cannot write " + reporter.Current(output);
    }
  }

  // Whatever happened, the stream is ended, so what reached the disk is
  // closed as valid volumes.
  HRESULT ended = link.EndOfStream();
  reporter.Poll();
  HRESULT stopped = link.Stop();
  reporter.Poll();
  meter.Finish();

  if (FAILED(failure)) {
    int64_t onDisk = 0;
    size_t volumeCount = 0;
    OnDisk(output, onDisk, volumeCount);
    if (failure == kNotAnAviLayout) {
      Say(err, "tavwrite: " + failedWhat);
    } else {
      Say(err, FailureLine(failedWhat, failure));
    }
    Say(err, "tavwrite: " + std::to_string(onDisk) + " bytes reached the disk in " + std::to_string(volumeCount) +
                 (volumeCount == 1 ? " volume" : " volumes") + "; what was written stays valid");
    return kExitFailure;
  }
  if (FAILED(ended) || FAILED(stopped)) {
    Say(err, FailureLine("cannot finish " + output, FAILED(ended) ? ended : stopped));
    return kExitFailure;
  }

  std::vector<VolumeEntry> volumes;
  if (SUCCEEDED(ListVolumes(output, volumes))) std::fputs(FormatVolumeList(volumes).c_str(), streams.out);
  if (input.Interrupted()) {
    Say(err, "tavwrite: interrupted: the stream was ended after " + std::to_string(delivered) +
                 " bytes; the volumes written so far play");
    return InterruptExitStatus();
  }
  return kExitSuccess;
}
