/*
 * Pins the stream format tables: the numeric code of a container or elementary stream against its
 * description, file dialog filter, DirectShow media type, caps fields and name. Each test holds
 * its expected rows as literals and runs them through one lookup direction, so a changed table row
 * shows up as a mismatch tagged with its code or name. The directions are tested apart because
 * they do not cover the same codes: a code may have a media type and still be unknown to the
 * dialog lookup.
 */
#include "media/stream_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The label/pattern pairs of a double-zero-terminated filter list.
std::vector<std::string> FilterStrings(const char *filter) {
  // Walks the list string by string: strlen + 1 steps over each terminator, and the empty string
  // behind the last pair ends the loop. "A\0*.a\0\0" gives {"A", "*.a"}. An empty label or pattern
  // would therefore end the list early, and the filter must not be null.
  std::vector<std::string> parts;
  for (const char *p = filter; *p != '\0'; p += std::strlen(p) + 1) parts.emplace_back(p);
  return parts;
}

// Expected lists alternate label and pattern. They are compared as whole vectors, so order and
// count matter as well as the text.
const std::vector<std::string> kMpeg = {"MPEG Files (*.mpg,*.mpeg)", "*.mpg;*mpeg", "Stream Data (*.dat)",
                                        "*.dat", "All Files (*.*)", "*.*"};
const std::vector<std::string> kAvi = {"AVI Files (*.avi)", "*.avi", "All Files (*.*)", "*.*"};
const std::vector<std::string> kAll = {"All Files (*.*)", "*.*"};

// Code 0x0000 is a listed entry and returns true, although its strings are the same ones an
// unlisted code gets. Only the return value tells the two apart.
TEST(PackStreamFormat, TableGivesDescriptionsAndFilterLists) {
  struct Case {
    DWORD code;
    const char *description;
    const std::vector<std::string> *filter;
  } cases[] = {
      {0x0000, "Unknown Stream Format", &kAll},        {0x0101, "MPEG-1 Program Stream", &kMpeg},
      {0x0102, "MPEG-1 VideoCD", &kMpeg},              {0x0103, "MPEG-1 Program Video Stream", &kMpeg},
      {0x0201, "MPEG-2 Program Stream", &kMpeg},       {0x0202, "MPEG-2 Transport Stream", &kMpeg},
      {0x0203, "MPEG-2 Program Video Stream", &kMpeg}, {0x0401, "MPEG-2 DVD-R Program Stream", &kMpeg},
      {0x2001, "AVI Data Stream", &kAvi},              {0x1002, "QuickTime Data Stream", &kAll},
      {0x1003, "ASF Stream", &kAll},                   {0x0104, "MPEG-1 Program Audio Stream", &kMpeg},
      {0x0204, "MPEG-2 Program Audio Stream", &kMpeg}, {0x0801, "MPEG-4 Program Stream", &kMpeg},
      {0x0802, "MPEG-4 Transport Stream", &kMpeg},     {0x0803, "MPEG-4 Program Video Stream", &kMpeg},
  };
  for (const Case &c : cases) {
    // Starting from null makes a description the lookup failed to set differ from the expected
    // text.
    const char *filter = nullptr;
    const char *description = nullptr;
    EXPECT_TRUE(LookupStreamFormat(c.code, &filter, &description)) << std::hex << c.code;
    EXPECT_STREQ(c.description, description) << std::hex << c.code;
    EXPECT_EQ(*c.filter, FilterStrings(filter)) << std::hex << c.code;
  }
}

// A failed lookup still fills both outputs, so a caller can show the text without checking the
// result first. 0x1004 and 0x1005 count as unknown here even though the media type tests below map
// them.
TEST(PackStreamFormat, UnknownCodesAnswerTheFirstEntry) {
  for (DWORD code : {0x1005u, 0x1004u, 0x0105u, 0xFFFFu}) {
    const char *filter = nullptr;
    const char *description = nullptr;
    EXPECT_FALSE(LookupStreamFormat(code, &filter, &description));
    EXPECT_STREQ("Unknown Stream Format", description);
    EXPECT_EQ(kAll, FilterStrings(filter));
  }
  // Both outputs are optional: with two null pointers the call only answers whether the code is
  // listed.
  EXPECT_TRUE(LookupStreamFormat(0x0201, nullptr, nullptr));
}

