#include "cli/write_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/error_text.h"
#include "host/output_path.h"
#include "platform/dshow.h"
#include "platform/path_syntax.h"
#include "tests/host/host_fixtures.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

// Writes what it is given into the named file, records the calls, and
// reports a second volume after `rollAfter` bytes.
class CRecordingLink : public IWriterLink, public CAviDestination {
 public:
  HRESULT Create() override { return Call("create"); }
  HRESULT SetRegistryBase(const std::string &key) override { return Call("registry " + key); }
  // Makes the first volume empty, as the writer does.
  HRESULT SetFileName(const std::string &path) override {
    // The name is kept even when naming is set to fail, but then no file is made and no call is
    // logged, so a refused name shows up only as a missing "name" entry.
    name = path;
    if (FAILED(nameResult)) return nameResult;
    WriteWholeFile(path, "");
    return Call("name " + path);
  }
  HRESULT SetExtendedAccess(bool on) override { return Call(on ? "extended on" : "extended off"); }
  // Keeps the boundary as the writer does, never below its smallest.
  HRESULT SetBoundary(int64_t boundary) override {
    // The log keeps the boundary as it was asked for, and keptBoundary the raised one: for 5 MiB
    // the log says 5242880 while GetBoundary then answers 0xAFFFFF, 11534335.
    keptBoundary = std::max<int64_t>(boundary, 0xAFFFFF);
    return Call("boundary " + std::to_string(boundary));
  }
  // The stored boundary until the output is named, then the file system's,
  // and once set the one kept.
  HRESULT GetBoundary(int64_t &boundary) override {
    // The answer depends on when it is asked. A caller that wants the stored boundary must ask
    // before SetFileName, and one that wants the file system's limit must ask between SetFileName
    // and SetBoundary.
    boundary = keptBoundary >= 0 ? keptBoundary : name.empty() ? storedBoundary : fileSystemBoundary;
    return S_OK;
  }
  HRESULT ReloadSettings() override { return Call("reload"); }
  HRESULT Connect(DWORD code, size_t sampleSize) override {
    // Logged before the result is returned, so a refused connection appears in the calls as well.
    Call("connect " + std::to_string(code) + " " + std::to_string(sampleSize));
    return connectResult;
  }
  HRESULT Run() override { return Call("run"); }
  HRESULT Deliver(const void *data, size_t size) override {
    // With failAfter at 3, three samples are stored and the fourth call fails before anything of
    // it is kept. The counter moves only when failAfter is set.
    if (failAfter >= 0 && samples++ >= failAfter) return failResult;
    // Runs while the sample is already in memory but not yet stored, so a test can change the
    // input file in the middle of a run.
    if (afterSample) afterSample();
    Put(data, size);
    return S_OK;
  }
  // The link is its own seekable destination, so bytes from Write and bytes from Deliver end up in
  // the same image at the same position.
  CAviDestination *Stream() override { return this; }
  HRESULT Seek(int64_t to) override {
    position = to;
    calls.push_back("seek " + std::to_string(to));
    return S_OK;
  }
  // Unlike Deliver, this pays no heed to failAfter or afterSample, so those settings act only on
  // delivered samples.
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    Put(data, size);
    written = size;
    return S_OK;
  }
  HRESULT EndOfStream() override { return Call("end"); }
  HRESULT Stop() override {
    // Until here the named file is empty; the whole image goes to the disk in one piece. A
    // reported second volume is never made as a file.
    WriteWholeFile(name, image);
    return Call("stop");
  }
  std::vector<std::string> TakeNewVolumes() override {
    std::vector<std::string> names;
    // Numbering starts at 2 because the first volume is the one the caller named. The count is
    // cleared afterwards, so the volumes are reported once.
    for (int i = 0; i < reportVolumes; ++i) names.push_back("volume " + std::to_string(i + 2));
    reportVolumes = 0;
    // Reported once, on the first call after the image has grown past rollAfter. The name is made
    // by cutting four characters, so the output needs an extension of three letters: rec.mpg gives
    // rec.-vol-02.mpg.
    if (rollAfter >= 0 && !rolled && static_cast<int64_t>(image.size()) > rollAfter) {
      rolled = true;
      names.push_back(name.substr(0, name.size() - 4) + ".-vol-02.mpg");
    }
    return names;
  }

  // The warnings, once the volume they name has been reported.
  std::vector<WriterWarning> TakeWarnings() override {
    if (!rolled) return {};
    std::vector<WriterWarning> taken;
    // Swapping with an empty vector hands each warning out once and leaves none for the next call.
    taken.swap(warnings);
    return taken;
  }

  HRESULT Call(const std::string &what) {
    calls.push_back(what);
    return S_OK;
  }
  void Put(const void *data, size_t size) {
    // Grows the image only when the write passes its end. The replace that follows swaps equal
    // lengths, so writing a header again at 0 changes those bytes and shifts nothing behind them.
    if (image.size() < static_cast<size_t>(position) + size) image.resize(position + size);
    image.replace(static_cast<size_t>(position), size, static_cast<const char *>(data), size);
    position += static_cast<int64_t>(size);
  }

  // The calls in order, one string each with its arguments. Deliver and Write add none, so the log
  // stays the same whatever the number of samples.
  std::vector<std::string> calls;
  std::string name;
  std::string image;
  int64_t position = 0;
  HRESULT nameResult = S_OK;
  HRESULT connectResult = S_OK;
  int64_t storedBoundary = 20 << 20;
  // Negative means that SetBoundary has not been called yet.
  int64_t keptBoundary = -1;
  // Large enough by default that it limits none of the boundaries the tests ask for; the boundary
  // test lowers it.
  int64_t fileSystemBoundary = 0x3FFFFFFFFFC;
  // Negative means that no delivery fails.
  int failAfter = -1;
  // The HRESULT form of Win32 error 112, a full disk.
  HRESULT failResult = static_cast<HRESULT>(0x80070070u);
  int samples = 0;
  // New volumes the next TakeNewVolumes reports.
  int reportVolumes = 0;
  std::function<void()> afterSample;
  // Negative means that no second volume is reported.
  int64_t rollAfter = -1;
  bool rolled = false;
  std::vector<WriterWarning> warnings;
};

class CliWriteCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    UseIsolatedRegistry();
    out = std::tmpfile();
    err = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
  }
  int Run(CommandLine line) {
    // The line is a copy, so setting the command here does not touch the caller's, which can be
    // changed and run again.
    line.command = Command::kWrite;
    return RunWriteCommand(line, link, WriteStreams{out, err, false});
  }
  static std::string Text(FILE *file) {
    // Reads from the start each time, so asking twice gives the same text. It also means that
    // output of an earlier run stays in the text until the test opens a new file.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
  }
  std::string MpegInput(size_t packs) {
    Bytes bytes;
    for (size_t i = 0; i < packs; ++i) {
      // Packs are 3600 ticks apart, 40 ms at 90 kHz, and each picture's PTS lies one such step
      // after its DTS: pack 0 has DTS 3600 and PTS 7200.
      Append(bytes, Mpeg2PackHeader(3600 * i));
      Append(bytes, Mpeg2VideoPacket(7200 + 3600 * i, 3600 + 3600 * i, 2000));
    }
    WriteWholeFile(dir.File("in.mpg"), AsString(bytes));
    return AsString(bytes);
  }
  TempDir dir;
  CRecordingLink link;
  FILE *out = nullptr;
  FILE *err = nullptr;
};

// The registry key and the extended access setting go in before the output is named, and the
// boundary after it, since naming is what settles the file system's limit. The output is given as
// sub/../rec.mpg and must reach the writer as a plain absolute path.
TEST_F(CliWriteCommand, NamesFirstThenSettingsThenDeliversEveryByte) {
  std::string input = MpegInput(100);
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = dir.File("sub/../rec.mpg");
  line.boundary = 12 << 20;
  line.extendedAccess = false;
  line.registryBase = "Software\\Test";
  line.sampleSize = 5000;
  link.rollAfter = 100000;
  ASSERT_EQ(Run(line), kExitSuccess) << Text(err);
  std::string absolute = dir.File("rec.mpg");
  std::vector<std::string> expected = {"create", "registry Software\\Test", "extended off", "name " + absolute,
                                       "boundary 12582912", "connect 513 5000", "run", "end", "stop", "reload"};
  EXPECT_EQ(link.calls, expected);
  // Deliveries are not in the log, so the image is what proves that each byte of the input
  // arrived, in order.
  EXPECT_EQ(link.image, input);
  EXPECT_NE(Text(err).find("tavwrite: volume 2: " + dir.File("rec.-vol-02.mpg") + "\n"), std::string::npos)
      << Text(err);
  EXPECT_NE(Text(out).find("1 volume, " + std::to_string(input.size()) + " bytes"), std::string::npos) << Text(out);
}

