/*
 * Notes wait in a queue until a take can tell which volume holds each offset. A take shows a
 * warning unless its kind was last shown for that same volume; the others shrink to one total per
 * kind, with the offset, volume and text of the one most recently held back. Those totals, the
 * last volume shown and the unfollowable flag outlast a take, so a new stream needs a reset first.
 */
#include "pack/split_warnings.h"

const char *SplitWarningKindName(uint32_t kind) {
  static const char *const kNames[kSplitWarningKinds] = {"cut-by-size", "chunk-resync", "unfollowable",
                                                         "off-sync-start", "off-key-start", "index-room"};
  return kind >= 1 && kind <= kSplitWarningKinds ? kNames[kind - 1] : "warning";
}

void CSplitWarnings::Reset() {
  origin = 0;
  unfollowed = false;
  pending.clear();
  for (KindState &state : kinds) state = KindState{};
}

void CSplitWarnings::Note(SplitWarningKind kind, int64_t offset, const char *what) {
  const uint32_t number = static_cast<uint32_t>(kind);
  if (number < 1 || number > kSplitWarningKinds) return;
  // Once the input cannot be followed, its cuts by size are what that
  // warning announced.
  if (kind == SplitWarningKind::kUnfollowable) unfollowed = true;
  if (kind == SplitWarningKind::kCutBySize && unfollowed) return;
  const std::string text = what != nullptr ? what : "";
  // The 65th note between two takes is only counted, with volume -1, because volumes are resolved
  // in Take.
  if (pending.size() >= kPendingLimit) {
    HoldBack(StateOf(kind), offset, -1, text);
    return;
  }
  SplitWarning warning;
  warning.kind = kind;
  warning.offset = offset;
  warning.what = text;
  pending.push_back(std::move(warning));
}

void CSplitWarnings::HoldBack(KindState &state, int64_t offset, int32_t volume, const std::string &what) {
  ++state.heldBack;
  state.lastOffset = offset;
  state.lastVolume = volume;
  state.lastWhat = what;
}

std::vector<SplitWarning> CSplitWarnings::Take(const std::function<int32_t(int64_t)> &volumeOf) {
  std::vector<SplitWarning> shown;
  for (SplitWarning &warning : pending) {
    warning.volume = volumeOf ? volumeOf(warning.offset) : -1;
    KindState &state = StateOf(warning.kind);
    // Offsets in volumes 0, 0, 1 show the first and third and count the second. shownIn starts at
    // -2, so even a first warning with volume -1 is shown.
    if (state.shownIn == warning.volume) {
      HoldBack(state, warning.offset, warning.volume, warning.what);
      continue;
    }
    state.shownIn = warning.volume;
    shown.push_back(std::move(warning));
  }
  pending.clear();
  return shown;
}

// Notes still queued are not counted here, so a last Take has to come first.
std::vector<SplitWarning> CSplitWarnings::TakeHeldBack() {
  std::vector<SplitWarning> counts;
  for (uint32_t number = 1; number <= kSplitWarningKinds; ++number) {
    KindState &state = kinds[number - 1];
    if (state.heldBack == 0) continue;
    SplitWarning count;
    count.kind = static_cast<SplitWarningKind>(number);
    count.offset = state.lastOffset;
    count.volume = state.lastVolume;
    count.what = state.lastWhat;
    count.heldBack = state.heldBack;
    counts.push_back(std::move(count));
    state.heldBack = 0;
  }
  return counts;
}
