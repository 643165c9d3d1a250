// How far apart one stream's random-access points lie, and whether one of
// them is the last that fits before the boundary.
//
// A splitter notes every random-access point it writes (away from the
// boundary too), by its logical position. The spacing is the widest
// distance in bytes between two in a row over the last kSpacingWindow such
// distances: a moving maximum, so that one long GOP early in the stream
// does not shorten every later volume, yet the GOP sizes of the content
// being written now are all in view.
//
// Near the boundary a random-access point is a split point only when the
// next one is not expected to fit: the room after it is less than the
// spacing plus kSpacingMargin. The margin absorbs a GOP somewhat wider than
// any in the window (a scene change, an encoder's rate control); the
// family's fallbacks (anchors, PES starts, any pack or packet) begin only
// below FallbackRoom, inside the margin, for streams whose random-access
// points stop coming. Until two points have been seen nothing is known:
// every random-access point in the reserve is taken, and the fallbacks keep
// the family's own rooms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Distances between random-access points the spacing is the widest of:
// about 10 to 30 s of video at the usual GOPs of 0.5 to 2 s. A shorter
// window, or a statistic that passes over the widest (the second widest, a
// multiple of the median), would fill the volumes after one long GOP
// better, but it forgets just the rare long GOPs that then end a volume in
// the fallbacks, off a random-access point; the widest of 16 costs only
// the volumes whose end has a long GOP within 16 distances behind it.
constexpr size_t kSpacingWindow = 16;
// Room kept beyond the spacing after the last random-access point taken:
// with the fallbacks in its lower half, a random-access point may come up
// to 192 KiB later than the widest distance seen and still be taken, and a
// volume ends within the widest GOP and 384 KiB of the boundary, so heads
// and tails still leave it within half a MiB more than one GOP.
constexpr int64_t kSpacingMargin = 384 << 10;

class CRandomAccessSpacing {
 public:
  // Forgets the stream.
  void Reset();

  // A random-access point at logical `position`. One at or before the last
  // noted is the same point offered again (a write that was shortened) and
  // counts once.
  void Note(int64_t position);
  // The points stop being seen for a while (bytes pass unscanned): the next
  // noted one starts a new run, with no distance to the one before.
  void Interrupt() { last = -1; }

  // Whether a distance has been seen, and the widest in the window (0 none).
  bool Known() const { return count != 0; }
  int64_t Widest() const;

  // Whether a random-access point with `roomAfter` bytes left behind it
  // before the boundary is the last that fits.
  bool IsLastThatFits(int64_t roomAfter) const { return !Known() || roomAfter < Widest() + kSpacingMargin; }

  // The room below which one of the family's fallbacks may cut, for the
  // family's own `familyRoom` of a ladder whose first step begins at
  // `familyTop`: as it is while the spacing is unknown; once it is known,
  // the ladder shrunk into the lower half of the margin, so that a
  // random-access point the spacing expects always comes before it.
  int64_t FallbackRoom(int64_t familyRoom, int64_t familyTop) const {
    return Known() ? familyRoom * (kSpacingMargin / 2) / familyTop : familyRoom;
  }

 private:
  int64_t last = -1;
  std::array<int64_t, kSpacingWindow> distances{};
  size_t next = 0;   // the slot the next distance goes to
  size_t count = 0;  // slots in use
};
