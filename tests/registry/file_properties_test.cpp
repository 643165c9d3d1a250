// The settings part of the extended file: registry values, the parameter
// ids, and the save when the object goes away.
#include "extfile/file_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "extfile/extended_file.h"
#include "extfile/file_access_predicate_generic.h"
#include "tests/registry/registry_sandbox.h"
#include "tests/testing/temp_dir.h"

namespace {

const char kFileKey[] = "Software\\Vantrel\\Common\\File";
// 8589934592, above what a file on FAT32 can hold, so this boundary needs both large-file support
// and extended access.
constexpr int64_t k8GiB = 8LL << 30;

// A predicate whose file system takes large files (as NTFS) or not (as
// FAT32), whatever the disk under the test is.
class CFixedFileSystemPredicate : public CFileAccessPredicateGeneric {
 public:
  explicit CFixedFileSystemPredicate(bool large) : large(large) {}
  BOOL CheckLargeFileSupport(const CHeapString &, BOOL enable) override {
    // A large file system alone is not enough: the caller must also ask for the support with
    // enable.
    return enable && large ? TRUE : FALSE;
  }

 private:
  bool large;
};

class CSettingsFile : public CUtilExtendedFile {
 public:
  // Read when CreatePredicate runs, so a test sets it after construction and before the first open
  // or file system query.
  bool largeFiles = true;

 protected:
  CFileAccessPredicateBase *CreatePredicate() override {
    return new CFixedFileSystemPredicate(largeFiles);
  }
};

class FileProperties : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works without its sandbox.
  void SetUp() override { ASSERT_TRUE(sandbox.Ready()); }

  BOOL OpenSet(CUtilExtendedFile &file) {
    // CREATE_ALWAYS lets tests open the same name again and again, each time starting with an
    // empty file.
    return file.Open(CHeapString(dir.File("movie.mpg").c_str()), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, 0);
  }

  // Returns the stored bytes as they are, terminator included, so expected values go through Text.
  // The two markers in angle brackets cannot equal any such value.
  static std::string StoredBoundary(const char *key = kFileKey) {
    DWORD type = 0;
    std::string bytes;
    if (GetValue(HKEY_CURRENT_USER, key, "FileBoundary", &type, &bytes) != ERROR_SUCCESS) {
      return "<missing>";
    }
    return type == REG_SZ ? bytes : "<not text>";
  }

  static int64_t Boundary(CUtilExtendedFile &file) {
    int64_t value = 0;
    EXPECT_EQ(file.GetParameter(kParamBoundary, &value), S_OK);
    return value;
  }

  static DWORD Flag(CUtilExtendedFile &file) {
    // 99 is a value no test expects, so a call that wrote nothing would show.
    DWORD value = 99;
    EXPECT_EQ(file.GetParameter(kParamExtendedAccess, &value), S_OK);
    return value;
  }

  // Outlives the files declared in a test body, so the save made when such a file is destroyed
  // still lands in the sandbox.
  RegistrySandbox sandbox;
  TempDir dir;
};

// Counts the terminating zero as part of the string, as the registry stores it: "1000" becomes 5
// bytes.
std::string Text(const char *digits) { return std::string(digits, std::strlen(digits) + 1); }

}  // namespace

TEST_F(FileProperties, FreshRegistryGivesDefaultsAndWritesTheBoundaryBack) {
  CUtilExtendedFile file;
  // 0xFDFFFFFF is the 4261412863 expected as text below.
  EXPECT_EQ(file.Boundary(), 0xFDFFFFFF);
  EXPECT_EQ(file.ExtendedAccess(), 1u);
  EXPECT_STREQ(file.RegistryPath().Text(), kFileKey);
  EXPECT_EQ(StoredBoundary(), Text("4261412863"));
  DWORD type = 0;
  std::string bytes;
  // Only the boundary is written back; the default of the flag stays out of the registry.
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kFileKey, "ExtendedAccess", &type, &bytes),
            ERROR_FILE_NOT_FOUND);
  // Now the registry holds an acceptable boundary.
  EXPECT_TRUE(file.LoadSettings());
}

