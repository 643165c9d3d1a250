/*
 * Keeps the latest figures of a write and draws them as one terminal line over the last. Update
 * draws at a limited rate, while SetVolume and Say force a draw. `drawn` tells whether a line is
 * standing that must be cleared before other text.
 */
#include "cli/progress_meter.h"

#include "cli/duration_text.h"

std::string HumanBytes(int64_t bytes) {
  static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
  }
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // Stops at TiB, the last unit, however large the value is.
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  // Fewer decimals as the number grows: 1536 bytes show as "1.50 KiB", 65536 as "64.0 KiB".
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.2f %s",
                value, kUnits[unit]);
  return text;
}

CProgressMeter::CProgressMeter(FILE *s, bool on, int64_t size)
    : stream(s), enabled(on), total(size), start(std::chrono::steady_clock::now()), lastDraw() {}

std::string CProgressMeter::Line(int64_t count, double seconds) const {
  std::string line = HumanBytes(count);
  // In the first moments the division would give a wildly high rate.
  if (seconds > 0.05) {
    line += "  " + HumanBytes(static_cast<int64_t>(static_cast<double>(count) / seconds)) + "/s";
  }
  if (mediaTime >= 0) line += "  " + ClockText(mediaTime);
  if (!volumeName.empty()) {
    line += "  volume " + std::to_string(volumeIndex + 1) + "  " + volumeName;
    if (mediaTime >= 0 && volumeTime >= 0) {
      line += "  " + ClockText(volumeTime) + "  " + HumanBytes(count - volumeFirstByte);
    }
  }
  if (total > 0) {
    int64_t percent = count >= total ? 100 : count * 100 / total;
    line += "  (" + std::to_string(percent) + "%)";
  }
  return line;
}

void CProgressMeter::Update(int64_t count) {
  bytes = count;
  Draw(false);
}

void CProgressMeter::SetVolume(int index, const std::string &name) {
  volumeIndex = index;
  // Takes the count of the last Update, so that has to be current when a volume opens.
  volumeFirstByte = bytes;
  size_t slash = name.find_last_of("/\\");
  volumeName = slash == std::string::npos ? name : name.substr(slash + 1);
  Draw(true);
}

void CProgressMeter::Say(const std::string &line) {
  Clear();
  std::fprintf(stream, "%s\n", line.c_str());
  Draw(true);
}

void CProgressMeter::Finish() {
  Clear();
  // Later draws do nothing from here on, though Say still prints its message.
  enabled = false;
}

void CProgressMeter::Clear() {
  if (!drawn) return;
  // Returns to the first column and erases to the line's end.
  std::fputs("\r\033[K", stream);
  std::fflush(stream);
  drawn = false;
}

void CProgressMeter::Draw(bool force) {
  if (!enabled) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
  lastDraw = now;
  double seconds = std::chrono::duration<double>(now - start).count();
  std::fprintf(stream, "\r\033[K%s", Line(bytes, seconds).c_str());
  std::fflush(stream);
  drawn = true;
}
