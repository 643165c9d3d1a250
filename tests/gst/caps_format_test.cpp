// The stream format code the element takes from caps and from its
// stream-format property.
#include "gst/caps_format.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "media/stream_format.h"

namespace {

TEST(CapsFormat, CodeFromTheCapsOfEachMuxer) {
  gst_init(nullptr, nullptr);
  const struct {
    const char *caps;
    DWORD code;
  } cases[] = {
      {"video/mpeg, systemstream=(boolean)true, mpegversion=(int)1", kFormatMpeg1Program},
      {"video/mpeg, systemstream=(boolean)true, mpegversion=(int)2", kFormatMpeg2Program},
      {"video/mpegts, systemstream=(boolean)true, packetsize=(int)188", kFormatMpeg2Transport},
      {"video/x-msvideo", kFormatAvi},
      // Elementary video, a system stream of no known version, other containers.
      {"video/mpeg, systemstream=(boolean)false, mpegversion=(int)2", kFormatUnknown},
      {"video/mpeg, mpegversion=(int)2", kFormatUnknown},
      {"video/mpeg, systemstream=(boolean)true, mpegversion=(int)4", kFormatUnknown},
      {"video/quicktime", kFormatUnknown},
      {"video/x-raw", kFormatUnknown},
  };
  for (const auto &c : cases) {
    GstCaps *caps = gst_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr) << c.caps;
    EXPECT_EQ(StreamFormatFromCaps(caps), c.code) << c.caps;
    gst_caps_unref(caps);
  }
  EXPECT_EQ(StreamFormatFromCaps(nullptr), kFormatUnknown);
}

TEST(CapsFormat, PropertyTextTakesAutoNamesAndHexCodes) {
  const struct {
    const char *text;
    bool valid;
    DWORD code;
  } cases[] = {
      {"auto", true, 0},          {"", true, 0},
      {"avi", true, kFormatAvi},  {"MPEG2-PS", true, kFormatMpeg2Program},
      {"mpeg2-ts", true, kFormatMpeg2Transport},
      {"0x2001", true, 0x2001},   {"0X1002", true, 0x1002},
      {"0x", false, 0},           {"0x0", false, 0},
      {"0x10000", false, 0},      {"0x20zz", false, 0},
      {"8193", false, 0},         {"mp4", false, 0},
  };
  for (const auto &c : cases) {
    DWORD code = 0xDEAD;
    EXPECT_EQ(ParseStreamFormatSetting(c.text, code), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
}

}  // namespace
