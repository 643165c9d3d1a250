// What asks a recording for a new volume while it runs: SIGUSR1 and the
// line `split` on the control FIFO (--control PATH). Each request goes to
// the writer (parameter 0x505) between samples, so the new volume begins at
// the first random-access point of the bytes delivered after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/writer_link.h"
#include "platform/split_requests.h"

class CSplitControl {
 public:
  // `say` takes the lines a request makes ("split requested after N bytes").
  explicit CSplitControl(std::function<void(const std::string &)> say) : say(std::move(say)) {}

  // Starts counting SIGUSR1; with a non-empty `fifo`, opens (or makes) it.
  // A failure to open it is the answer.
  HRESULT Start(const std::string &fifo);
  // Hands the requests that arrived to `link`; `delivered` is the bytes
  // given to the writer so far.
  void Poll(IWriterLink &link, int64_t delivered);
  int Requests() const { return requests; }

 private:
  void Request(IWriterLink &link, int64_t delivered, const char *from);

  std::function<void(const std::string &)> say;
  CControlFifo control;
  bool controlOpen = false;
  int requests = 0;
};
