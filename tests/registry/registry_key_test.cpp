// The registry key: where it lives by system version, the machine-wide
// fallback, the first-time copy, and how values read and write.
#include "util/registry_key.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/registry/registry_sandbox.h"
#include "util/system_queries.h"

namespace {

const char kKey[] = "Software\\Vantrel\\KeyTest";
// With write access an object may create the user's key and fill it from the machine's; the tests
// below show that KEY_READ alone creates nothing.
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;

class RegistryKey : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.Ready()); }
  RegistrySandbox sandbox;
};

std::string Sub(const char *name) { return std::string(kKey) + "\\" + name; }

}  // namespace

// Needs no sandbox: the root is worked out from the code alone and no key is opened.
TEST(RegistryKeyRoot, ChosenByVersionCode) {
  // The 95 family (95, 98, Me) lives in the machine root, while NT 4 and the later systems listed
  // use the user's. A null root means no key can be opened. The bare 7 and 11 must give null too,
  // not the root of a neighbouring code.
  struct Case {
    int32_t code;
    HKEY root;
  } cases[] = {
      {kOsUnknown, nullptr},           {kOsWin32s, nullptr},
      {kOsWindows95, HKEY_LOCAL_MACHINE}, {kOsWindows98, HKEY_LOCAL_MACHINE},
      {kOsWindowsNT3, nullptr},        {kOsWindowsNT4, HKEY_CURRENT_USER},
      {kOsWindows2000, HKEY_CURRENT_USER}, {kOsWindowsMe, HKEY_LOCAL_MACHINE},
      {kOsWindowsXP, HKEY_CURRENT_USER}, {kOsWindows52Workstation, HKEY_CURRENT_USER},
      {kOsWindowsServer2003, HKEY_CURRENT_USER}, {kOsWindowsVista, HKEY_CURRENT_USER},
      {kOsWindowsVistaWow64, HKEY_CURRENT_USER}, {kOsWindows7, HKEY_CURRENT_USER},
      {kOsWindows7Wow64, HKEY_CURRENT_USER}, {kOsLater, HKEY_CURRENT_USER},
      {kOsLaterWow64, HKEY_CURRENT_USER}, {7, nullptr}, {11, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CUtilRegistryKey::RootForVersion(c.code), c.root) << c.code;
  }
}

TEST_F(RegistryKey, FirstUseCopiesTheMachineKey) {
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", "123456789"), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_LOCAL_MACHINE, Sub("Sub").c_str(), "Flag", 7), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_LOCAL_MACHINE, (Sub("Sub") + "\\Deeper").c_str(), "Deep", 9),
            ERROR_SUCCESS);
  {
    // The user's key does not exist yet, so constructing a writable object makes it and copies the
    // machine's tree into it.
    CUtilRegistryKey key(kKey, kReadWrite, kOsLater);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.HasKey());
    int64_t boundary = 0;
    // This read alone would not prove the copy, since a value missing from the user's key can also
    // be answered from the machine's. The direct reads after the block settle it.
    EXPECT_EQ(key.ReadInt64("FileBoundary", boundary, -1), S_OK);
    EXPECT_EQ(boundary, 123456789);
  }
  // The copy is the user's own now, subkeys included.
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(bytes, std::string("123456789", 10));
  ASSERT_EQ(GetValue(HKEY_CURRENT_USER, Sub("Sub").c_str(), "Flag", &type, &bytes), ERROR_SUCCESS);
  // The number 7 as a dword, low byte first.
  EXPECT_EQ(bytes, std::string("\x07\0\0\0", 4));
  ASSERT_EQ(GetValue(HKEY_CURRENT_USER, (Sub("Sub") + "\\Deeper").c_str(), "Deep", &type, &bytes),
            ERROR_SUCCESS);

  // Later changes of the machine-wide key no longer reach the user's.
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", "55555555"), ERROR_SUCCESS);
  // The user's key exists now, so this object must neither copy again nor prefer the machine's
  // 55555555.
  CUtilRegistryKey again(kKey, kReadWrite, kOsLater);
  int64_t boundary = 0;
  EXPECT_EQ(again.ReadInt64("FileBoundary", boundary, -1), S_OK);
  EXPECT_EQ(boundary, 123456789);
}

