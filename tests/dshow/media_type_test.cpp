/*
 * Checks that media types own their format block, that the task-memory helpers copy and free it
 * correctly, and how a partial type is matched against a full one. A shared five-byte block gives
 * the tests something to compare and modify.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dshow/media_type.h"
#include "test_renderer.h"

namespace {
const BYTE kFormat[] = {1, 2, 3, 4, 5};

CMediaType WithFormat() {
  CMediaType type = MakeType(kMajorStream, kSubProgram);
  type.SetFormatType(&FORMAT_None);
  EXPECT_TRUE(type.SetFormat(kFormat, sizeof kFormat));
  return type;
}

TEST(MediaType, CopiesDuplicateTheFormatBlock) {
  const CMediaType original = WithFormat();
  CMediaType copy(original);
  ASSERT_EQ(copy.cbFormat, sizeof kFormat);
  EXPECT_NE(copy.pbFormat, original.pbFormat);
  EXPECT_EQ(std::memcmp(copy.pbFormat, kFormat, sizeof kFormat), 0);
  EXPECT_TRUE(copy == original);
  // Changing the copy must leave the original's first byte at 1. The types then differ in content
  // alone, so comparison has to look at the bytes and not just the length.
  copy.pbFormat[0] = 9;
  EXPECT_EQ(original.pbFormat[0], 1);
  EXPECT_TRUE(copy != original);

  CMediaType assigned;
  assigned = original;
  EXPECT_TRUE(assigned == original);
  assigned = assigned;  // self-assignment keeps the block
  EXPECT_EQ(std::memcmp(assigned.pbFormat, kFormat, sizeof kFormat), 0);
}

TEST(MediaType, TaskMemoryCopiesRoundTrip) {
  const CMediaType original = WithFormat();
  AM_MEDIA_TYPE *created = CreateMediaType(&original);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(CMediaType(*created) == original);
  DeleteMediaType(created);

  AM_MEDIA_TYPE plain{};
  ASSERT_EQ(CopyMediaType(&plain, &original), S_OK);
  EXPECT_NE(plain.pbFormat, original.pbFormat);
  // Frees only the block and clears its fields, since the struct lives on the stack.
  // DeleteMediaType above frees the struct as well.
  FreeMediaType(plain);
  EXPECT_EQ(plain.pbFormat, nullptr);
  EXPECT_EQ(plain.cbFormat, 0u);
}

TEST(MediaType, PartialMatching) {
  const CMediaType program = WithFormat();
  // Null fields in the pattern match anything, while filled fields must be equal. A null major
  // with kSubProgram therefore matches, but the right major with kSubAvi does not.
  struct Case {
    const char *what;
    CMediaType pattern;
    bool matches;
  } cases[] = {
      {"empty pattern", CMediaType(), true},
      {"same major", MakeType(kMajorStream, GUID_NULL), true},
      {"other major", MakeType(kMajorVideo, GUID_NULL), false},
      {"same major and subtype", MakeType(kMajorStream, kSubProgram), true},
      {"other subtype", MakeType(kMajorStream, kSubAvi), false},
      {"any major, same subtype", MakeType(GUID_NULL, kSubProgram), true},
      {"whole type", WithFormat(), true},
  };
  for (const Case &c : cases) EXPECT_EQ(program.MatchesPartial(&c.pattern), c.matches) << c.what;

  CMediaType otherFormat = WithFormat();
  const BYTE shorter[] = {1, 2, 3};
  // Major type, subtype and format type still agree; three bytes against five is enough to refuse
  // the match.
  otherFormat.SetFormat(shorter, sizeof shorter);
  EXPECT_FALSE(program.MatchesPartial(&otherFormat));

  EXPECT_TRUE(CMediaType().IsPartiallySpecified());
  // A null subtype alone does not make a type partial, although MatchesPartial treats it as a
  // wildcard.
  EXPECT_FALSE(MakeType(kMajorStream, GUID_NULL).IsPartiallySpecified());
}
}  // namespace
