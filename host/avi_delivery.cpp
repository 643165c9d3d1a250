#include "host/avi_delivery.h"

#include <cstring>
#include <vector>


namespace {

// A chunk's header and the payload bytes the writer reads to tell a key
// frame (256): a piece that ends inside a chunk holds at least these.
constexpr size_t kChunkHead = 8 + 256;

// One delivery's state: the input, the destination and what has gone out.
class CAviDelivery {
 public:
  CAviDelivery(CInputReader &input, CAviDestination &destination, const AviDeliveryPlan &plan,
               const std::function<void(int64_t)> &progress)
      : input_(input),
        destination_(destination),
        writeSize_(plan.writeSize == 0 ? 64 * 1024 : plan.writeSize),
        boundary_(plan.boundary),
        pieceSize_(plan.pieceSize),
        progress_(progress) {}

  AviDeliveryResult Run() {
    // The first seek goes past the header area, as a multiplexer's does
    // when it reserves the room: the writer then takes patches anywhere.
    if (!ReadHeaderArea() || !Seek(static_cast<int64_t>(header_.size())) || !WriteHeaderArea()) return outcome_;
    outcome_.headerWritten = false;
    const bool delivered = Seek(static_cast<int64_t>(header_.size())) && DeliverMovieData();
    outcome_.interrupted = input_.Interrupted();
    // The header area again, now the last bytes the writer sees of it,
    // also after a failed write: what did reach the disk can then be
    // finished. The first failure stays the answer.
    const AviDeliveryResult failed = outcome_;
    const bool rewritten = WriteHeaderArea();
    if (!delivered) {
      outcome_.result = failed.result;
      outcome_.failedStep = failed.failedStep;
      outcome_.headerWritten = rewritten;
    }
    return outcome_;
  }

 private:
  bool Fail(const char *step) {
    outcome_.failedStep = step;
    return false;
  }
  bool ReadFailed() { return FAILED(outcome_.result) && !Fail("read"); }

  // The header area: every byte up to the first chunk in the first movi
  // list, looked for in ever longer prefixes of the input up to
  // kMaxAviHeaderArea, then taken from the input.
  bool ReadHeaderArea() {
    size_t headerSize = 0;
    size_t want = 64 * 1024;
    for (;;) {
      const uint8_t *data = nullptr;
      size_t available = 0;
      outcome_.result = input_.Peek(want, data, available);
      if (FAILED(outcome_.result)) return Fail("read");
      const AviHeaderSearch search = JudgeAviHeaderArea(data, available, available < want, headerSize);
      if (search == AviHeaderSearch::kFound) break;
      if (search == AviHeaderSearch::kInvalid || want >= kMaxAviHeaderArea) {
        outcome_.result = kNotAnAviLayout;
        outcome_.interrupted = input_.Interrupted();
        return Fail("find the header area");
      }
      want *= 4;
      if (want > kMaxAviHeaderArea) want = kMaxAviHeaderArea;
    }
    header_.resize(headerSize);
    size_t got = 0;
    outcome_.result = input_.Read(header_.data(), headerSize, got);
    if (FAILED(outcome_.result) || got != headerSize) return Fail("read");
    outcome_.headerBytes = static_cast<int64_t>(headerSize);
    return true;
  }

  bool Seek(int64_t position) {
    outcome_.result = destination_.Seek(position);
    return SUCCEEDED(outcome_.result) || Fail("seek");
  }

  // Where the next write lands.
  int64_t Position() const { return outcome_.headerBytes + sent_; }

  // Writes `count` bytes, of which the first `whole` end a unit (all of
  // them when they end a unit or the input; the rest belong to a chunk that
  // the next write goes on with).
  bool Deliver(const uint8_t *bytes, size_t count, size_t whole) {
    const int64_t landing = Position();
    const int opened = destination_.VolumesOpened();
    outcome_.result = WriteWhole(destination_, bytes, count);
    if (destination_.VolumesOpened() != opened) volumeFloor_ = landing;
    if (FAILED(outcome_.result)) return Fail("write");
    outcome_.movieBytes = sent_ + static_cast<int64_t>(whole);
    sent_ += static_cast<int64_t>(count);
    if (progress_) progress_(Position());
    return true;
  }

  // Whether a run starting now goes out in pieces: the writer would find
  // no split point in it, as it has at least twice the longest run's room.
  bool RunInPieces() const {
    if (pieceSize_ == 0 || pieceSize_ >= writeSize_ || boundary_ <= 0) return false;
    const int64_t longestRun = static_cast<int64_t>(writeSize_ + kMaxAviChunkWrite);
    return boundary_ - (Position() - volumeFloor_) >= 2 * longestRun;
  }