// The published values, so both targets agree with the SDK.
TEST(PackStreamFormat, MediaTypeGuidsHaveThePublishedValues) {
  // Prints a GUID in its usual grouping, where the first two bytes of Data4 stand before the last
  // dash. The text takes 32 digits and 4 dashes, so 36 characters and the terminator fit the
  // 40-byte buffer.
  auto text = [](const GUID &g) {
    char s[40];
    std::snprintf(s, sizeof s, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(s);
  };
  EXPECT_EQ("00000000-0000-0000-0000-000000000000", text(GUID_NULL));
  EXPECT_EQ("73646976-0000-0010-8000-00aa00389b71", text(MEDIATYPE_Video));
  EXPECT_EQ("73647561-0000-0010-8000-00aa00389b71", text(MEDIATYPE_Audio));
  EXPECT_EQ("e436eb83-524f-11ce-9f53-0020af0ba770", text(MEDIATYPE_Stream));
  EXPECT_EQ("e06d8020-db46-11cf-b4d1-00805f6cbbea", text(MEDIATYPE_MPEG2_PES));
  EXPECT_EQ("ed0b916a-044d-11d1-aa78-00c04fc31d60", text(MEDIATYPE_DVD_ENCRYPTED_PACK));
  EXPECT_EQ("e436eb8e-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_None));
  EXPECT_EQ("e436eb81-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_MPEG1Payload));
  EXPECT_EQ("e436eb84-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_MPEG1System));
  EXPECT_EQ("e436eb85-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_MPEG1VideoCD));
  EXPECT_EQ("e436eb86-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_MPEG1Video));
  EXPECT_EQ("e436eb87-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_MPEG1Audio));
  EXPECT_EQ("e436eb88-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_Avi));
  EXPECT_EQ("e436eb8b-524f-11ce-9f53-0020af0ba770", text(MEDIASUBTYPE_WAVE));
  EXPECT_EQ("00000001-0000-0010-8000-00aa00389b71", text(MEDIASUBTYPE_PCM));
  EXPECT_EQ("e06d8022-db46-11cf-b4d1-00805f6cbbea", text(MEDIASUBTYPE_MPEG2_PROGRAM));
  EXPECT_EQ("e06d8023-db46-11cf-b4d1-00805f6cbbea", text(MEDIASUBTYPE_MPEG2_TRANSPORT));
  EXPECT_EQ("e06d8026-db46-11cf-b4d1-00805f6cbbea", text(MEDIASUBTYPE_MPEG2_VIDEO));
  EXPECT_EQ("e06d802b-db46-11cf-b4d1-00805f6cbbea", text(MEDIASUBTYPE_MPEG2_AUDIO));
  EXPECT_EQ("e06d802c-db46-11cf-b4d1-00805f6cbbea", text(MEDIASUBTYPE_DOLBY_AC3));
  EXPECT_EQ("e06d8032-db46-11cf-b4d1-00805f6cbbea", text(MEDIASUBTYPE_DVD_LPCM_AUDIO));
}

// The subtype alone does not decide the code. MPEG1Payload gives 0x0103 under Video but 0x0104
// under Audio, and DOLBY_AC3 gives 0x1007 under PES or Stream but 0 under Audio. A pair without a
// mapping answers 0. Under Stream, GUID_NULL as subtype means 0x0201, while MEDIASUBTYPE_None
// means no code.
TEST(PackStreamFormat, CodeFromMediaType) {
  struct Case {
    const GUID *major;
    const GUID *sub;
    DWORD code;
  } cases[] = {
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_PROGRAM, 0x0401},
      {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO, 0},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload, 0x0103},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, 0x0203},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_PCM, 0},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload, 0x0104},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO, 0x0204},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, 0x1005},
      {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3, 0},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DVD_LPCM_AUDIO, 0x1005},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DOLBY_AC3, 0x1007},
      {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_VIDEO, 0},
      {&MEDIATYPE_Stream, &GUID_NULL, 0x0201},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM, 0x0201},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System, 0x0101},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD, 0x0102},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio, 0x0104},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT, 0x0202},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_VIDEO, 0x0203},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_AUDIO, 0x0204},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video, 0x0103},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_PCM, 0x1005},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE, 0x1004},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, 0x2001},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_DOLBY_AC3, 0x1007},
      {&MEDIATYPE_Stream, &kSubtypeH264ElementaryStream, 0x0803},
      {&MEDIATYPE_Stream, &kSubtypeMatroskaStream, 0x1010},
      {&MEDIATYPE_Stream, &kSubtypeWebmStream, 0x1011},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_None, 0},
      {&GUID_NULL, &MEDIASUBTYPE_MPEG2_PROGRAM, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.code, StreamFormatFromMediaType(*c.major, *c.sub)) << std::hex << c.code;
  }
}

