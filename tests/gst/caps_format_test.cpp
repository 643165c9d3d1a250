// The stream format code the element takes from caps and from its
// stream-format property.
#include "gst/caps_format.h"
#include "gst/stream_format_enum.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "media/stream_format.h"

namespace {

// The MPEG rows show that the version alone is not enough: mpegversion 2 is a program stream with
// systemstream true, and unknown when that field is false or absent.
TEST(CapsFormat, CodeFromTheCapsOfEachMuxer) {
  // Each test makes this call so that it can run alone; after the first successful call it does
  // nothing.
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
      {"video/quicktime", kFormatFragmentedMp4},
      {"video/x-raw", kFormatUnknown},
  };
  for (const auto &c : cases) {
    // The parsed caps are a new reference, given back at the end of each round. Text that can't be
    // parsed gives null, which would otherwise look like the null caps tested after the loop.
    GstCaps *caps = gst_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr) << c.caps;
    EXPECT_EQ(StreamFormatFromCaps(caps), c.code) << c.caps;
    gst_caps_unref(caps);
  }
  // Null caps are valid input here and give the unknown code.
  EXPECT_EQ(StreamFormatFromCaps(nullptr), kFormatUnknown);
}

// FormatOfCaps separates cases that all carry code 0: caps that say nothing about the content are
// kBytes, a type it doesn't take is kUnknown, and a known container that can't be split is
// kNotCuttable. The two streamheader rows differ only in their last four bytes yet give different
// kinds, so the header's content decides, not its presence.
TEST(CapsFormat, CapsThatNameNoFormatAreAByteStreamAndOnlyIsoMp4MayBeCut) {
  gst_init(nullptr, nullptr);
  const struct {
    const char *caps;  // null: no caps
    CapsKind kind;
    DWORD code;
  } cases[] = {
      {nullptr, CapsKind::kBytes, 0},
      {"ANY", CapsKind::kBytes, 0},
      {"EMPTY", CapsKind::kBytes, 0},
      {"application/octet-stream", CapsKind::kBytes, 0},
      // MP4 is fragmented until the first bytes or a movie header without
      // mvex say otherwise; QuickTime's own variant is never cut.
      {"video/quicktime, variant=(string)iso", CapsKind::kFormat, kFormatFragmentedMp4},
      {"video/quicktime", CapsKind::kFormat, kFormatFragmentedMp4},
      {"video/quicktime, variant=(string)iso, streamheader=(buffer)<000000106d6f6f76000000086d766578>",
       CapsKind::kFormat, kFormatFragmentedMp4},
      {"video/quicktime, variant=(string)iso, streamheader=(buffer)<000000106d6f6f76000000087472616b>",
       CapsKind::kNotCuttable, 0},
      {"video/quicktime, variant=(string)apple", CapsKind::kNotCuttable, 0},
      {"video/mpegts, systemstream=(boolean)true", CapsKind::kFormat, kFormatMpeg2Transport},
      {"video/x-msvideo", CapsKind::kFormat, kFormatAvi},
      {"video/x-raw", CapsKind::kUnknown, 0},
      {"video/x-matroska", CapsKind::kFormat, kFormatMatroska},
      {"video/webm", CapsKind::kFormat, kFormatWebm},
      {"audio/webm", CapsKind::kUnknown, 0},
  };
  for (const auto &c : cases) {
    // A null row passes a null pointer on, which is a different input from the parsed "EMPTY" and
    // "ANY" caps.
    GstCaps *caps = c.caps != nullptr ? gst_caps_from_string(c.caps) : nullptr;
    CapsFormat format = FormatOfCaps(caps);
    EXPECT_EQ(format.kind, c.kind) << (c.caps != nullptr ? c.caps : "no caps");
    EXPECT_EQ(format.code, c.code) << (c.caps != nullptr ? c.caps : "no caps");
    if (caps != nullptr) gst_caps_unref(caps);
  }
}

// The property's values as gst-launch-1.0 reads them: auto, every name of
// the table at its code, the codes the table names; nothing else.
TEST(CapsFormat, StreamFormatEnumTakesAutoTheTablesNamesAndTheirCodes) {
  gst_init(nullptr, nullptr);
  // Numbers are read in hexadecimal and in decimal: 513 is 2 * 256 + 1, the same value as 0x0201.
  // Empty text counts as auto.
  std::vector<std::pair<std::string, int>> taken = {
      {"auto", 0}, {"", 0}, {"0", 0}, {"0x2001", kFormatAvi}, {"513", 0x0201}};
  // The names come from the table itself, so a row added there is tested here without a change.
  for (const StreamFormatName &row : StreamFormatNames()) taken.emplace_back(row.name, static_cast<int>(row.code));
  for (const auto &[text, code] : taken) {
    GValue value = G_VALUE_INIT;
    // The value needs its type first, because deserializing picks the parser by the type the value
    // already holds.
    g_value_init(&value, StreamFormatEnumType());
    ASSERT_TRUE(gst_value_deserialize(&value, text.c_str())) << text;
    EXPECT_EQ(g_value_get_enum(&value), code) << text;
    g_value_unset(&value);
  }
  // A number has to match a code exactly: 8192 is 0x2000, one less than the 0x2001 taken above,
  // and is refused.
  for (const char *text : {"0x1002", "0xZZ", "mov", "MPEG2-PS", "8192"}) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, StreamFormatEnumType());
    EXPECT_FALSE(gst_value_deserialize(&value, text)) << text;
    g_value_unset(&value);
  }
}

}  // namespace
