#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/volume_listing.h"
#include "tests/host/host_fixtures.h"
#include "tests/cli/volume_listing_fixture.h"
#include "tests/testing/temp_dir.h"

namespace {

// A listing only reads: in a fresh store it leaves no settings file and no
// lock file behind. Names without an extension list their later volumes
// without a trailing dot.
TEST_F(CliVolumeListing, AListingWritesNoSettings) {
  TempDir store;
  std::string user = store.File("user.reg"), machine = store.File("machine.reg");
  std::string savedUser = getenv("TAVWRITE_USER_REGISTRY"), savedMachine = getenv("TAVWRITE_MACHINE_REGISTRY");
  setenv("TAVWRITE_USER_REGISTRY", user.c_str(), 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", machine.c_str(), 1);
  WriteWholeFile(dir.File("rec"), AsString(MpegVolume(90000, 135000, 126000)));
  WriteWholeFile(dir.File("rec.-vol-02"), AsString(MpegVolume(180000, 225000, -1)));
  std::vector<VolumeEntry> volumes;
  HRESULT listed = ListVolumes(dir.File("rec.-vol-02"), volumes);
  setenv("TAVWRITE_USER_REGISTRY", savedUser.c_str(), 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", savedMachine.c_str(), 1);
  ASSERT_EQ(listed, S_OK);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].file, dir.File("rec"));
  EXPECT_EQ(volumes[1].file, dir.File("rec.-vol-02"));
  for (const std::string &file : {user, user + ".lock", machine, machine + ".lock"}) {
    EXPECT_FALSE(FileExists(file)) << file;
  }
}

// A listing that does not reach its reader is a failure with the system's
// code: standard output on a full device.
TEST_F(CliVolumeListing, AListingThatCannotBeWrittenIsAFailure) {
  WriteWholeFile(dir.File("rec.mpg"), AsString(MpegVolume(90000, 135000, 126000)));
  std::vector<VolumeEntry> volumes;
  ASSERT_EQ(ListVolumes(dir.File("rec.mpg"), volumes), S_OK);
  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  FILE *err = std::tmpfile();
  EXPECT_FALSE(PrintVolumeList(full, err, volumes));
  std::fclose(full);
  std::rewind(err);
  char line[4096] = {};
  ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
  std::fclose(err);
  EXPECT_EQ(std::string(line), "tavwrite: cannot write the volume list of " + dir.File("rec.mpg") +
                                   ": No space left on device (ENOSPC, 0x80070070)\n");

  FILE *out = std::tmpfile();
  err = std::tmpfile();
  EXPECT_TRUE(PrintVolumeList(out, err, volumes));
  EXPECT_EQ(std::ftell(out), static_cast<long>(FormatVolumeList(volumes).size()));
  EXPECT_EQ(std::ftell(err), 0L);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