  // The movie data and indexes go out in runs of whole chunks (a list or
  // RIFF form counts by its 12-byte header), each run at least `writeSize`
  // bytes: a write then never ends inside a chunk, so the writer can start
  // a new volume before any chunk that would not fit.
  bool DeliverMovieData() {
    bool more = true;
    while (more) {
      const uint8_t *head = nullptr;
      size_t available = 0;
      outcome_.result = input_.Peek(12, head, available);
      if (ReadFailed()) return false;
      if (available == 0) break;
      const AviUnit unit = NextAviUnit(head, available);
      if (!(unit.alone ? DeliverLongChunk(unit.length, more) : AddToRun(unit.length, unit.streamData, more)))
        return false;
    }
    return SendHeld();
  }

  // A unit of ordinary length joins the run; a full run, or the input's
  // end, sends what of it is still held, and so does a full piece of a run
  // that goes in pieces.
  bool AddToRun(uint64_t whole, bool data, bool &more) {
    if (runTotal_ == 0) inPieces_ = RunInPieces();
    // In pieces a stream's data chunk may end one piece and go on in the
    // next, once its header and the payload the writer looks at for a key
    // frame are in the first.
    const bool divisible = inPieces_ && data;
    // The held bytes before this unit are whole units.
    size_t wholeHeld = runLength_;
    for (uint64_t rest = whole; rest > 0;) {
      size_t want = static_cast<size_t>(rest);
      if (divisible && runLength_ + want > pieceSize_) {
        want = pieceSize_ > runLength_ + kChunkHead ? pieceSize_ - runLength_ : kChunkHead;
        if (want > rest) want = static_cast<size_t>(rest);
      }
      const size_t at = runLength_;
      size_t got = 0;
      // The buffer only grows, so its bytes are zeroed once, not for every run.
      if (run_.size() < at + want) run_.resize(at + want);
      outcome_.result = input_.Read(run_.data() + at, want, got);
      if (ReadFailed()) return false;
      runLength_ = at + got;
      runTotal_ += got;
      rest -= got;
      more = got == want && !input_.Interrupted();
      if (!more) break;
      if (rest > 0 && runLength_ >= pieceSize_) {
        if (!SendHeld(wholeHeld)) return false;
        wholeHeld = 0;
      }
    }
    const bool runEnds = AviRunIsFull(runTotal_, writeSize_) || !more;
    if (!runEnds && !(inPieces_ && runLength_ >= pieceSize_)) return true;
    if (runEnds) runTotal_ = 0;
    return SendHeld();
  }

  // Sends the run's bytes still held, of which the first `whole` end a
  // unit (SIZE_MAX: all of them).
  bool SendHeld(size_t whole = SIZE_MAX) {
    const bool ok = Deliver(run_.data(), runLength_, whole == SIZE_MAX ? runLength_ : whole);
    runLength_ = 0;
    return ok;
  }

  // A chunk longer than kMaxAviChunkWrite goes by itself, after the run
  // before it, in writes of `writeSize` bytes.
  bool DeliverLongChunk(uint64_t whole, bool &more) {
    runTotal_ = 0;
    if (!SendHeld()) return false;
    piece_.resize(writeSize_);
    for (uint64_t rest = whole; rest > 0 && more;) {
      const size_t want = static_cast<size_t>(rest < writeSize_ ? rest : writeSize_);
      size_t got = 0;
      outcome_.result = input_.Read(piece_.data(), want, got);
      if (ReadFailed()) return false;
      rest -= got;
      more = got == want && !input_.Interrupted();
      if (got > 0 && !Deliver(piece_.data(), got, rest == 0 || !more ? got : 0)) return false;
    }
    return true;
  }

  bool WriteHeaderArea() {
    if (!Seek(0)) return false;
    outcome_.result = WriteWhole(destination_, header_.data(), header_.size());
    if (FAILED(outcome_.result)) return Fail("write");
    outcome_.headerWritten = true;
    return true;
  }

  CInputReader &input_;
  CAviDestination &destination_;
  const size_t writeSize_;
  const int64_t boundary_;
  const size_t pieceSize_;
  const std::function<void(int64_t)> &progress_;
  AviDeliveryResult outcome_;
  std::vector<uint8_t> header_;
  // The bytes of the current run not yet sent are the first runLength_ of
  // run_; runTotal_ counts the run's bytes sent or held.
  std::vector<uint8_t> run_;
  size_t runLength_ = 0;
  size_t runTotal_ = 0;
  bool inPieces_ = false;
  int64_t sent_ = 0;  // bytes after the header area written
  // Where the current volume begins at the earliest: the position of the
  // write during which the destination last reported a new volume.
  int64_t volumeFloor_ = 0;
  std::vector<uint8_t> piece_;
};

}  // namespace

AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, const AviDeliveryPlan &plan,
                             const std::function<void(int64_t)> &progress) {
  return CAviDelivery(input, destination, plan, progress).Run();
}

AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, size_t writeSize,
                             const std::function<void(int64_t)> &progress) {
  AviDeliveryPlan plan;
  plan.writeSize = writeSize;
  return DeliverAvi(input, destination, plan, progress);
}
