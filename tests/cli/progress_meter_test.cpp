/*
 * Checks the progress line and how it shares a stream with messages. Update, SetVolume and
 * SetMediaTime store state that Line formats for a given byte count and elapsed time, so the text
 * can be tested without a clock or a terminal.
 */
#include "cli/progress_meter.h"

#include <gtest/gtest.h>

namespace {

// Sizes from 1024 up show three significant digits, as in 1.00, 64.0 and 500.
TEST(CliProgressMeter, HumanBytesUseBinaryUnits) {
  EXPECT_EQ(HumanBytes(0), "0 B");
  EXPECT_EQ(HumanBytes(1023), "1023 B");
  EXPECT_EQ(HumanBytes(1024), "1.00 KiB");
  EXPECT_EQ(HumanBytes(64 * 1024), "64.0 KiB");
  EXPECT_EQ(HumanBytes(1342177280), "1.25 GiB");
  EXPECT_EQ(HumanBytes(500ll << 20), "500 MiB");
}

TEST(CliProgressMeter, LineShowsBytesRateVolumeAndShare) {
  CProgressMeter meter(stderr, false, 4ll << 20);
  // With no time elapsed there is no rate to divide out, so it is left off.
  EXPECT_EQ(meter.Line(1 << 20, 0.0), "1.00 MiB  (25%)");
  // Volumes are counted from 0 here and shown from 1, with only the file name of the path.
  meter.SetVolume(1, "/media/stick/rec.-vol-02.mpg");
  EXPECT_EQ(meter.Line(2 << 20, 2.0), "2.00 MiB  1.00 MiB/s  volume 2  rec.-vol-02.mpg  (50%)");
  CProgressMeter pipe(stderr, false, -1);
  EXPECT_EQ(pipe.Line(10, 1.0), "10 B  10 B/s");
}

TEST(CliProgressMeter, MediaTimeShowsTheRecordingsAndTheCurrentVolumes) {
  CProgressMeter meter(stderr, false, -1);
  // This must come before SetVolume, which takes the bytes so far as the volume's start: 4 MiB - 3
  // MiB gives the 1.00 MiB below.
  meter.Update(3 << 20);
  meter.SetVolume(1, "/rec/rec.-vol-02.ts");
  // 62.4 s recorded, 2.4 s of them in the current volume, 1 MiB since it opened.
  meter.SetMediaTime(624 * 9000, 24 * 9000);
  EXPECT_EQ(meter.Line(4 << 20, 0.0), "4.00 MiB  0:01:02.4  volume 2  rec.-vol-02.ts  0:00:02.4  1.00 MiB");
  // A stream whose clock tells nothing shows no times.
  meter.SetMediaTime(-1, -1);
  EXPECT_EQ(meter.Line(4 << 20, 0.0), "4.00 MiB  volume 2  rec.-vol-02.ts");
}

TEST(CliProgressMeter, SayGoesAboveTheLineAndDisabledDrawsNothing) {
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  CProgressMeter quiet(file, false, -1);
  quiet.Update(100);
  quiet.Say("volume 2: b.mpg");
  quiet.Finish();
  CProgressMeter shown(file, true, -1);
  shown.Update(2048);
  shown.Say("volume 3: c.mpg");
  shown.Finish();
  std::rewind(file);
  char buffer[512] = {};
  size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  std::string text(buffer, got);
  EXPECT_EQ(text.rfind("volume 2: b.mpg\n", 0), 0u) << text;
  // The carriage return goes back to the first column and ESC[K erases the rest of the old line.
  EXPECT_NE(text.find("\r\033[K2.00 KiB"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\033[Kvolume 3: c.mpg\n"), std::string::npos) << text;
  // Finish leaves the line cleared.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << text;
}

}  // namespace
