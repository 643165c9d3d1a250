// The .reg text of a store: what is written, what is read back, and what is
// refused.
#include "platform/posix/registry_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/posix/registry.h"

using posix::FormatRegistryText;
using posix::ParseRegistryText;
using posix::RegistryKeyNode;

namespace {

const char kRoot[] = "HKEY_CURRENT_USER";

// The string's size is passed as the value's length, so embedded zeros survive and a terminator is
// stored only when the caller counts it: `std::string("x", 2)` stores the letter and its zero, two
// bytes.
void Set(RegistryKeyNode &key, const char *name, DWORD type, const std::string &bytes) {
  key.SetValue(name, type, reinterpret_cast<const BYTE *>(bytes.data()), bytes.size());
}

// Every key and value of `a` is in `b` with the same bytes, and the reverse.
void ExpectSameTree(const RegistryKeyNode &a, const RegistryKeyNode &b, const std::string &at) {
  // Equal counts have to be settled first: they keep the indexing of `b` in range and let one pass
  // over `a` cover both directions. Items are matched by position, so a different order fails too.
  ASSERT_EQ(a.Values().size(), b.Values().size()) << at;
  for (size_t i = 0; i < a.Values().size(); ++i) {
    EXPECT_EQ(a.Values()[i].name, b.Values()[i].name) << at;
    EXPECT_EQ(a.Values()[i].type, b.Values()[i].type) << at << " " << a.Values()[i].name;
    EXPECT_EQ(a.Values()[i].data, b.Values()[i].data) << at << " " << a.Values()[i].name;
  }
  ASSERT_EQ(a.SubkeyCount(), b.SubkeyCount()) << at;
  for (size_t i = 0; i < a.SubkeyCount(); ++i) {
    EXPECT_EQ(a.Subkey(i).Name(), b.Subkey(i).Name()) << at;
    // A fatal failure in the nested call returns from that call alone, so the remaining siblings
    // are still compared. The growing path in `at` tells which key a message belongs to.
    ExpectSameTree(a.Subkey(i), b.Subkey(i), at + "\\" + a.Subkey(i).Name());
  }
}

// The section of a key `levels` deep, each level named "K".
std::string DeepSection(size_t levels) {
  std::string section = std::string("[") + kRoot;
  // The root does not count as a level: DeepSection(2) gives "[HKEY_CURRENT_USER\K\K]" and a line
  // break.
  for (size_t i = 0; i < levels; ++i) section += "\\K";
  return section + "]\n";
}

}  // namespace

TEST(RegistryText, WritesTheExportFormat) {
  RegistryKeyNode root;
  RegistryKeyNode *file = root.AddSubkey("Software", nullptr)
                              ->AddSubkey("Vantrel", nullptr)
                              ->AddSubkey("Common", nullptr)
                              ->AddSubkey("File", nullptr);
  // Ten digits plus the literal's own zero make 11 bytes. That final zero is what lets the value
  // be written as quoted text.
  Set(*file, "FileBoundary", REG_SZ, std::string("4261412863", 11));
  // The explicit length keeps the zeros, at which a plain C string would stop. The bytes are
  // little-endian, so 01 00 00 00 is written as dword:00000001.
  Set(*file, "ExtendedAccess", REG_DWORD, std::string("\x01\0\0\0", 4));
  // The empty name is written as "@", without quotes.
  Set(*file, "", REG_SZ, std::string("C:\\path \"quoted\"", 17));
  // Two letters and no terminator: quoted text would read back as three bytes, so the expected
  // form is hex with the type number, 1 for REG_SZ.
  Set(*file, "Unterminated", REG_SZ, std::string("ab", 2));
  // A dword needs four bytes. With two, the value falls back to hex(4), which keeps both its type
  // and its real length.
  Set(*file, "Short", REG_DWORD, std::string("\x01\x02", 2));
  Set(*file, "Blob", REG_BINARY, std::string("\x00\xff\x10", 3));
  // Added after "Vantrel" but expected before it, while the values above keep the order in which
  // they were set. A key with no values still gets its section.
  root.FindSubkey("Software")->AddSubkey("Empty", nullptr);
  EXPECT_EQ(FormatRegistryText(root, kRoot),
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_CURRENT_USER\\Software]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Empty]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vantrel]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vantrel\\Common]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vantrel\\Common\\File]\n"
            "\"FileBoundary\"=\"4261412863\"\n"
            "\"ExtendedAccess\"=dword:00000001\n"
            "@=\"C:\\\\path \\\"quoted\\\"\"\n"
            "\"Unterminated\"=hex(1):61,62\n"
            "\"Short\"=hex(4):01,02\n"
            "\"Blob\"=hex:00,ff,10\n");
}