TEST_F(CliWriteCommand, QuietPrintsNoVolumeLines) {
  MpegInput(100);
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = dir.File("rec.mpg");
  line.quiet = true;
  // The volume change still happens, so the empty error text shows that the line was held back and
  // not that there was nothing to say.
  link.rollAfter = 1000;
  ASSERT_EQ(Run(line), kExitSuccess);
  EXPECT_EQ(Text(err), "");
}

TEST_F(CliWriteCommand, WarningsAreOneStderrLineEachAfterTheirVolumeAndQuietShowsThemToo) {
  const std::string warned = "volume 2 (" + dir.File("rec.-vol-02.mpg") + "), byte 1000 of the stream: cut by size";
  for (const bool quiet : {false, true}) {
    // A fresh link clears the image, the position and the rolled flag; with the old one the second
    // round would report no volume and so hand out no warning.
    link = CRecordingLink();
    std::fclose(err);
    err = std::tmpfile();
    std::fclose(out);
    out = std::tmpfile();
    // The first round left its output behind, and without --overwrite the second would be refused
    // because of it.
    std::filesystem::remove(dir.File("rec.mpg"));
    MpegInput(100);
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = dir.File("rec.mpg");
    line.quiet = quiet;
    link.rollAfter = 1000;
    link.warnings = {{1, warned}};
    ASSERT_EQ(Run(line), kExitSuccess) << Text(err);
    const std::string volumeLine = "tavwrite: volume 2: " + dir.File("rec.-vol-02.mpg") + "\n";
    const std::string warningLine = "tavwrite: warning: " + warned + "\n";
    EXPECT_EQ(Text(err), quiet ? warningLine : volumeLine + warningLine) << quiet;
    EXPECT_EQ(Text(out).find("warning"), std::string::npos) << Text(out);
  }
}

// The header area is written at 0 before the movie data and again once the data is through. The
// image must equal the input, so the second header has to land on the first and not after the
// data.
TEST_F(CliWriteCommand, AviGoesThroughTheStreamHeaderFirstAndLast) {
  size_t headerSize = 0;
  Bytes avi = MakeAvi(20, 2000, headerSize);
  WriteWholeFile(dir.File("in.avi"), AsString(avi));
  CommandLine line;
  line.input = dir.File("in.avi");
  line.output = dir.File("film.avi");
  ASSERT_EQ(Run(line), kExitSuccess) << Text(err);
  EXPECT_EQ(link.image, AsString(avi));
  std::vector<std::string> seeks;
  for (const std::string &call : link.calls) {
    if (call.rfind("seek", 0) == 0) seeks.push_back(call);
  }
  const std::string pastHeader = "seek " + std::to_string(headerSize);
  EXPECT_EQ(seeks, (std::vector<std::string>{pastHeader, "seek 0", pastHeader, "seek 0"}));
  // With no registry key and no access option given, create, name and boundary come first, so the
  // connection is the fourth call. No sample size is set either, which shows the default for AVI,
  // 196608 bytes.
  EXPECT_EQ(link.calls[3], "connect 8193 " + std::to_string(192 * 1024));
}

