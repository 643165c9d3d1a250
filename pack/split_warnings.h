// The warnings of the splitters: places where a volume could not be cut as
// the stream's structure asks (bytes without units cut by size, a chunk
// whose size lies, an input that can no longer be followed, a volume that
// begins off a key frame). Each is kept for the host to show; the trace
// keeps its own line as before.
//
// A splitter notes a warning with one call (CStreamSplitter::Warn); the
// pack manager owns the notes, and the sink takes them after every write
// (filter/warning_event.h), when the volume that holds each one's offset is
// known. Hostile bytes can make the same fault at every write: of one kind,
// one warning per volume is shown, the rest only counted, and the counts
// come once at the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What went wrong; the numbers are the warning event's first parameter
// (api/itavwriter.h) and never change.
enum class SplitWarningKind : uint32_t {
  kCutBySize = 1,       // bytes that show no units of the stream, cut by size
  kChunkResync = 2,     // an AVI chunk's size was wrong; the walk resynchronised
  kUnfollowable = 3,    // the input cannot be followed any more; cut by size from there
  kOffSyncStart = 4,    // a volume begins at a fragment that opens on a non-sync sample
  kOffKeyStart = 5,     // a volume begins off a key frame (a fallback cut)
  kIndexRoom = 6,       // chunks that reached the disk given up for an AVI volume's index
};
constexpr uint32_t kSplitWarningKinds = 6;

// The short stable name of a kind ("cut-by-size", ...), for hosts that count
// or filter warnings; "warning" for a number no kind has.
const char *SplitWarningKindName(uint32_t kind);

struct SplitWarning {
  SplitWarningKind kind = SplitWarningKind::kCutBySize;
  // Logical stream offset the warning is about, and the volume holding it
  // (0 for the first; -1 before the set is open).
  int64_t offset = 0;
  int32_t volume = -1;
  std::string what;
  // For a count at the end: the warnings of this kind not shown (offset
  // and volume are then those of the last one).
  uint64_t heldBack = 0;
};

class CSplitWarnings {
 public:
  // Notes kept between two takes at most; more are only counted (one
  // write cannot hold more faults of interest).
  static constexpr size_t kPendingLimit = 64;

  // A new stream: nothing noted, nothing shown yet.
  void Reset();
  // The logical position of the write being scanned, for NoteInWrite.
  void SetWriteOrigin(int64_t position) { origin = position; }
  // A warning at logical stream `offset`, or at byte `at` of the write.
  // After one that the input cannot be followed, cuts by size are not
  // noted: that one said so.
  void Note(SplitWarningKind kind, int64_t offset, const char *what);
  void NoteInWrite(SplitWarningKind kind, size_t at, const char *what) {
    Note(kind, origin + static_cast<int64_t>(at), what);
  }
  // The warnings to show since the last take, in the order noted: at most
  // one of a kind for each volume (`volumeOf` tells the volume of a
  // logical offset, as the set stands after the write); the others are
  // held back.
  std::vector<SplitWarning> Take(const std::function<int32_t(int64_t)> &volumeOf);
  // The end of the stream: for each kind with warnings held back, one
  // warning that counts them (heldBack > 0). The counts start again.
  std::vector<SplitWarning> TakeHeldBack();

 private:
  struct KindState {
    int32_t shownIn = -2;  // the volume of the last one shown
    uint64_t heldBack = 0;
    int64_t lastOffset = 0;
    int32_t lastVolume = -1;
    std::string lastWhat;
  };
  KindState &StateOf(SplitWarningKind kind) { return kinds[static_cast<uint32_t>(kind) - 1]; }
  void HoldBack(KindState &state, int64_t offset, int32_t volume, const std::string &what);

  int64_t origin = 0;
  bool unfollowed = false;
  std::vector<SplitWarning> pending;
  KindState kinds[kSplitWarningKinds];
};
