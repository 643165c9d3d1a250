// What a store's file looks like is the user's: the registry editor's
// UTF-16 export and hand-written UTF-8 files are read as they are and
// written back in the same form; a large store is read again whenever it
// changed, and only then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/posix/registry_encoding.h"
#include "platform/win32.h"
#include "tests/registry/registry_sandbox.h"
#include "tests/testing/temp_dir.h"

namespace {

const char kKey[] = "Software\\Vantrel\\Gr\xC3\xBC\xC3\x9F" "e";

// The store's text as the calls write it (every key its own section), LF
// line ends, UTF-8.
std::string StoreText(const std::string &boundary) {
  return "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n"
         "[HKEY_CURRENT_USER\\Software\\Vantrel]\n\n[HKEY_CURRENT_USER\\Software\\Vantrel\\Gr\xC3\xBC\xC3\x9F"
         "e]\n\"FileBoundary\"=\"" +
         boundary + "\"\n\"Note\"=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC\"\n";
}

// `text` as the registry editor's export writes it: UTF-16LE after FF FE,
// CR LF line ends.
std::string AsRegeditExport(const std::string &text) {
  std::string out("\xFF\xFE", 2);
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > 1) c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    if (c == '\n') units.push_back(u'\r');
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  for (char16_t unit : units) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

std::string WithCrlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

class RegistryStoreForms : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.Ready()); }
  RegistrySandbox sandbox;
};

TEST_F(RegistryStoreForms, AStoreIsReadInTheFormItCameInAndWrittenBackSo) {
  struct Form {
    const char *what;
    std::string (*encode)(const std::string &);
  } forms[] = {
      {"UTF-8", [](const std::string &t) { return t; }},
      {"UTF-8 with its mark", [](const std::string &t) { return "\xEF\xBB\xBF" + t; }},
      {"UTF-8, CR LF", WithCrlf},
      {"the registry editor's UTF-16 export", AsRegeditExport},
  };
  for (const Form &form : forms) {
    SCOPED_TRACE(form.what);
    ASSERT_TRUE(WriteWholeFile(sandbox.UserFile(), form.encode(StoreText("30000000"))));
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("30000000", 9));
    ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "Note", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", 15));

    ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "40000000"), ERROR_SUCCESS);
    // The same text as the calls would format it, in the file's own form.
    ASSERT_EQ(ReadWholeFile(sandbox.UserFile()), form.encode(StoreText("40000000")));
    ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("40000000", 9));
  }
}

// UTF-16 that does not decode is a damaged store: read as such, never
// replaced.
TEST_F(RegistryStoreForms, UndecodableUtf16IsADamagedStore) {
  const std::string good = AsRegeditExport(StoreText("30000000"));
  const std::string damaged[] = {
      good + std::string(1, 'x'),                   // an odd length
      good + std::string("\x00\xDC", 2),            // a lone low surrogate
      good + std::string("\x00\xD8\x41\x00", 4),    // a high surrogate without its pair
  };
  for (const std::string &bytes : damaged) {
    ASSERT_TRUE(WriteWholeFile(sandbox.UserFile(), bytes));
    DWORD type = 0;
    std::string value;
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &value), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "40000000"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadWholeFile(sandbox.UserFile()), bytes);
  }
}

// A store large enough to be kept between calls answers what its file
// holds now: after a rename over it, after a rewrite in place of another
// size, after its removal.
TEST_F(RegistryStoreForms, ALargeStoreAnswersWhatItsFileHoldsNow) {
  std::string filler;
  for (int i = 0; filler.size() < (3u << 20); ++i) {
    filler += "\n[HKEY_CURRENT_USER\\Software\\Other\\K" + std::to_string(i) + "]\n\"Data\"=hex:01,02,03,04\n";
  }
  auto store = [&](const std::string &boundary) { return StoreText(boundary) + filler; };
  auto boundary = [&]() {
    DWORD type = 0;
    std::string bytes;
    LONG code = GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes);
    return code == ERROR_SUCCESS ? bytes.substr(0, bytes.size() - 1) : "error " + std::to_string(code);
  };
  ASSERT_TRUE(WriteWholeFile(sandbox.UserFile(), store("30000000")));
  EXPECT_EQ(boundary(), "30000000");
  EXPECT_EQ(boundary(), "30000000");
  const std::string replacement = sandbox.UserFile() + ".new";
  ASSERT_TRUE(WriteWholeFile(replacement, store("40000000")));
  ASSERT_EQ(std::rename(replacement.c_str(), sandbox.UserFile().c_str()), 0);
  EXPECT_EQ(boundary(), "40000000");
  ASSERT_TRUE(WriteWholeFile(sandbox.UserFile(), store("500000000")));
  EXPECT_EQ(boundary(), "500000000");
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "60000000"), ERROR_SUCCESS);
  EXPECT_EQ(boundary(), "60000000");
  ASSERT_EQ(unlink(sandbox.UserFile().c_str()), 0);
  EXPECT_EQ(boundary(), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
}

}  // namespace