// A value below the minimum rises to 0xAFFFFF, which is 11534335: both 1000 and -5 end there. Zero
// is different and selects the default. "12345678xyz" is read up to its last digit, and as that
// number is acceptable the text stays as it was.
TEST_F(FileProperties, RegistryBoundaryIsClampedAndWrittenBack) {
  struct Case {
    const char *stored;
    int64_t boundary;
    std::string afterwards;
  } cases[] = {
      {"1000", 0xAFFFFF, Text("11534335")},
      {"0", 0xFDFFFFFF, Text("4261412863")},
      {"-5", 0xAFFFFF, Text("11534335")},
      // Nothing is open yet, so a large value stands until a set is opened.
      {"8589934592", k8GiB, Text("8589934592")},
      {"12345678xyz", 12345678, Text("12345678xyz")},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(PutText(HKEY_CURRENT_USER, kFileKey, "FileBoundary", c.stored), ERROR_SUCCESS);
    CUtilExtendedFile file;
    EXPECT_EQ(file.Boundary(), c.boundary) << c.stored;
    // Checked while the object lives, so it is loading that wrote the value back and not the save
    // at the end.
    EXPECT_EQ(StoredBoundary(), c.afterwards) << c.stored;
    // What is stored now is acceptable, and stays as it is.
    EXPECT_TRUE(file.LoadSettings()) << c.stored;
    EXPECT_EQ(StoredBoundary(), c.afterwards) << c.stored;
  }
}

TEST_F(FileProperties, BoundaryOfAnotherTypeIsReplacedByText) {
  // The number itself would be in range; it is refused for its type alone, and the default takes
  // its place.
  DWORD dword = 20000000;
  ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kFileKey, "FileBoundary", REG_DWORD, &dword, 4),
            ERROR_SUCCESS);
  CUtilExtendedFile file;
  EXPECT_EQ(file.Boundary(), 0xFDFFFFFF);
  EXPECT_EQ(StoredBoundary(), Text("4261412863"));
}

// Only a REG_DWORD of four zero bytes turns the flag off. Another type or size leaves the default
// of 1, and a nonzero number such as 7 is read as 1.
TEST_F(FileProperties, ExtendedAccessFromTheRegistry) {
  struct Case {
    const char *what;
    DWORD type;
    std::string bytes;
    DWORD flag;
  } cases[] = {
      {"zero", REG_DWORD, std::string("\0\0\0\0", 4), 0},
      {"seven", REG_DWORD, std::string("\x07\0\0\0", 4), 1},
      {"text zero", REG_SZ, std::string("0", 2), 1},
      {"two-byte zero", REG_DWORD, std::string("\0\0", 2), 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(PutValue(HKEY_CURRENT_USER, kFileKey, "ExtendedAccess", c.type, c.bytes.data(),
                       static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
    CUtilExtendedFile file;
    EXPECT_EQ(file.ExtendedAccess(), c.flag) << c.what;
  }
}

TEST_F(FileProperties, MachineWideSettingsServeAsDefaults) {
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kFileKey, "FileBoundary", "20000000"), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_LOCAL_MACHINE, kFileKey, "ExtendedAccess", 0), ERROR_SUCCESS);
  CUtilExtendedFile file;
  // The user's key is empty at this point, so both values can only come from the machine's key.
  EXPECT_EQ(file.Boundary(), 20000000);
  EXPECT_EQ(file.ExtendedAccess(), 0u);
  // The user got a copy of both.
  EXPECT_EQ(StoredBoundary(), Text("20000000"));
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kFileKey, "ExtendedAccess", &type, &bytes), ERROR_SUCCESS);
}

TEST_F(FileProperties, ParameterAnswers) {
  CUtilExtendedFile file;
  int64_t boundary = 5;
  // E_FAIL does not mean that nothing changed: 5 is too small, and the minimum is now in force
  // instead.
  EXPECT_EQ(file.SetParameter(kParamBoundary, &boundary), E_FAIL);
  EXPECT_EQ(Boundary(file), 0xAFFFFF);
  boundary = k8GiB;
  // Accepted without a check of the file system because no set is open yet.
  EXPECT_EQ(file.SetParameter(kParamBoundary, &boundary), S_OK);
  EXPECT_EQ(Boundary(file), k8GiB);

  DWORD flag = 7;
  EXPECT_EQ(file.SetParameter(kParamExtendedAccess, &flag), S_OK);
  // Unlike a value from the registry, which becomes 0 or 1, a flag set here is kept as given.
  EXPECT_EQ(Flag(file), 7u);

  char path[] = "/";
  // The query can only be read; trying to set it leaves the flag alone.
  EXPECT_EQ(file.SetParameter(kParamFileSystemQuery, path), E_UNEXPECTED);
  EXPECT_EQ(Flag(file), 7u);

  DWORD untouched = 0xABCDEF01;
  // Unknown ids answer S_OK and do nothing, so a caller cannot tell from the result whether an id
  // is known.
  EXPECT_EQ(file.SetParameter(0x503, &untouched), S_OK);
  EXPECT_EQ(file.SetParameter(0x12345, &untouched), S_OK);
  EXPECT_EQ(file.GetParameter(0x12345, &untouched), S_OK);
  EXPECT_EQ(untouched, 0xABCDEF01u);
  EXPECT_EQ(Boundary(file), k8GiB);

  for (DWORD id : {0x500u, 0x501u, 0x502u, 0xF03u, 0x7FFFFF00u, 0x12345u}) {
    // A null pointer is refused even for the unknown id 0x12345, which otherwise answers S_OK.
    EXPECT_EQ(file.SetParameter(id, nullptr), E_POINTER) << id;
    EXPECT_EQ(file.GetParameter(id, nullptr), E_POINTER) << id;
  }
}

