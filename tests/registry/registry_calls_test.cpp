// The registry calls as the code uses them, with Win32's answers. On POSIX
// they run over the file-backed store, on Windows over the real registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/registry/registry_sandbox.h"

namespace {

// Two levels below Software, so a test can remove Software\Vantrel as a whole and still check that
// Software itself stays.
const char kKey[] = "Software\\Vantrel\\Calls";

class RegistryCalls : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test of this fixture runs its calls
  // when the sandbox is not ready.
  void SetUp() override { ASSERT_TRUE(sandbox.Ready()); }

  // Opens the key if it exists and makes it otherwise; disposition tells which. gtest's fatal
  // ASSERT macros need a void function, so a failure is only recorded and the test goes on with
  // whatever handle came back. The caller closes the handle.
  HKEY Create(const char *path, REGSAM access = KEY_READ | KEY_WRITE, DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                              nullptr, &key, disposition),
              ERROR_SUCCESS)
        << path;
    return key;
  }

  RegistrySandbox sandbox;
};

}  // namespace

TEST_F(RegistryCalls, CreateOpenAndDisposition) {
  // Starts as a non-null value so that the null check below proves the failed open wrote to the
  // handle.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);

  DWORD disposition = 0;
  HKEY key = Create(kKey, KEY_READ | KEY_WRITE, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  key = Create(kKey, KEY_READ | KEY_WRITE, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  // Names ignore case; the keys on the way were made too.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\vantrel\\CALLS"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel"));
}

TEST_F(RegistryCalls, QueryTellsSizesAndMissingValues) {
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "Name", "abc"), ERROR_SUCCESS);
  // A null name means the key's default value. The query with an empty name further down must find
  // this same value.
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, nullptr, "default"), ERROR_SUCCESS);
  HKEY key = Create(kKey);

  DWORD type = 0;
  DWORD size = 0;
  // With no data buffer the call only reports type and size. "abc" and its terminating zero make 4
  // bytes, and the lower-case name finds "Name".
  EXPECT_EQ(RegQueryValueExA(key, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);

  // Two bytes cannot hold the four, so the call fails, yet it still replaces size with the 4 that
  // are needed.
  BYTE small[2] = {};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);

  char text[16] = {};
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE *>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(size, 4u);

  // size is capacity on the way in and length on the way out, so it is set again before each read.
  // Left at 4 from the read above, it would make the 8 bytes of "default" fail with
  // ERROR_MORE_DATA.
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE *>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "default");

  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, reinterpret_cast<BYTE *>(text), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryCalls, ValuesKeepTheirExactBytes) {
  std::string binary;
  // Steps of 7 reach every byte value within 256 turns, as 7 and 256 share no factor. The data
  // therefore holds zeros, quotes, line breaks and bytes above 127, which a text file would have
  // to escape.
  for (int i = 0; i < 300; ++i) binary.push_back(static_cast<char>(i * 7));
  // Lengths are given explicitly because a string built from the literal alone would end at its
  // first zero. The type does not dictate the length: a REG_DWORD of two bytes must come back as
  // two bytes. The quoted text counts 17 characters and its zero, 18 in all.
  struct Case {
    const char *name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Short dword", REG_DWORD, std::string("\x01\x02", 2)},
      {"Binary", REG_BINARY, binary},
      {"Empty binary", REG_BINARY, std::string()},
      {"Quad", REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8)},
      {"Quote \" and \\ in a name", REG_SZ, std::string("a \"quoted\" \\ text", 18)},
      {"Dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
  };
  // All values are written before the first is read, so a write that damages an earlier value
  // shows up too.
  for (const Case &c : cases) {
    ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kKey, c.name, c.type, c.bytes.data(),
                       static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS)
        << c.name;
  }
  // Read back through new handles: on POSIX from the file.
  for (const Case &c : cases) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, c.name, &type, &bytes), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