TEST_F(RegistryKey, ReadOnlyObjectReadsTheMachineKeyAndCreatesNothing) {
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", "2000000000"), ERROR_SUCCESS);
  CUtilRegistryKey key(kKey, KEY_READ, kOsLater);
  EXPECT_FALSE(key.IsWritable());
  // The object counts as open on the strength of the fallback alone, while HasKey stays false
  // because the user's key is missing.
  EXPECT_TRUE(key.IsOpen());
  EXPECT_FALSE(key.HasKey());
  EXPECT_TRUE(key.HasFallback());
  int64_t boundary = 0;
  EXPECT_EQ(key.ReadInt64("FileBoundary", boundary, -1), S_OK);
  EXPECT_EQ(boundary, 2000000000);
  // The fallback is for reading only: the write must fail rather than land in the machine's key,
  // whose bytes are checked at the end.
  EXPECT_EQ(key.WriteInt64("FileBoundary", 5), E_FAIL);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(GetValue(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("2000000000", 11));
}

TEST_F(RegistryKey, UserValuesComeFirstAndMissingOnesFromTheMachine) {
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "5000000000"), ERROR_SUCCESS);
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", "7000000000"), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_LOCAL_MACHINE, kKey, "ExtendedAccess", 0), ERROR_SUCCESS);
  CUtilRegistryKey key(kKey, kReadWrite, kOsLater);
  int64_t boundary = 0;
  EXPECT_EQ(key.ReadInt64("FileBoundary", boundary, -1), S_OK);
  // Larger than 32 bits can hold; cut to 32 bits it would read as 705032704.
  EXPECT_EQ(boundary, 5000000000);
  // The variable and the default are both 1 while the machine holds 0, so a 0 can only be the
  // stored value.
  DWORD flag = 1;
  EXPECT_EQ(key.ReadDword("ExtendedAccess", flag, 1), S_OK);
  EXPECT_EQ(flag, 0u);
  // Missing under both roots: the call fails but still sets the variable to the default.
  EXPECT_EQ(key.ReadDword("Absent", flag, 42), E_FAIL);
  EXPECT_EQ(flag, 42u);
}

TEST_F(RegistryKey, TextsReadTheirLeadingNumber) {
  // Byte counts decide whether the terminating zero is stored: 11 for the ten digits with it, 10
  // without, and both must read alike. Text without digits succeeds with 0, not with the default
  // of -1; only the text too long to read gives the default. 4261412863 would turn negative in a
  // signed 32-bit number.
  struct Case {
    const char *name;
    std::string bytes;
    HRESULT result;
    int64_t value;
  } cases[] = {
      {"Plain", std::string("4261412863", 11), S_OK, 4261412863},
      {"Without zero", std::string("4261412863", 10), S_OK, 4261412863},
      {"Junk after digits", std::string("12345678xyz", 12), S_OK, 12345678},
      {"Blanks and sign", std::string("  -42", 6), S_OK, -42},
      {"No digits", std::string("abc", 4), S_OK, 0},
      {"Too long", std::string(300, '7') + std::string(1, '\0'), E_FAIL, -1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kKey, c.name, REG_SZ, c.bytes.data(),
                       static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
  }
  CUtilRegistryKey key(kKey, kReadWrite, kOsLater);
  for (const Case &c : cases) {
    // 99 is none of the expected values, so an output left untouched is noticed.
    int64_t value = 99;
    EXPECT_EQ(key.ReadInt64(c.name, value, -1), c.result) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST_F(RegistryKey, WrongTypeOrSizeReadsAsMissing) {
  DWORD dword = 4261412863u;
  ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kKey, "FileBoundary", REG_DWORD, &dword, 4), ERROR_SUCCESS);
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "Text flag", "1"), ERROR_SUCCESS);
  // These three each miss a proper dword in one way or two: right type with 2 bytes, wrong type
  // with 8 bytes, wrong type with the right 4 bytes.
  ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kKey, "Two bytes", REG_DWORD, "\x01\x00", 2), ERROR_SUCCESS);
  ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kKey, "Eight bytes", REG_QWORD, "\x01\0\0\0\0\0\0\0", 8),
            ERROR_SUCCESS);
  ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kKey, "Binary", REG_BINARY, "\x01\0\0\0", 4), ERROR_SUCCESS);
  CUtilRegistryKey key(kKey, kReadWrite, kOsLater);
  int64_t boundary = 0;
  // The default equals the stored number on purpose of neither being told apart by value, so here
  // E_FAIL is what shows that the dword was not accepted as text.
  EXPECT_EQ(key.ReadInt64("FileBoundary", boundary, 4261412863), E_FAIL);
  EXPECT_EQ(boundary, 4261412863);
  for (const char *name : {"Text flag", "Two bytes", "Eight bytes", "Binary"}) {
    DWORD flag = 0;
    EXPECT_EQ(key.ReadDword(name, flag, 1), E_FAIL) << name;
    EXPECT_EQ(flag, 1u) << name;
  }
  int32_t signedValue = 0;
  // Written after the object was opened, and still seen by it. Read into a signed variable,
  // 0xFFFFFFFE is -2.
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "Signed", 0xFFFFFFFEu), ERROR_SUCCESS);
  EXPECT_EQ(key.ReadDword("Signed", signedValue, 0), S_OK);
  EXPECT_EQ(signedValue, -2);
}