// The created column says how far the run got. A missing input, unknown bytes and an unknown
// format name are found before the writer exists, so the log is empty; a refused output name comes
// after "create".
TEST_F(CliWriteCommand, FailuresSayWhatAndCarryTheCode) {
  std::string input = MpegInput(50);
  WriteWholeFile(dir.File("noise.bin"), std::string(5000, 'x'));
  struct Case {
    const char *what;
    std::string inputName;
    std::string format;
    HRESULT nameResult;
    int status;
    std::string says;
    bool created;
  } cases[] = {
      {"missing input", dir.File("none.mpg"), "auto", S_OK, kExitFailure,
       "tavwrite: cannot open " + dir.File("none.mpg") + ": " + SystemErrorText(HResultFromWin32(2)) + " (" + ErrorCodeText(HResultFromWin32(2)) + ")\n",
       false},
      {"unknown bytes", dir.File("noise.bin"), "auto", S_OK, kExitFailure,
       "cannot recognise the format from its first bytes; name it with --format (known: mpeg1, vcd,", false},
      {"unknown format name", dir.File("in.mpg"), "mpeg5", S_OK, kExitUsage,
       "tavwrite: unknown format 'mpeg5'; known formats: auto, mpeg1,", false},
      {"output not created", dir.File("in.mpg"), "auto", HResultFromWin32(5), kExitFailure,
       "tavwrite: cannot create " + dir.File("out.mpg") + ": " + SystemErrorText(HResultFromWin32(5)) + " (" + ErrorCodeText(HResultFromWin32(5)) + ")\n", true},
  };
  for (const Case &c : cases) {
    // The link is shared by all cases, and a call left over from one would make the next look as
    // if the writer had been made.
    link.calls.clear();
    link.nameResult = c.nameResult;
    CommandLine line;
    line.input = c.inputName;
    line.output = dir.File("out.mpg");
    line.format = c.format;
    std::fclose(err);
    err = std::tmpfile();
    EXPECT_EQ(Run(line), c.status) << c.what;
    EXPECT_NE(Text(err).find(c.says), std::string::npos) << c.what << ": " << Text(err);
    EXPECT_EQ(!link.calls.empty(), c.created) << c.what;
  }
}

// A mistyped directory makes nothing: the writer, which would make it, is
// not even created. --parents hands the path to the writer as it is.
TEST_F(CliWriteCommand, AMissingOutputDirectoryIsRefusedUnlessParentsIsGiven) {
  MpegInput(20);
  // Two levels are missing, no and no/such. The message must name the directory the file would go
  // in, and neither level may be created by the refusal.
  const std::string missing = AbsoluteOutputPath(dir.File("no") + "/such");
  const std::string output = AbsoluteOutputPath(dir.File("no") + "/such/rec.mpg");
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = dir.File("no") + "/such/rec.mpg";
  EXPECT_EQ(Run(line), kExitFailure);
  EXPECT_EQ(Text(err), "tavwrite: cannot create " + output + ": the directory " + missing + " does not exist: " +
                           SystemErrorText(HResultFromWin32(3)) + " (" + ErrorCodeText(HResultFromWin32(3)) + ")\n");
  EXPECT_TRUE(link.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));

  // Now the outer directory exists and the inner one does not, which must still be refused.
  std::filesystem::create_directory(dir.File("no"));
  EXPECT_EQ(Run(line), kExitFailure) << "only the directory the file goes in counts";
  EXPECT_TRUE(link.calls.empty());

  line.parents = true;
  // The status is not checked, because only the hand-over of the path matters: the name must
  // arrive at the writer although the directory is missing.
  Run(line);
  ASSERT_GE(link.calls.size(), 2u) << Text(err);
  EXPECT_EQ(link.calls[1], "name " + output);
}

