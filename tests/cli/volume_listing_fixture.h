// The listing's tests, in volume_listing_test.cpp and for POSIX only in
// volume_listing_posix_test.cpp: a directory of their own and the process's
// own registry.
#pragma once

#include <gtest/gtest.h>

#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

class CliVolumeListing : public ::testing::Test {
 protected:
  void SetUp() override { UseIsolatedRegistry(); }
  TempDir dir;
};
