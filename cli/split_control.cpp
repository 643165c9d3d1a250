/*
 * Collects split requests from SIGUSR1 and the control FIFO and passes them to the writer link,
 * with Start needed once before the caller polls between samples.
 */
#include "cli/split_control.h"

#include "host/error_text.h"

HRESULT CSplitControl::Start(const std::string &fifo) {
  RouteSplitSignal();
  if (fifo.empty()) return S_OK;
  const HRESULT opened = control.Open(fifo);
  // Poll reads the FIFO only when this is set; with no path or a failed open, signals still work.
  controlOpen = SUCCEEDED(opened);
  return opened;
}

void CSplitControl::Poll(IWriterLink &link, int64_t delivered) {
  // Signals that came together ask for one volume.
  if (TakeSplitSignals() > 0) Request(link, delivered, "SIGUSR1");
  if (!controlOpen) return;
  for (const std::string &line : control.TakeLines()) {
    if (line == "split") {
      Request(link, delivered, "the control FIFO");
    } else if (!line.empty()) {
      say("tavwrite: control: unknown command '" + line + "' (known: split)");
    }
  }
}

void CSplitControl::Request(IWriterLink &link, int64_t delivered, const char *from) {
  const HRESULT result = link.RequestSplit();
  if (FAILED(result)) {
    say(FailureLine(std::string("cannot request a new volume (from ") + from + ")", result));
    return;
  }
  // A request the link refused is reported above and never counted.
  ++requests;
  say("tavwrite: new volume requested (" + std::string(from) + ") after " + std::to_string(delivered) +
      " bytes; it begins at the next random-access point");
}
