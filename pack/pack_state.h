// The pack manager's state: one phase and a few flags, as typed values.
//
// The sink, the pin and the property page read the state as one numeric
// word (CPackManager::State()): the phase in the low byte (one value, not a
// bit set) and the flags above it. Word() builds that word from the typed
// values; the constants below are its numbers and stay valid.
#pragma once

#include <cstdint>

#include "platform/win32.h"

enum PackManagerState : DWORD {
  kPhaseMask = 0x00FF,
  kPhaseProbing = 0x0001,            // learning references or the header size
  kPhaseScanning = 0x0002,           // MPEG: looking for split points, no stored header
  kPhasePassThrough = 0x0004,        // the format is not looked at
  kPhaseScanningWithHeader = 0x0008, // MPEG: looking for split points, header stored
  kPhaseTracking = 0x0010,           // AVI: following the chunk structure
  kStateHeaderSpaceKnown = 0x0100,   // AVI: the reserved header size is taken
  kStateLocked = 0x0200,             // AVI: main header written, waiting for the rebuild
  kStateFinalizing = 0x0400,         // AVI: volumes being rebuilt
  kStateFinalized = 0x0800,          // AVI: volumes rebuilt
  kStateFinalizationBits = 0x0F00,   // what the sink and the pin look at
  kStateRebuildFailed = 0x1000,      // AVI: finalized, but the volumes could not be rebuilt
  kStateNotConfigured = 0x8000,      // no accepted format since the last reset
};

// The phase; each value is its number in the state word.
enum class PackPhase : DWORD {
  kProbing = kPhaseProbing,
  kScanning = kPhaseScanning,
  kPassThrough = kPhasePassThrough,
  kScanningWithHeader = kPhaseScanningWithHeader,
  kTracking = kPhaseTracking,
};

struct PackState {
  PackPhase phase = PackPhase::kProbing;
  bool headerSpaceKnown = false;
  bool locked = false;
  bool finalizing = false;
  bool finalized = false;
  bool rebuildFailed = false;
  bool notConfigured = false;

  DWORD Word() const {
    return static_cast<DWORD>(phase) | Bit(headerSpaceKnown, kStateHeaderSpaceKnown) | Bit(locked, kStateLocked) |
           Bit(finalizing, kStateFinalizing) | Bit(finalized, kStateFinalized) |
           Bit(rebuildFailed, kStateRebuildFailed) | Bit(notConfigured, kStateNotConfigured);
  }
  static DWORD Bit(bool on, DWORD bit) { return on ? bit : 0; }

  // Sets the typed values from a state word (tests build states this way).
  // A phase byte that is no single phase keeps the phase as it was.
  void SetWord(DWORD word) {
    switch (word & kPhaseMask) {
      case kPhaseProbing:
      case kPhaseScanning:
      case kPhasePassThrough:
      case kPhaseScanningWithHeader:
      case kPhaseTracking: phase = static_cast<PackPhase>(word & kPhaseMask); break;
      default: break;
    }
    headerSpaceKnown = (word & kStateHeaderSpaceKnown) != 0;
    locked = (word & kStateLocked) != 0;
    finalizing = (word & kStateFinalizing) != 0;
    finalized = (word & kStateFinalized) != 0;
    rebuildFailed = (word & kStateRebuildFailed) != 0;
    notConfigured = (word & kStateNotConfigured) != 0;
  }
  static PackState FromWord(DWORD word) {
    PackState state;
    state.SetWord(word);
    return state;
  }
};