// Each case passes flag 1 and a boundary of 8 GiB. For kind 84 the flag becomes 0 first, and with
// extended access off the boundary then falls to 0xFDFFFFFF. For kind 1 the flag stays 1, so the 8
// GiB stand.
TEST_F(FileProperties, SettingsRecordAppliesTheFlagBeforeTheBoundary) {
  struct Case {
    uint32_t kind;
    DWORD flagAfter;
    int64_t boundaryAfter;
  } cases[] = {
      {84, 0, 0xFDFFFFFF}, {55, 0, 0xFDFFFFFF}, {56, 0, 0xFDFFFFFF}, {85, 0, 0xFDFFFFFF},
      {1, 1, k8GiB},
  };
  for (const Case &c : cases) {
    CSettingsFile file;
    ASSERT_TRUE(OpenSet(file));
    ASSERT_EQ(file.ExtendedAccess(), 1u);
    // An unaligned record, as a host may pass it.
    alignas(8) BYTE block[sizeof(FileSettingsRecord) + 1] = {};
    // The block is aligned to 8, so one byte further is certainly unaligned. That is why the
    // fields are copied with memcpy: the kind at offset 0, the boundary at 408, the flag at 416.
    BYTE *record = block + 1;
    uint32_t flag = 1;
    int64_t boundary = k8GiB;
    std::memcpy(record, &c.kind, 4);
    std::memcpy(record + 408, &boundary, 8);
    std::memcpy(record + 416, &flag, 4);
    // The call answers E_FAIL even for kind 1, where both values are taken, so the result says
    // nothing about what was applied.
    EXPECT_EQ(file.SetParameter(kParamSettingsRecord, record), E_FAIL) << c.kind;
    // The record also carries an answer: the flag in force is written back into it.
    std::memcpy(&flag, record + 416, 4);
    EXPECT_EQ(flag, c.flagAfter) << c.kind;
    EXPECT_EQ(file.ExtendedAccess(), c.flagAfter) << c.kind;
    EXPECT_EQ(file.Boundary(), c.boundaryAfter) << c.kind;

    // Reading fills the same two fields and leaves the kind alone.
    BYTE out[sizeof(FileSettingsRecord)];
    // The fill pattern shows which bytes the call wrote; the first byte of the kind must still
    // hold it.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(file.GetParameter(kParamSettingsRecord, out), S_OK);
    std::memcpy(&flag, out + 416, 4);
    std::memcpy(&boundary, out + 408, 8);
    EXPECT_EQ(flag, c.flagAfter);
    EXPECT_EQ(boundary, c.boundaryAfter);
    EXPECT_EQ(out[0], 0xEE);
    file.Close();
  }
}

// Setting 8 GiB succeeds in both cases, and the open then decides: without large-file support the
// boundary drops to 0xFDFFFFFF. The large case has to come last, because it leaves 8589934592 in
// the registry, where a further round would fail the check for 4261412863.
TEST_F(FileProperties, LargeBoundaryMeetsTheFileSystemWhenASetOpens) {
  struct Case {
    bool largeFiles;
    int64_t boundary;
    std::string saved;
  } cases[] = {
      {false, 0xFDFFFFFF, Text("4261412863")},  // as FAT32
      {true, k8GiB, Text("8589934592")},        // as NTFS, extended access on
  };
  for (const Case &c : cases) {
    {
      CSettingsFile file;
      file.largeFiles = c.largeFiles;
      int64_t boundary = k8GiB;
      EXPECT_EQ(file.SetParameter(kParamBoundary, &boundary), S_OK);
      ASSERT_TRUE(OpenSet(file));
      EXPECT_EQ(file.Boundary(), c.boundary);
      EXPECT_EQ(StoredBoundary(), Text("4261412863"));  // not saved yet
    }
    // The boundary in force when the object went away is saved.
    EXPECT_EQ(StoredBoundary(), c.saved);
  }
}

TEST_F(FileProperties, FileSystemQueryTurnsTheFlagOnWhateverTheRegistrySays) {
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kFileKey, "ExtendedAccess", 0), ERROR_SUCCESS);
  std::string path = dir.File("movie.mpg");
  CSettingsFile file;
  ASSERT_EQ(file.ExtendedAccess(), 0u);
  // Here GetParameter takes the path as input, and the answer shows in the result and in the flag.
  EXPECT_EQ(file.GetParameter(kParamFileSystemQuery, path.data()), S_OK);
  EXPECT_EQ(file.ExtendedAccess(), 1u);

  CSettingsFile small;
  small.largeFiles = false;
  DWORD on = 1;
  // Turned on first, so that the 0 at the end must come from the query and not from the registry.
  ASSERT_EQ(small.SetParameter(kParamExtendedAccess, &on), S_OK);
  EXPECT_EQ(small.GetParameter(kParamFileSystemQuery, path.data()), E_FAIL);
  EXPECT_EQ(small.ExtendedAccess(), 0u);
}