TEST_F(RegistryCalls, EnumerationEndsWithNoMoreItems) {
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "First", 1), ERROR_SUCCESS);
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "A rather long value name", "x"), ERROR_SUCCESS);
  // Made out of order, so the sorted list expected below cannot simply be the order of creation.
  for (const char *name : {"b", "A", "c"}) {
    RegCloseKey(Create((std::string(kKey) + "\\" + name).c_str()));
  }
  HKEY key = Create(kKey);

  // Values come in an order of the registry's choosing.
  char name[64];
  DWORD nameLength = 0;
  DWORD type = 0;
  BYTE data[16];
  DWORD size = 0;
  std::vector<std::string> values;
  DWORD longIndex = 0;
  for (DWORD index = 0; index < 2; ++index) {
    // Both lengths are overwritten by the call and must be reset on each turn. nameLength goes in
    // as the buffer size and comes back as the number of characters without the zero.
    nameLength = sizeof name;
    size = sizeof data;
    ASSERT_EQ(RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(nameLength, strlen(name));
    values.push_back(name);
    if (values.back() == "First") {
      EXPECT_EQ(type, REG_DWORD);
      EXPECT_EQ(size, 4u);
    } else {
      // The position of the long name is not fixed, so it is kept for the short-buffer call after
      // the loop.
      longIndex = index;
      EXPECT_EQ(type, REG_SZ);
      EXPECT_EQ(size, 2u);
    }
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"A rather long value name", "First"}));

  // The long name has 24 characters and needs 25 bytes with its zero; 8 are too few. The data
  // buffer is large enough, so the name alone causes the error.
  char shortName[8];
  nameLength = sizeof shortName;
  size = sizeof data;
  EXPECT_EQ(RegEnumValueA(key, longIndex, shortName, &nameLength, nullptr, &type, data, &size),
            ERROR_MORE_DATA);
  // Full sizes again, so that index 2, one past the two values, is the only reason left for the
  // call to fail.
  nameLength = sizeof name;
  size = sizeof data;
  EXPECT_EQ(RegEnumValueA(key, 2, name, &nameLength, nullptr, &type, data, &size),
            ERROR_NO_MORE_ITEMS);

  // Subkeys come in name order.
  std::vector<std::string> subkeys;
  for (DWORD index = 0;; ++index) {
    nameLength = sizeof name;
    LONG result = RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    // Any failure ends the loop, and the check inside keeps another error from passing as the
    // normal end.
    if (result != ERROR_SUCCESS) {
      EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
      break;
    }
    subkeys.push_back(name);
  }
  EXPECT_EQ(subkeys, (std::vector<std::string>{"A", "b", "c"}));
  RegCloseKey(key);
}

TEST_F(RegistryCalls, AccessMaskIsHonoured) {
  RegCloseKey(Create(kKey));
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &reader), ERROR_SUCCESS);
  DWORD one = 1;
  // What a handle may do is settled when it is opened: this one is refused although the key itself
  // can be written through another handle.
  EXPECT_EQ(RegSetValueExA(reader, "X", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
            ERROR_ACCESS_DENIED);
  RegCloseKey(reader);

  HKEY writer = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(writer, "X", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
            ERROR_SUCCESS);
  DWORD size = 4;
  // The value was just written through this same handle, so the refusal comes from the missing
  // read right and not from a missing value.
  EXPECT_EQ(RegQueryValueExA(writer, "X", nullptr, nullptr, reinterpret_cast<BYTE *>(&one), &size),
            ERROR_ACCESS_DENIED);
  RegCloseKey(writer);
}

TEST_F(RegistryCalls, DeletingKeysAndValues) {
  std::string child = std::string(kKey) + "\\Child";
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, child.c_str(), "V", 1), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "W", 2), ERROR_SUCCESS);
  HKEY parent = Create(kKey);
  // Held open across the deletion below, to see what a handle answers once its key is gone.
  HKEY open = Create(child.c_str());

  EXPECT_EQ(RegDeleteValueA(parent, "Absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(parent, "W"), ERROR_SUCCESS);
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "W", &type, &bytes), ERROR_FILE_NOT_FOUND);

  // A key with subkeys is not deleted by RegDeleteKeyA.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Vantrel"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(parent, "Absent"), ERROR_FILE_NOT_FOUND);
  // Child still holds the value "V" and has an open handle; neither prevents the deletion, only
  // subkeys would.
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, child.c_str()));
  // A handle to the deleted key says so.
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExA(open, "V", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
            ERROR_KEY_DELETED);
  RegCloseKey(open);
  RegCloseKey(parent);

  // Child was deleted above, so this builds it again and gives RegDeleteTreeA nested keys to
  // remove.
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, child.c_str(), "V", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Vantrel"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software"));
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Vantrel"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryCalls, UserAndMachineAreSeparate) {
  // Same path and name under both roots, both written before either is read. If the roots shared
  // one store, the first read would return "user".
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "Where", "machine"), ERROR_SUCCESS);
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "Where", "user"), ERROR_SUCCESS);
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(GetValue(HKEY_LOCAL_MACHINE, kKey, "Where", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("machine", 8));
  ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "Where", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("user", 5));
}
