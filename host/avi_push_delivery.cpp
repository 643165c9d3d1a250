#include "host/avi_push_delivery.h"

#include <algorithm>
#include <cstring>


CAviPushDelivery::CAviPushDelivery(CAviDestination &d, size_t size)
    : destination(d), runSize(size == 0 ? kAviRunSize : size) {}

HRESULT CAviPushDelivery::WriteAll(const uint8_t *data, size_t size) {
  return WriteWhole(destination, data, size);
}

HRESULT CAviPushDelivery::Append(const uint8_t *data, size_t size) {
  if (size == 0) return S_OK;
  position += static_cast<int64_t>(size);
  switch (phase) {
    case Phase::kPlaced:
      return WriteAll(data, size);
    case Phase::kMovie:
      return Group(data, size);
    case Phase::kHeader:
      header.insert(header.end(), data, data + size);
      return TakeHeader();
  }
  return S_OK;
}

// Splits what came so far into the header area and the movie data that
// follows it, once the first chunk of the movie list is in.
HRESULT CAviPushDelivery::TakeHeader() {
  size_t headerSize = 0;
  const AviHeaderSearch search = JudgeAviHeaderArea(header.data(), header.size(), false, headerSize);
  if (search == AviHeaderSearch::kNeedMore) return S_OK;
  if (search != AviHeaderSearch::kFound) return kNotAnAviLayout;
  std::vector<uint8_t> movie(header.begin() + static_cast<std::ptrdiff_t>(headerSize), header.end());
  header.resize(headerSize);
  HRESULT result = destination.Seek(static_cast<int64_t>(headerSize));
  if (FAILED(result)) return result;
  phase = Phase::kMovie;
  return Group(movie.data(), movie.size());
}

HRESULT CAviPushDelivery::SendRun(size_t count) {
  HRESULT result = WriteAll(run.data(), count);
  run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(count));
  runWhole -= count;
  return result;
}

// Collects whole chunks (a list or RIFF form by its 12-byte header) into
// runs of at least `runSize` bytes, so that no write ends inside a chunk and
// the writer can start a volume before any chunk that would not fit. A chunk
// longer than kMaxAviChunkWrite goes by itself, as its bytes come.
HRESULT CAviPushDelivery::Group(const uint8_t *data, size_t size) {
  while (size > 0) {
    if (directLeft > 0) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(directLeft, size));
      HRESULT result = WriteAll(data, take);
      if (FAILED(result)) return result;
      directLeft -= take;
      data += take;
      size -= take;
      continue;
    }
    run.insert(run.end(), data, data + size);
    size = 0;
    while (run.size() - runWhole >= 8) {
      const AviUnit next = NextAviUnit(run.data() + runWhole, run.size() - runWhole);
      const uint64_t unit = next.length;
      if (next.alone) {
        HRESULT result = SendRun(runWhole);
        if (FAILED(result)) return result;
        // The long chunk's bytes already here go out; the rest passes through.
        size_t here = static_cast<size_t>(std::min<uint64_t>(unit, run.size()));
        result = WriteAll(run.data(), here);
        if (FAILED(result)) return result;
        directLeft = unit - here;
        std::vector<uint8_t> rest(run.begin() + static_cast<std::ptrdiff_t>(here), run.end());
        run.clear();
        if (!rest.empty()) return Group(rest.data(), rest.size());
        return S_OK;
      }
      if (runWhole + unit > run.size()) break;
      runWhole += static_cast<size_t>(unit);
    }
    if (AviRunIsFull(runWhole, runSize)) {
      HRESULT result = SendRun(runWhole);
      if (FAILED(result)) return result;
    }
  }
  return S_OK;
}

HRESULT CAviPushDelivery::MoveTo(int64_t target) {
  if (target == position) return S_OK;
  HRESULT result = S_OK;
  if (phase == Phase::kHeader) {
    // No movie list came: the bytes go where the multiplexer put them.
    result = destination.Seek(0);
    if (SUCCEEDED(result)) result = WriteAll(header.data(), header.size());
    headerWritten = true;
  } else if (phase == Phase::kMovie) {
    result = SendRun(run.size());
  }
  if (FAILED(result)) return result;
  phase = Phase::kPlaced;
  directLeft = 0;
  // The multiplexer rewrites the header area itself.
  if (target < static_cast<int64_t>(header.size())) headerWritten = true;
  position = target;
  return destination.Seek(target);
}

HRESULT CAviPushDelivery::Finish() {
  HRESULT result = S_OK;
  if (phase == Phase::kHeader) {
    if (header.empty()) return S_OK;
    result = destination.Seek(0);
    if (SUCCEEDED(result)) result = WriteAll(header.data(), header.size());
    headerWritten = true;
    return result;
  }
  if (phase == Phase::kMovie) result = SendRun(run.size());
  if (FAILED(result)) return result;
  phase = Phase::kPlaced;
  if (headerWritten) return S_OK;
  headerWritten = true;
  result = destination.Seek(0);
  if (FAILED(result)) return result;
  return WriteAll(header.data(), header.size());
}
