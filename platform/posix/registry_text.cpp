#include "platform/posix/registry_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/registry.h"
#include "platform/posix/registry_encoding.h"
#include "platform/posix/registry_index.h"

namespace posix {

namespace {

// Written as the first line and compared whole when parsing, so a change here makes existing files
// unreadable.
const char kHeader[] = "Windows Registry Editor Version 5.00";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs but no line-end characters; text of blanks alone becomes empty.
std::string Trim(const std::string &text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at text[*pos] (the opening quote), leaving *pos after
// the closing quote.
bool ParseQuoted(const std::string &text, size_t *pos, std::string *out) {
  if (*pos >= text.size() || text[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    // The character after a backslash is consumed here, so an escaped quote does not end the text.
    // Escapes other than those for backslash and quote are refused.
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      char next = text[++i];
      if (next != '\\' && next != '"') return false;
      out->push_back(next);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// Up to eight hexadecimal digits, the whole of `text`.
bool ParseHexNumber(const std::string &text, DWORD *value) {
  // Eight digits are 32 bits, so the shifts below cannot overflow. "1f" gives 1 * 16 + 15 = 31.
  if (text.empty() || text.size() > 8) return false;
  DWORD result = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<DWORD>(digit);
  }
  *value = result;
  return true;
}

// "01,02, 0a" (possibly empty) into bytes.
bool ParseHexBytes(const std::string &text, std::vector<BYTE> *out) {
  out->clear();
  std::string rest = Trim(text);
  // No bytes at all is valid: it is how a value with empty data is written.
  if (rest.empty()) return true;
  size_t pos = 0;
  while (true) {
    size_t comma = rest.find(',', pos);
    std::string item = Trim(rest.substr(pos, comma == std::string::npos ? std::string::npos
                                                                          : comma - pos));
    // Each byte needs exactly two digits, so "0a,ff" gives 10 and 255, while "a" or the empty item
    // after a trailing comma fails.
    if (item.size() != 2) return false;
    int high = HexDigit(item[0]);
    int low = HexDigit(item[1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<BYTE>(high * 16 + low));
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

// The data after "=": a quoted text, dword:, hex: or hex(t):.
bool ParseData(const std::string &text, RegistryValue *value) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string content;
    if (!ParseQuoted(text, &pos, &content)) return false;
    if (!Trim(text.substr(pos)).empty()) return false;
    value->type = REG_SZ;
    value->data.assign(content.begin(), content.end());
    // The text form leaves out the terminating zero, so it is put back: "ab" becomes three bytes.
    value->data.push_back(0);
    return true;
  }
  if (text.compare(0, 6, "dword:") == 0) {
    DWORD number = 0;
    if (!ParseHexNumber(Trim(text.substr(6)), &number)) return false;
    value->type = REG_DWORD;
    // Stored with the low byte first: dword:00000102 becomes 02 01 00 00.
    value->data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                   static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
    return true;
  }
  if (text.compare(0, 4, "hex:") == 0) {
    value->type = REG_BINARY;
    return ParseHexBytes(text.substr(4), &value->data);
  }
  if (text.compare(0, 4, "hex(") == 0) {
    size_t close = text.find("):", 4);
    if (close == std::string::npos) return false;
    // The type is hexadecimal too, so hex(b) means type 11, REG_QWORD.
    if (!ParseHexNumber(text.substr(4, close - 4), &value->type)) return false;
    return ParseHexBytes(text.substr(close + 2), &value->data);
  }
  // Other forms are errors, including the "-" with which a .reg file asks for a value to be
  // deleted.
  return false;
}

}  // namespace

bool ParseRegistryValueLine(const std::string &line, RegistryKeyNode *key) {
  RegistryValue value;
  size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else if (!ParseQuoted(line, &pos, &value.name)) {
    return false;
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  if (!ParseData(Trim(line.substr(pos + 1)), &value)) return false;
  key->SetValue(value.name, value.type, value.data.data(), value.data.size());
  return true;
}

bool ParseRegistryText(const std::string &text, const char *rootName, RegistryKeyNode &root,
                       int *errorLine) {
  RegistryTextIndex index;
  if (!index.Build(text, rootName, errorLine)) return false;
  return index.Load({}, root, errorLine);
}

namespace {

// Writes the two escapes ParseQuoted accepts and copies the rest unchanged, so `text` must hold no
// line break.
void AppendQuoted(std::string *out, const std::string &text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

// A REG_SZ whose bytes are printable UTF-8 text and exactly one terminating
// zero.
bool FitsStringForm(const RegistryValue &value) {
  if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < value.data.size(); ++i) {
    BYTE c = value.data[i];
    if (c < 0x20 && c != '\t') return false;
  }
  // Text reads back byte for byte from a UTF-16 store too.
  return IsUtf8Text(std::string(value.data.begin(), value.data.end() - 1));
}

void AppendValue(std::string *out, const RegistryValue &value) {
  size_t lineStart = out->size();
  if (value.name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(out, value.name);
  }
  out->push_back('=');
  if (FitsStringForm(value)) {
    AppendQuoted(out, std::string(value.data.begin(), value.data.end() - 1));
    out->push_back('\n');
    return;
  }
  char buffer[32];
  // A REG_DWORD of another length goes to the hex(4) form below, which keeps its actual bytes.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    DWORD number = static_cast<DWORD>(value.data[0]) | static_cast<DWORD>(value.data[1]) << 8 |
                   static_cast<DWORD>(value.data[2]) << 16 |
                   static_cast<DWORD>(value.data[3]) << 24;
    std::snprintf(buffer, sizeof buffer, "dword:%08x\n", number);
    out->append(buffer);
    return;
  }
  if (value.type == REG_BINARY) {
    out->append("hex:");
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
    out->append(buffer);
  }
  // Lines of at most 80 characters, continued as the registry editor does.
  for (size_t i = 0; i < value.data.size(); ++i) {
    if (i > 0) {
      out->push_back(',');
      // At 76 characters or fewer there is room for two digits, a comma and the backslash: 76 + 2
      // + 1 + 1 = 80.
      if (out->size() - lineStart > 76) {
        out->append("\\\n  ");
        // The new line begins at its two spaces of indentation, which count towards its length.
        lineStart = out->size() - 2;
      }
    }
    std::snprintf(buffer, sizeof buffer, "%02x", value.data[i]);
    out->append(buffer);
  }
  out->push_back('\n');
}

void AppendSection(std::string *out, const RegistryKeyNode &key, const std::string &keyPath) {
  out->append("\n[");
  out->append(keyPath);
  out->append("]\n");
  for (const RegistryValue &value : key.Values()) AppendValue(out, value);
}

// The keys below `root` in depth-first name order, walked with a stack of
// its own so that a deep tree needs no deep call stack.
void AppendKeysBelow(std::string *out, const RegistryKeyNode &root, const std::string &rootPath) {
  struct Pending {
    const RegistryKeyNode *key;
    size_t next;  // the subkey to visit next
    size_t pathLength;
  };
  std::string path = rootPath;
  std::vector<Pending> stack{{&root, 0, path.size()}};
  while (!stack.empty()) {
    Pending &top = stack.back();
    if (top.next == top.key->SubkeyCount()) {
      stack.pop_back();
      continue;
    }
    const RegistryKeyNode &subkey = top.key->Subkey(top.next++);
    path.resize(top.pathLength);
    path.append("\\");
    path.append(subkey.Name());
    AppendSection(out, subkey, path);
    stack.push_back({&subkey, 0, path.size()});
  }
}

}  // namespace

std::string FormatRegistryText(const RegistryKeyNode &root, const char *rootName) {
  std::string out = kHeader;
  out.push_back('\n');
  if (!root.Values().empty()) AppendSection(&out, root, rootName);
  AppendKeysBelow(&out, root, rootName);
  return out;
}

}  // namespace posix