// Three samples of 10000 bytes get through and the fourth fails, hence 30000 bytes. The stream
// must still be ended, the writer stopped and the settings reloaded, in that order, and no listing
// may appear on standard output.
TEST_F(CliWriteCommand, AFullDiskStillEndsTheStreamAndSaysWhatReachedTheDisk) {
  MpegInput(100);
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = dir.File("rec.mpg");
  line.sampleSize = 10000;
  link.failAfter = 3;
  EXPECT_EQ(Run(line), kExitFailure);
  ASSERT_GE(link.calls.size(), 3u);
  EXPECT_EQ(link.calls[link.calls.size() - 3], "end");
  EXPECT_EQ(link.calls[link.calls.size() - 2], "stop");
  EXPECT_EQ(link.calls.back(), "reload");
  std::string text = Text(err);
  EXPECT_NE(text.find("tavwrite: cannot write " + dir.File("rec.mpg") +
                      ": " + SystemErrorText(HResultFromWin32(112)) + " (" + ErrorCodeText(HResultFromWin32(112)) + ")\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("tavwrite: 30000 bytes reached the disk in 1 volume; what was written stays valid"),
            std::string::npos)
      << text;
  EXPECT_EQ(Text(out), "");
}

// A write that could open no further volume says why: the set holds all
// the volumes it may, or the next volume's name is longer than the system
// opens; any other failure keeps the system's words.
TEST_F(CliWriteCommand, AWriteThatCannotOpenTheNextVolumeSaysWhy) {
  MpegInput(100);
  // A first volume whose name just fits and a second whose name does not:
  // by the length of a name where the directory leaves room for the
  // longest one (POSIX), else by the length of the path (Windows).
  const size_t base = dir.File("").size();
  const bool byName = base + kMaxNameLength <= kMaxPathLength;
  // By name, 246 + 4 = 250 characters fit into 255, while 246 + 12 = 258 do not. By path, the
  // first name is filled up to exactly the limit, and the second is 8 characters over it.
  const std::string stem(byName ? 246 : kMaxPathLength - base - 4, 's');
  const std::string longOutput = dir.File(stem + ".mpg");
  const std::string longSecond = dir.File(stem + ".-vol-02.mpg");
  // The message shows the first 16 characters of the name and gives its full length, here 246 + 12
  // = 258.
  const std::string secondWhy =
      byName ? "its name " + (stem + ".-vol-02.mpg").substr(0, 16) + "... is " + std::to_string(stem.size() + 12) +
                   " characters, more than the 255 of a name"
             : "the path is " + std::to_string(longSecond.size()) + " characters, more than the " +
                   std::to_string(kMaxPathLength) + " this system opens";
  const HRESULT tooMany = HResultFromWin32(ERROR_TOO_MANY_OPEN_FILES);
  const HRESULT tooLong = HResultFromWin32(ERROR_FILENAME_EXCED_RANGE);
  struct Case {
    const char *what;
    std::string output;
    HRESULT failure;
    // How many later volumes the link reports before the failure. With 511 of them and the first,
    // the set holds 512 and the failing one is number 513; with 3 the run is still at volume 4, so
    // the same error code must not be blamed on a full set.
    int volumesBefore;
    std::string line;
  } cases[] = {
      {"the 513th volume", dir.File("rec.mpg"), tooMany, 511,
       "tavwrite: cannot open volume 513 of " + dir.File("rec.mpg") +
           ": the set's 512 volumes are full, the most a set holds (" + ErrorCodeText(tooMany) + ")\n"},
      {"too many open files before the set is full", dir.File("rec.mpg"), tooMany, 3,
       FailureLine("cannot write volume 4", tooMany) + "\n"},
      {"a second volume's name too long", longOutput, tooLong, 0,
       "tavwrite: cannot create " + longSecond + ": " + secondWhy + " (" + ErrorCodeText(tooLong) + ")\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    link = CRecordingLink();
    // The first two cases share rec.mpg, and Stop writes it even after a failed delivery, so it
    // has to go before the next run.
    std::filesystem::remove(c.output);
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = c.output;
    line.sampleSize = 10000;
    link.failAfter = 3;
    link.failResult = c.failure;
    link.reportVolumes = c.volumesBefore;
    std::fclose(err);
    err = std::tmpfile();
    EXPECT_EQ(Run(line), kExitFailure);
    const std::string text = Text(err);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_NE(text.find("bytes reached the disk in"), std::string::npos) << text;
  }
}

// A name the system cannot open by its length is refused before the writer
// is made; one at the limit is named as given.
TEST_F(CliWriteCommand, ANameLongerThanTheSystemOpensIsRefusedBeforeAnythingIsMade) {
  MpegInput(2);
  const std::string base = dir.File("");
  // The longest name both limits let the directory hold.
  const size_t longest = std::min(kMaxNameLength, kMaxPathLength - base.size());
  const std::string atLimit = base + std::string(longest - 4, 'n') + ".mpg";
  // 252 letters and the four of .mpg make 256, one over the limit of a name.
  const std::string overName = base + std::string(kMaxNameLength - 3, 'n') + ".mpg";
  std::string deep = base;
  while (deep.size() + 1 + kMaxNameLength < kMaxPathLength) deep += std::string(kMaxNameLength, 'd') + "/";
  // The directories before it are as long as names may be; the file name then fills the path to
  // one character over its limit, as the next line confirms.
  const std::string overPath = deep + std::string(kMaxPathLength + 1 - deep.size() - 4, 'n') + ".mpg";
  ASSERT_EQ(overPath.size(), kMaxPathLength + 1);
  struct Case {
    std::string output;
    std::string why;
  } cases[] = {
      {overName, "its name " + overName.substr(base.size(), 16) + "... is 256 characters, more than the 255 of a name"},
      {overPath, "the path is " + std::to_string(kMaxPathLength + 1) + " characters, more than the " +
                     std::to_string(kMaxPathLength) + " this system opens"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output.size());
    // A name over its limit in a path over its own says the path (Windows).
    if (c.output == overName && overName.size() > kMaxPathLength) continue;
    link = CRecordingLink();
    std::fclose(err);
    err = std::tmpfile();
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = c.output;
    // None of the deep directories exist. With parents set, their absence cannot be the reason for
    // the refusal, so only the length is left.
    line.parents = true;
    EXPECT_EQ(Run(line), kExitFailure);
    EXPECT_TRUE(link.calls.empty());
    const std::string text = Text(err);
    EXPECT_NE(text.find("tavwrite: cannot create " + c.output + ": " + c.why + " (" +
                        ErrorCodeText(HResultFromWin32(ERROR_FILENAME_EXCED_RANGE)) + "); nothing was written\n"),
              std::string::npos)
        << text;
  }
  // The counterpart at the limit: the same kind of name must pass and reach the writer
  // unshortened.
  link = CRecordingLink();
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = atLimit;
  EXPECT_EQ(Run(line), kExitSuccess) << Text(err);
  ASSERT_GE(link.calls.size(), 2u);
  EXPECT_EQ(link.calls[1], "name " + atLimit);
}

// An input file that another program cuts while it is read: what was read
// is written, and one warning line names the sizes.
TEST_F(CliWriteCommand, AnInputThatShrinksWhileItIsReadIsWarnedOf) {
  const std::string input = MpegInput(100);
  // Resizing a shorter file to 150000 would lengthen it, and the test would then show nothing.
  ASSERT_GT(input.size(), 150000u);
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = dir.File("rec.mpg");
  line.sampleSize = 10000;
  // Called for each sample, but only the first call cuts the file; later ones set the size it
  // already has. The first sample has been read by then, so the command has opened the file at its
  // full size.
  link.afterSample = [&]() { std::filesystem::resize_file(line.input, 150000); };
  EXPECT_EQ(Run(line), kExitSuccess);
  EXPECT_EQ(link.image, input.substr(0, 150000));
  const std::string text = Text(err);
  EXPECT_EQ(text, "tavwrite: warning: " + line.input + " shrank while it was read: " + std::to_string(input.size()) +
                      " bytes when it was opened, 150000 bytes read; the volumes hold what was read\n");

  // A whole read says nothing.
  link = CRecordingLink();
  std::fclose(err);
  err = std::tmpfile();
  MpegInput(100);
  std::filesystem::remove(line.output);
  EXPECT_EQ(Run(line), kExitSuccess);
  EXPECT_EQ(Text(err), "");
}

// Tries the values just outside the range, 0 and 16777217, one more than 16 MiB. Both must end in
// the usage status before the writer is created.
TEST_F(CliWriteCommand, SampleSizeOutsideItsRangeIsAUsageError) {
  MpegInput(2);
  CommandLine line;
  line.input = dir.File("in.mpg");
  line.output = dir.File("rec.mpg");
  line.sampleSize = 0;
  EXPECT_EQ(Run(line), kExitUsage);
  line.sampleSize = (16 << 20) + 1;
  EXPECT_EQ(Run(line), kExitUsage);
  EXPECT_TRUE(link.calls.empty());
}

// Nothing is replaced without --overwrite: not the named file, not a later
// volume of its set, and not the earlier volumes of a later volume's name.
TEST_F(CliWriteCommand, ExistingFilesOfTheSetAreRefusedUnlessOverwriteIsGiven) {
  std::string input = MpegInput(20);
  struct Case {
    const char *what;
    std::vector<std::string> present;
    std::string output;
    std::string says;
  } cases[] = {
      {"the named file", {"rec.mpg"}, "rec.mpg",
       "tavwrite: " + dir.File("rec.mpg") + " exists; nothing was written (--overwrite or -y replaces it)\n"},
      {"a later volume", {"rec.-vol-03.mpg"}, "rec.mpg",
       "tavwrite: " + dir.File("rec.-vol-03.mpg") + " (volume 3 of the set of " + dir.File("rec.mpg") +
           ") exists; nothing was written"},
      {"the first volume of a later volume's name", {"rec.mpg"}, "rec.-vol-02.mpg",
       "tavwrite: " + dir.File("rec.mpg") + " (volume 1 of the set of " + dir.File("rec.-vol-02.mpg") +
           ") exists; nothing was written"},
      {"a whole set", {"rec.mpg", "rec.-vol-02.mpg", "rec.-vol-03.mpg"}, "rec.mpg",
       "tavwrite: " + dir.File("rec.mpg") +
           " and 2 more volumes of the set exist; nothing was written (--overwrite or -y replaces them)\n"},
  };
  for (const Case &c : cases) {
    // Each file holds its own marked text, so a file that was replaced or emptied shows in the
    // comparison after the refused run.
    for (const std::string &name : c.present) ASSERT_TRUE(WriteWholeFile(dir.File(name), "precious " + name));
    link.calls.clear();
    std::fclose(err);
    err = std::tmpfile();
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = dir.File(c.output);
    EXPECT_EQ(Run(line), kExitFailure) << c.what;
    EXPECT_NE(Text(err).find(c.says), std::string::npos) << c.what << ": " << Text(err);
    EXPECT_TRUE(link.calls.empty()) << c.what << ": the writer was made";
    for (const std::string &name : c.present) {
      EXPECT_EQ(ReadWholeFile(dir.File(name)), "precious " + name) << c.what;
    }
    // Where the output is not itself one of the files put there, the refused run must not have
    // made it: rec.mpg may not appear next to an existing rec.-vol-03.mpg.
    EXPECT_FALSE(FileExists(dir.File(c.output)) && c.output != c.present.front()) << c.what;

    line.overwrite = true;
    // The same link is used again, and a position left over from the case before would put this
    // run's bytes behind the old ones.
    link.image.clear();
    link.position = 0;
    EXPECT_EQ(Run(line), kExitSuccess) << c.what << ": " << Text(err);
    EXPECT_TRUE(ReadWholeFile(dir.File(c.output)) == input) << c.what;
    // Cleared away so that the next case sees only the files it lists itself.
    for (const std::string &name : c.present) std::remove(dir.File(name).c_str());
    std::remove(dir.File(c.output).c_str());
  }
}

// A directory stands once in the place of the named file and once in the place of its second
// volume. The refusal must name the one in the way, and --overwrite must not lift it.
TEST_F(CliWriteCommand, AnOutputThatIsNotARegularFileIsRefusedEvenWithOverwrite) {
  MpegInput(20);
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("rec.mpg")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("movie.-vol-02.mpg")));
  struct Case {
    std::string output;
    std::string blocked;
  } cases[] = {{"rec.mpg", "rec.mpg"}, {"movie.mpg", "movie.-vol-02.mpg"}};
  for (const Case &c : cases) {
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = dir.File(c.output);
    line.overwrite = true;
    std::fclose(err);
    err = std::tmpfile();
    EXPECT_EQ(Run(line), kExitFailure);
    EXPECT_EQ(Text(err), "tavwrite: cannot write " + dir.File(c.blocked) +
                             ": it is a directory; volumes are written as regular files\n");
    EXPECT_TRUE(link.calls.empty());
  }
}