// This is not an exact inverse of the test above. Audio with PCM leads to 0x1005, which comes back
// as Stream with PCM. Codes 0x0801 and 0x0802 share Stream with MEDIASUBTYPE_None, a pair that
// reads back as 0, so neither survives a round trip.
TEST(PackStreamFormat, MediaTypeFromCode) {
  struct Case {
    DWORD code;
    const GUID *major;
    const GUID *sub;
  } cases[] = {
      {0x0101, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
      {0x0102, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD},
      {0x0103, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},
      {0x0104, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},
      {0x0201, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
      {0x0401, &MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_PROGRAM},
      {0x0202, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT},
      {0x0203, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_VIDEO},
      {0x0204, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_AUDIO},
      {0x0801, &MEDIATYPE_Stream, &MEDIASUBTYPE_None},
      {0x0802, &MEDIATYPE_Stream, &MEDIASUBTYPE_None},
      {0x0803, &MEDIATYPE_Stream, &kSubtypeH264ElementaryStream},
      {0x1004, &MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE},
      {0x1005, &MEDIATYPE_Stream, &MEDIASUBTYPE_PCM},
      {0x1007, &MEDIATYPE_Stream, &MEDIASUBTYPE_DOLBY_AC3},
      {0x2001, &MEDIATYPE_Stream, &MEDIASUBTYPE_Avi},
      {0x1010, &MEDIATYPE_Stream, &kSubtypeMatroskaStream},
      {0x1011, &MEDIATYPE_Stream, &kSubtypeWebmStream},
  };
  for (const Case &c : cases) {
    // Both outputs start as a GUID that no row expects, so one the function leaves untouched fails
    // the comparison.
    GUID major = MEDIATYPE_Video;
    GUID sub = MEDIATYPE_Video;
    EXPECT_TRUE(MediaTypeFromStreamFormat(c.code, &major, &sub)) << std::hex << c.code;
    EXPECT_TRUE(IsEqualGUID(*c.major, major)) << std::hex << c.code;
    EXPECT_TRUE(IsEqualGUID(*c.sub, sub)) << std::hex << c.code;
  }
  // On failure both outputs must be reset to GUID_NULL, not left as they were. 0x1002 and 0x1003
  // show that a code listed for the dialogs can still lack a media type.
  for (DWORD code : {0x0000u, 0x1002u, 0x1003u, 0x1006u}) {
    GUID major = MEDIATYPE_Video;
    GUID sub = MEDIATYPE_Video;
    EXPECT_FALSE(MediaTypeFromStreamFormat(code, &major, &sub)) << std::hex << code;
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, major));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, sub));
  }
  // 0x0201 succeeds above, so the missing output pointer alone causes these failures: unlike the
  // dialog lookup, this one needs both.
  GUID one = GUID_NULL;
  EXPECT_FALSE(MediaTypeFromStreamFormat(0x0201, &one, nullptr));
  EXPECT_FALSE(MediaTypeFromStreamFormat(0x0201, nullptr, &one));
}

// The caps column: a multiplexer's media type, its systemstream flag and
// its MPEG version lead to one code, or to none.
TEST(PackStreamFormat, CapsFieldsLeadToTheirCode) {
  // For video/mpeg the flag and the version both count: it takes a system stream of version 1 or
  // 2, and versions 0 and 4 give no code. For video/mpegts the two rows differ in both fields and
  // still lead to the same code. An empty or null media type is accepted and answers unknown.
  const struct {
    const char *mediaType;
    bool systemStream;
    int mpegVersion;
    DWORD code;
  } cases[] = {
      {"video/mpeg", true, 1, kFormatMpeg1Program},
      {"video/mpeg", true, 2, kFormatMpeg2Program},
      {"video/mpegts", false, 0, kFormatMpeg2Transport},
      {"video/mpegts", true, 2, kFormatMpeg2Transport},
      {"video/x-msvideo", false, 0, kFormatAvi},
      {"video/x-matroska", false, 0, kFormatMatroska},
      {"video/webm", false, 0, kFormatWebm},
      {"video/mpeg", false, 2, kFormatUnknown},  // elementary video
      {"video/mpeg", true, 0, kFormatUnknown},
      {"video/mpeg", true, 4, kFormatUnknown},
      {"video/quicktime", false, 0, kFormatFragmentedMp4},
      {"", false, 0, kFormatUnknown},
      {nullptr, false, 0, kFormatUnknown},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(StreamFormatFromCapsFields(c.mediaType, c.systemStream, c.mpegVersion), c.code)
        << (c.mediaType != nullptr ? c.mediaType : "null") << " " << c.mpegVersion;
  }
}

// The names column: each name once, each naming a code the table describes.
TEST(PackStreamFormat, EveryNameIsUniqueAndNamesADescribedCode) {
  std::vector<std::string> seen;
  for (const StreamFormatName &row : StreamFormatNames()) {
    // Counted before the name is added, so the second use of a name is the one reported.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), row.name), 0) << row.name;
    seen.emplace_back(row.name);
    // An assertion rather than an expectation, because strlen on the next line must not receive
    // null.
    ASSERT_NE(StreamFormatDescriptionOf(row.code), nullptr) << row.name;
    EXPECT_NE(std::strlen(StreamFormatDescriptionOf(row.code)), 0u) << row.name;
    // A name must also lead to a format that is handled; a description alone is not enough.
    EXPECT_NE(StreamFormatHandling(row.code), StreamHandling::kRefused) << row.name;
  }
  // Adding or removing a name means changing this count too.
  EXPECT_EQ(seen.size(), 20u);
  // Codes made from media types are described but are no entries of the dialogs.
  EXPECT_STREQ(StreamFormatDescriptionOf(kFormatWave), "Wave File Data");
  // The same code has a description but no dialog entry, so the two queries must not be used in
  // place of each other.
  EXPECT_FALSE(LookupStreamFormat(kFormatWave, nullptr, nullptr));
  // An undescribed code gives null here, where LookupStreamFormat would fall back to the first
  // entry's text.
  EXPECT_EQ(StreamFormatDescriptionOf(0x7777), nullptr);
}

}  // namespace

