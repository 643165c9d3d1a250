// One recording of the element: the writer made through its class factory
// and driven through its COM interfaces (CComWriterLink, as the tavwrite
// program drives it), from naming the output to the end of the stream.
// The writer is made and the output named only when the stream format is
// known (Start), and it goes with the stored settings loaded again, so a
// recording changes neither the disk before its start nor the user's
// settings.
//
// Bytes arrive as the multiplexer writes them. Streams the writer splits by
// their packs go in as media samples through the staging ring; AVI goes to
// the pin's stream as positioned writes (CAviPushDelivery). When a
// multiplexer of any other stream moves to another position, the staged
// bytes are written first and its bytes go to the pin's stream at that
// position from then on.
//
// Every failure comes with a line for people: what failed, the system's
// text and code, and what reached the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/com_writer_link.h"
#include "host/avi_push_delivery.h"

struct SinkSettings {
  std::string location;                     // the first volume
  int64_t maxSizeBytes = 0;                 // 0: the file system's limit
  int64_t maxSizeTime = 0;                  // ns a volume lasts at most, 0: no limit
  std::optional<bool> extendedAccess;       // unset: the stored setting
  std::optional<std::string> registryBase;  // unset: the default base
};

// A failure; after the first one the session refuses everything with an
// empty text (the failure is reported once).
struct SinkFailure {
  HRESULT result = S_OK;
  std::string text;
  bool diskFull = false;
  int64_t bytesOnDisk = 0;
};

// A warning of the writer, with the file of the volume that was being
// written when it came.
struct SinkWarning {
  WriterWarning warning;
  std::string location;
};

class CSinkSession {
 public:
  CSinkSession() = default;
  // Ends the stream if it is still open (Abort) and releases the writer,
  // which leaves the stored settings as they were (CloseWriter).
  ~CSinkSession();
  CSinkSession(const CSinkSession &) = delete;
  CSinkSession &operator=(const CSinkSession &) = delete;

  // Takes the settings and the output's name: nothing is made. A location
  // whose directory does not exist, or a set with a name that is not a
  // regular file or a link (CheckSetNames), is refused here.
  bool Prepare(const SinkSettings &settings, SinkFailure &failure);
  // Makes the writer, applies the settings, names the output and connects
  // with stream format `code`, then runs: the output is open. Only now does
  // the first volume exist; a start that fails removes the empty volumes it
  // made. A code the writer refuses is refused before anything is made.
  bool Start(DWORD code, SinkFailure &failure);
  bool Started() const { return started; }
  DWORD Code() const { return code; }

  // The multiplexer's next bytes go to `position` of the stream.
  bool MoveTo(int64_t position, SinkFailure &failure);
  bool Write(const uint8_t *data, size_t size, SinkFailure &failure);
  // The end of the stream: everything held is written, the volumes are
  // finalized (AVI: rebuilt) and closed. After a failure here, as after any
  // other, Abort ends the stream.
  bool Finish(SinkFailure &failure);
  // Ends the stream after a failure or a stop before its end, so what
  // reached the disk is closed as valid volumes.
  void Abort();
  // A new volume at the next random-access point of the bytes written from
  // now on (those collected so far go first).
  bool RequestSplit(SinkFailure &failure);

  // Where the multiplexer's next byte goes.
  int64_t Position() const { return position; }
  // The output's file name (absolute), the first volume's.
  const std::string &Location() const { return location; }
  // Every volume so far, in order; the writer's volume events add to it.
  const std::vector<std::string> &Volumes() const { return volumes; }
  // Takes the writer's volume events: the indexes of volumes opened since
  // the last call.
  std::vector<size_t> TakeOpenedVolumes();
  // The writer's warnings since the last call, in the order raised.
  std::vector<SinkWarning> TakeWarnings();
  // Bytes of the volumes on disk.
  int64_t BytesOnDisk() const;

 private:
  bool Fail(const std::string &what, HRESULT result, SinkFailure &failure);
  // A write, move or end that failed: the set's limit when it is that.
  bool FailWrite(HRESULT result, SinkFailure &failure);
  // A failure with its whole line for people (what reached the disk added).
  bool FailWith(const std::string &line, HRESULT result, SinkFailure &failure);
  // Refuses a set with a directory, a device, a named pipe or a socket at
  // one of its names, before anything is opened or deleted; an older set of
  // regular files and links is replaced (links themselves, never followed).
  bool CheckSetNames(SinkFailure &failure);
  // Makes the writer and names the output with the settings.
  bool OpenWriter(SinkFailure &failure);
  // Releases the writer after loading the stored settings again: the
  // writer saves its boundary when it goes, and the element's settings are
  // this run's, never the user's.
  void CloseWriter();
  bool Broken(SinkFailure &failure) const;
  void TakeVolumeEvents();

  std::unique_ptr<CComWriterLink> link;
  std::unique_ptr<CAviPushDelivery> avi;
  CAviDestination *stream = nullptr;
  SinkSettings settings;
  std::string location;
  DWORD code = 0;
  bool started = false;
  bool ended = false;
  bool broken = false;  // a write, move or end failed
  bool placed = false;  // a non-AVI multiplexer moved: its bytes go by position
  int64_t position = 0;
  std::vector<std::string> volumes;
  size_t reported = 0;
  std::vector<SinkWarning> warnings;
};