// Without --boundary the stored boundary applies; neither may pass the
// limit naming found for the output's file system.
TEST_F(CliWriteCommand, TheRunsBoundaryIsTheOptionOrTheStoredOneUnderTheFileSystemsLimit) {
  // The value used is the smaller of two: the option, or the stored boundary without one, and the
  // file system's limit. A stored 8 GiB under a limit of 0xFA000000 gives 4194304000 bytes. The
  // stored value is to be had from the link only before naming, so the first row also shows that
  // the command asks early enough.
  MpegInput(20);
  struct Case {
    std::optional<int64_t> option;
    int64_t stored;
    int64_t fileSystem;
    int64_t used;
  } cases[] = {
      {std::nullopt, 20 << 20, 0x3FFFFFFFFFC, 20 << 20},
      {11 << 20, 20 << 20, 0x3FFFFFFFFFC, 11 << 20},
      {std::nullopt, 8ll << 30, 0xFA000000, 0xFA000000},
      {8ll << 30, 20 << 20, 0xFA000000, 0xFA000000},
  };
  for (const Case &c : cases) {
    std::remove(dir.File("rec.mpg").c_str());
    link.calls.clear();
    // With the old name or the old kept boundary still in the link, GetBoundary would not answer
    // with the stored one.
    link.name.clear();
    link.keptBoundary = -1;
    link.storedBoundary = c.stored;
    link.fileSystemBoundary = c.fileSystem;
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = dir.File("rec.mpg");
    line.boundary = c.option;
    ASSERT_EQ(Run(line), kExitSuccess) << Text(err);
    ASSERT_GE(link.calls.size(), 3u);
    EXPECT_EQ(link.calls[2], "boundary " + std::to_string(c.used));
    // The stored settings are in force again before the writer goes.
    EXPECT_EQ(link.calls.back(), "reload");
  }
}

