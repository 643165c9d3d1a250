#include <gtest/gtest.h>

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

}  // namespace