TEST_F(FileProperties, RegistryBasePathRoundTrip) {
  CUtilExtendedFile file;
  char base[MAX_PATH] = "Software\\Vantrel\\Common";
  EXPECT_EQ(file.SetParameter(kParamRegistryBase, base), S_OK);
  // The object adds "\\File" to the base it is given, and takes it off again when the base is
  // read.
  EXPECT_STREQ(file.RegistryPath().Text(), kFileKey);
  char out[MAX_PATH];
  // Filled with a letter so that the comparison fails unless the call writes the terminator.
  std::memset(out, 'z', sizeof out);
  EXPECT_EQ(file.GetParameter(kParamRegistryBase, out), S_OK);
  EXPECT_STREQ(out, "Software\\Vantrel\\Common");

  // A base that holds "File" itself reads back whole, and the settings are
  // loaded from the new key at once.
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, "Software\\FileMaker\\Profile\\File", "FileBoundary",
                    "30000000"),
            ERROR_SUCCESS);
  char other[] = "Software\\FileMaker\\Profile";
  EXPECT_EQ(file.SetParameter(kParamRegistryBase, other), S_OK);
  EXPECT_STREQ(file.RegistryPath().Text(), "Software\\FileMaker\\Profile\\File");
  EXPECT_EQ(file.Boundary(), 30000000);
  EXPECT_EQ(file.GetParameter(kParamRegistryBase, out), S_OK);
  // Only the last "\\File" is removed; cutting at the first "File" would leave "Software\\".
  EXPECT_STREQ(out, "Software\\FileMaker\\Profile");

  // A base too long for a registry key path is refused; nothing changes.
  std::string tooLong(kMaxRegistryBaseLength + 1, 'k');
  EXPECT_EQ(file.SetParameter(kParamRegistryBase, tooLong.data()), E_INVALIDARG);
  EXPECT_STREQ(file.RegistryPath().Text(), "Software\\FileMaker\\Profile\\File");
  // The longest accepted base must come back whole, so the limit has to leave room for a
  // terminator in a buffer of MAX_PATH.
  std::string longest(kMaxRegistryBaseLength, 'k');
  EXPECT_EQ(file.SetParameter(kParamRegistryBase, longest.data()), S_OK);
  EXPECT_EQ(file.GetParameter(kParamRegistryBase, out), S_OK);
  EXPECT_EQ(std::string(out), longest);
}

TEST_F(FileProperties, SavedOnlyAfterAChange) {
  {
    // Never changed by the test, so its destructor saves nothing and the foreign 40000000
    // survives.
    CUtilExtendedFile file;
    // Someone else changes the value while the object lives.
    ASSERT_EQ(PutText(HKEY_CURRENT_USER, kFileKey, "FileBoundary", "40000000"), ERROR_SUCCESS);
  }
  EXPECT_EQ(StoredBoundary(), Text("40000000"));
  {
    CUtilExtendedFile file;
    ASSERT_EQ(file.Boundary(), 40000000);
    DWORD flag = 0;
    // A change of the flag alone is enough to cause a save. The object still holds 40000000, so
    // when it goes away it overwrites the 50000000 stored in the meantime.
    ASSERT_EQ(file.SetParameter(kParamExtendedAccess, &flag), S_OK);
    ASSERT_EQ(PutText(HKEY_CURRENT_USER, kFileKey, "FileBoundary", "50000000"), ERROR_SUCCESS);
  }
  // The flag is never written; the boundary in force is.
  EXPECT_EQ(StoredBoundary(), Text("40000000"));
  DWORD type = 0;
  std::string bytes;
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, kFileKey, "ExtendedAccess", &type, &bytes),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(FileProperties, SaveSettingsReportsAKeyThatCannotBeWritten) {
  CUtilExtendedFile file;
  EXPECT_TRUE(file.SaveSettings());
  // A base that is no key path (a leading separator): nothing opens, the
  // defaults stand and the save fails.
  char bad[] = "\\Leading separator";
  // Setting the base reports success although the key cannot be opened; only SaveSettings tells
  // the caller about it.
  EXPECT_EQ(file.SetParameter(kParamRegistryBase, bad), S_OK);
  EXPECT_EQ(file.Boundary(), 0xFDFFFFFF);
  EXPECT_EQ(file.ExtendedAccess(), 1u);
  EXPECT_FALSE(file.SaveSettings());
}