// A boundary asked for below the writer's smallest is raised, and one line
// on stderr names the size used; any other says nothing.
TEST_F(CliWriteCommand, ABoundaryBelowTheWritersSmallestIsRaisedWithOneLineNamingTheSizeUsed) {
  // The rows close in on the limit: 11534334 is one byte short and raised, 11534335 is taken as it
  // is without a word. Without the option nothing is said either.
  MpegInput(20);
  struct Case {
    std::optional<int64_t> option;
    std::string said;
  } cases[] = {
      {5 << 20, "tavwrite: --boundary 5242880 is below the smallest boundary the writer takes; using 11534335 bytes\n"},
      {0xAFFFFE, "tavwrite: --boundary 11534334 is below the smallest boundary the writer takes; using 11534335 bytes\n"},
      {0xAFFFFF, ""},
      {12 << 20, ""},
      {std::nullopt, ""},
  };
  for (const Case &c : cases) {
    std::remove(dir.File("rec.mpg").c_str());
    link.name.clear();
    link.keptBoundary = -1;
    std::fclose(err);
    err = std::tmpfile();
    CommandLine line;
    line.input = dir.File("in.mpg");
    line.output = dir.File("rec.mpg");
    line.boundary = c.option;
    // Quiet keeps other lines out of the comparison and shows that this one is printed all the
    // same.
    line.quiet = true;
    ASSERT_EQ(Run(line), kExitSuccess) << Text(err);
    EXPECT_EQ(Text(err), c.said);
  }
}