TEST_F(RegistryKey, WriteInt64StoresDecimalTextWithItsZero) {
  CUtilRegistryKey key(kKey, kReadWrite, kOsLater);
  // Neither root has the key, so there is nothing to copy and the object starts with a new, empty
  // key of the user's.
  ASSERT_TRUE(key.HasKey());
  EXPECT_EQ(key.WriteInt64("FileBoundary", 4261412863), S_OK);
  EXPECT_EQ(key.WriteInt64("Negative", -5), S_OK);
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Ten digits and the zero make 11 bytes; "-5" below takes 3 in the same way.
  EXPECT_EQ(bytes, std::string("4261412863", 11));
  ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "Negative", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("-5", 3));
  int64_t value = 0;
  EXPECT_EQ(key.ReadInt64("FileBoundary", value, -1), S_OK);
  EXPECT_EQ(value, 4261412863);
}

TEST_F(RegistryKey, CopyTreeStopsAtDataThatDoesNotFit) {
  std::string big(300, 'x');
  // In creation order and in name order alike, "B big" comes between.
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "A before", "kept"), ERROR_SUCCESS);
  ASSERT_EQ(PutValue(HKEY_LOCAL_MACHINE, kKey, "B big", REG_BINARY, big.data(), 300),
            ERROR_SUCCESS);
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "C after", "lost"), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_LOCAL_MACHINE, Sub("Sub").c_str(), "Flag", 1), ERROR_SUCCESS);

  // Directly: the answer is E_FAIL and what came before the big value is
  // there.
  HKEY source = nullptr;
  HKEY destination = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &source), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vantrel\\CopyTarget", 0, nullptr, 0,
                            kReadWrite, nullptr, &destination, nullptr),
            ERROR_SUCCESS);
  // CopyTree works on the two handles it is given, destination first; this object's own path plays
  // no part in the copy.
  CUtilRegistryKey unrelated("Software\\Vantrel\\Unrelated", kReadWrite, kOsLater);
  EXPECT_EQ(unrelated.CopyTree(destination, source), E_FAIL);
  // The handles stay the caller's to close, also after a failed copy.
  RegCloseKey(source);
  RegCloseKey(destination);
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, "Software\\Vantrel\\CopyTarget", "A before", &type, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, "Software\\Vantrel\\CopyTarget", "C after", &type, &bytes),
            ERROR_FILE_NOT_FOUND);
  // The subkey is missing as well: values are copied before subkeys, so a failure among the values
  // leaves the subkeys out.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel\\CopyTarget\\Sub"));

  // Through the first use: the user's key is made and open all the same.
  CUtilRegistryKey key(kKey, kReadWrite, kOsLater);
  EXPECT_TRUE(key.HasKey());
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "A before", &type, &bytes), ERROR_SUCCESS);
  // Asked directly of the user's key, because the object itself could still answer from the
  // machine's.
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kKey, "C after", &type, &bytes), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKey, Windows95FamilyUsesTheMachineKeyAlone) {
  {
    CUtilRegistryKey key(kKey, kReadWrite, kOsWindows98);
    EXPECT_EQ(key.Root(), HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(key.HasKey());
    // The main key is already the machine's, so there is no second one to fall back on.
    EXPECT_FALSE(key.HasFallback());
    EXPECT_EQ(key.WriteInt64("FileBoundary", 777), S_OK);
  }
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", &type, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, std::string("777", 4));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
}

TEST_F(RegistryKey, NothingOpensOnUnknownSystemsOrForOverlongPaths) {
  // The value exists under both roots, so for the three unsupported systems a failed read means
  // that nothing was opened, not that the value was missing.
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "123"), ERROR_SUCCESS);
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", "123"), ERROR_SUCCESS);
  // The 24 characters of kKey, a backslash and 260 more make 285.
  std::string overlong = std::string(kKey) + "\\" + std::string(260, 'k');
  struct Case {
    const char *what;
    std::string path;
    int32_t code;
  } cases[] = {
      {"unknown", kKey, kOsUnknown},
      {"Win32s", kKey, kOsWin32s},
      {"NT 3", kKey, kOsWindowsNT3},
      {"overlong path", overlong, kOsLater},
  };
  for (const Case &c : cases) {
    CUtilRegistryKey key(c.path.c_str(), kReadWrite, c.code);
    EXPECT_FALSE(key.IsOpen()) << c.what;
    int64_t value = 0;
    EXPECT_EQ(key.ReadInt64("FileBoundary", value, -1), E_FAIL) << c.what;
    // Even with no key open, a failed read delivers the default.
    EXPECT_EQ(value, -1) << c.what;
    EXPECT_EQ(key.WriteInt64("FileBoundary", 5), E_FAIL) << c.what;
  }
  // The first 259 characters would be a usable path of their own. This makes sure the long path
  // was refused and not cut short into a different key.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, overlong.substr(0, 259).c_str()));
}