TEST(RegistryText, EveryValueReadsBackByteForByte) {
  RegistryKeyNode root;
  // A value directly on the root makes the root need a section of its own, unlike in the test
  // above.
  Set(root, "At the root", REG_SZ, std::string("x", 2));
  // A reader that ended the section at the first "]" would cut this name short.
  RegistryKeyNode *key = root.AddSubkey("Key with ] and [", nullptr);
  std::string all;
  // At two digits and a comma per byte, 256 bytes take over 750 characters, which forces continued
  // hex lines.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  Set(*key, "All bytes", REG_BINARY, all);
  // Written raw between quotes, this line break would split the value over two lines of the file.
  Set(*key, "Line break", REG_SZ, std::string("a\nb", 4));
  Set(*key, "Inner zero", REG_SZ, std::string("a\0b", 4));
  // One byte, the terminator, against no bytes at all in the next value. Both are empty as text,
  // yet they must stay distinct after reading back.
  Set(*key, "Empty text", REG_SZ, std::string("", 1));
  Set(*key, "No data", REG_SZ, std::string());
  Set(*key, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  Set(*key, "Type 0x1234", 0x1234, std::string("z"));
  // Here the name needs escaping as well as the data.
  Set(*key, "\\\"", REG_SZ, std::string("\\\"", 3));
  Set(*key, "UTF-8 \xc3\xa9", REG_SZ, std::string("caf\xc3\xa9", 6));
  key->AddSubkey("Sub", nullptr)->AddSubkey("Deeper", nullptr);

  std::string text = FormatRegistryText(root, kRoot);
  // The registry editor's line length: hex data is continued.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
  RegistryKeyNode back;
  int errorLine = -1;
  ASSERT_TRUE(ParseRegistryText(text, kRoot, back, &errorLine)) << errorLine << "\n" << text;
  ExpectSameTree(root, back, kRoot);
  // Formatting the tree that was read must give the same text again, so a save after a load
  // changes nothing.
  EXPECT_EQ(FormatRegistryText(back, kRoot), text);
}

TEST(RegistryText, ReadsWhatAPersonWrites) {
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; my settings\r\n"
      "[hkey_current_user\\Software\\Vantrel\\Common\\File]\r\n"
      "\"FileBoundary\" = \"2000000000\"\r\n"
      "\"ExtendedAccess\"=dword:0\r\n"
      "\"Blob\"=hex:01, 02,\\\r\n"
      "  03\r\n"
      "\"Empty\"=hex:\r\n";
  RegistryKeyNode root;
  int errorLine = -1;
  ASSERT_TRUE(ParseRegistryText(text, kRoot, root, &errorLine)) << errorLine;
  // The lookup spells the path in a different case from the section line, so finding it shows that
  // key names match without regard to case. The value lookup below does the same.
  const RegistryKeyNode *file = root.Find({"SOFTWARE", "vantrel", "Common", "File"});
  ASSERT_NE(file, nullptr);
  const posix::RegistryValue *boundary = file->FindValue("fileboundary");
  ASSERT_NE(boundary, nullptr);
  EXPECT_EQ(boundary->type, REG_SZ);
  // Reading quoted text adds the terminator: 10 digits become 11 bytes.
  EXPECT_EQ(std::string(boundary->data.begin(), boundary->data.end()),
            std::string("2000000000", 11));
  // A single digit is enough for a dword and still fills four bytes.
  EXPECT_EQ(file->FindValue("ExtendedAccess")->data, (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(file->FindValue("Blob")->data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_TRUE(file->FindValue("Empty")->data.empty());

  // Blank text needs no header and gives an empty tree, whereas a lone comment is refused in the
  // next test.
  for (const char *empty : {"", "\n\n", "  \r\n"}) {
    RegistryKeyNode none;
    EXPECT_TRUE(ParseRegistryText(empty, kRoot, none, &errorLine));
    EXPECT_EQ(none.SubkeyCount(), 0u);
  }
}

TEST(RegistryText, RefusesWhatItCannotUnderstand) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  struct Case {
    const char *what;
    std::string text;
    int line;
  } cases[] = {
      {"no header", "[HKEY_CURRENT_USER\\A]\n", 1},
      {"old header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", 1},
      {"only a comment", "; nothing\n", 1},
      {"another root", header + "[HKEY_LOCAL_MACHINE\\A]\n", 3},
      {"root as a prefix", header + "[HKEY_CURRENT_USERS\\A]\n", 3},
      {"value before a section", header + "\"A\"=dword:1\n", 3},
      {"deleting section", header + "[-HKEY_CURRENT_USER\\A]\n", 3},
      {"deleting value", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=-\n", 4},
      {"empty key name", header + "[HKEY_CURRENT_USER\\A\\\\B]\n", 3},
      {"unclosed section", header + "[HKEY_CURRENT_USER\\A\n", 3},
      {"unclosed text", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=\"abc\n", 4},
      {"junk after text", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=\"abc\" x\n", 4},
      {"unknown escape", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=\"a\\nb\"\n", 4},
      {"long dword", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=dword:123456789\n", 4},
      {"bad dword", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=dword:12g\n", 4},
      {"odd hex", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=hex:1,02\n", 4},
      {"bad hex type", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=hex(x):01\n", 4},
      {"no equals", header + "[HKEY_CURRENT_USER\\A]\n\"V\" dword:1\n", 4},
      {"stray line", header + "[HKEY_CURRENT_USER\\A]\nhello\n", 4},
      {"truncated", header + "[HKEY_CURRENT_USER\\A]\n\"V\"=hex:01,\\\n", 4},
      {"a key one level too deep", header + DeepSection(posix::kRegistryMaxKeyDepth + 1), 3},
      {"a key 50,000 levels deep", header + DeepSection(50000), 3},
  };
  for (const Case &c : cases) {
    RegistryKeyNode root;
    // No case expects 0, so the parser has to set the line itself for the check below to pass.
    int errorLine = 0;
    EXPECT_FALSE(ParseRegistryText(c.text, kRoot, root, &errorLine)) << c.what;
    EXPECT_EQ(errorLine, c.line) << c.what;
  }
}

TEST(RegistryText, AKeyAtTheDeepestLevelReadsBack) {
  // Together with the refused case one level deeper, this pins the limit from both sides.
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n" + DeepSection(posix::kRegistryMaxKeyDepth);
  RegistryKeyNode root;
  int errorLine = 0;
  ASSERT_TRUE(ParseRegistryText(text, kRoot, root, &errorLine)) << errorLine;
  std::vector<std::string> path(posix::kRegistryMaxKeyDepth, "K");
  ASSERT_NE(root.Find(path), nullptr);
  // The input had one section, but the output has one for each level, so the second parse reads a
  // different text that must give the same tree.
  const std::string formatted = FormatRegistryText(root, kRoot);
  RegistryKeyNode back;
  ASSERT_TRUE(ParseRegistryText(formatted, kRoot, back, &errorLine)) << errorLine;
  EXPECT_EQ(FormatRegistryText(back, kRoot), formatted);
  // Every level below the root has its section, the deepest last.
  EXPECT_EQ(formatted.substr(formatted.size() - DeepSection(posix::kRegistryMaxKeyDepth).size()),
            DeepSection(posix::kRegistryMaxKeyDepth));
}

// Trees made through the calls have no depth limit: freeing one, whole or
// in part, never recurses (a recursion this deep overflows the stack).
TEST(RegistryTree, AVeryDeepTreeIsFreedWithoutRecursion) {
  constexpr size_t kLevels = 1000000;
  for (int how = 0; how < 3; ++how) {
    auto root = std::make_unique<RegistryKeyNode>();
    RegistryKeyNode *node = root->AddSubkey("K", nullptr);
    // The first level was made above, so counting from 1 gives exactly kLevels keys.
    for (size_t i = 1; i < kLevels; ++i) node = node->AddSubkey("K", nullptr);
    node->SetValue("V", REG_DWORD, reinterpret_cast<const BYTE *>("\1\0\0\0"), 4);
    // Here the root's destructor has the whole chain to free. In the other two cases the chain
    // goes while the root lives on, and the root is already empty when it is destroyed at the end
    // of the pass.
    if (how == 0) root.reset();
    if (how == 1) {
      root->ClearSubkeys();
      EXPECT_EQ(root->SubkeyCount(), 0u);
    }
    if (how == 2) {
      // Deleting by name takes the key with everything below it; having subkeys is no reason to
      // refuse.
      EXPECT_TRUE(root->DeleteSubkey("K"));
      EXPECT_EQ(root->SubkeyCount(), 0u);
    }
  }
}