// A refused input leaves nothing behind: an AVI the writer cannot follow is
// refused before the writer is made, and a format the writer refuses after
// naming takes the empty first volume away again.
TEST_F(CliWriteCommand, ARefusedInputLeavesNoFile) {
  Bytes notAvi;
  // Starts like an AVI, but the JUNK chunk claims far more bytes than follow it, so the search for
  // the movie list finds none.
  Append(notAvi, Bytes{'R', 'I', 'F', 'F', 0x20, 0, 0, 0, 'A', 'V', 'I', ' ', 'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 0xFF});
  Append(notAvi, Bytes(4096, 0));
  WriteWholeFile(dir.File("bad.avi"), AsString(notAvi));
  CommandLine line;
  line.input = dir.File("bad.avi");
  line.output = dir.File("film.avi");
  EXPECT_EQ(Run(line), kExitFailure);
  EXPECT_EQ(Text(err), "tavwrite: " + dir.File("bad.avi") +
                           ": no movie list in the first 16 MiB; not an AVI file the writer can follow; "
                           "nothing was written\n");
  EXPECT_TRUE(link.calls.empty());

  MpegInput(5);
  // Connecting comes after naming, so the link has already made the empty rec.mpg by the time the
  // format is refused, and the command has to remove it.
  link.connectResult = VFW_E_TYPE_NOT_ACCEPTED;
  line.input = dir.File("in.mpg");
  line.output = dir.File("rec.mpg");
  EXPECT_EQ(Run(line), kExitFailure);
  // The stream still holds the first refusal's text, so this looks for a part and does not compare
  // the whole.
  EXPECT_NE(Text(err).find("the writer refuses the input's format"), std::string::npos) << Text(err);
  EXPECT_FALSE(FileExists(dir.File("rec.mpg")));
  EXPECT_FALSE(FileExists(dir.File("film.avi")));
}

}  // namespace
