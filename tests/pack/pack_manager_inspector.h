// Test access to CPackManager's members and its MPEG operations.
#pragma once

#include "pack/pack_manager.h"

class CPackManagerInspector {
 public:
  static void Trim(CPackManager &m, BYTE *data, DWORD *length) { m.TrimToLastPack(data, length); }
  static BOOL Probe(CPackManager &m, BYTE *data, DWORD *length) { return m.ProbeMpeg(data, length); }
  static BOOL Scan(CPackManager &m, BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
    return m.ScanMpegSplit(data, length, nearBoundary, hint);
  }

  static DWORD &State(CPackManager &m) { return m.state; }
  static uint32_t ProbeCount(CPackManager &m) { return m.probeCount; }
  static uint32_t HeaderLength(CPackManager &m) { return m.headerLength; }
  static const BYTE *HeaderData(CPackManager &m) { return m.headerBuffer.GetData(); }
  static int64_t &RefPts(CPackManager &m) { return m.mpeg.refPts; }
  static int64_t &RefDts(CPackManager &m) { return m.mpeg.refDts; }
  static int64_t &RefScr(CPackManager &m) { return m.mpeg.refScr; }
  static int64_t &PtsDelta(CPackManager &m) { return m.mpeg.ptsDelta; }
  static int64_t &DtsDelta(CPackManager &m) { return m.mpeg.dtsDelta; }
  static int64_t &ScrDelta(CPackManager &m) { return m.mpeg.scrDelta; }
  static uint32_t &WantedKind(CPackManager &m) { return m.mpeg.wantedKind; }
};
