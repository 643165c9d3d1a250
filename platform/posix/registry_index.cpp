#include "platform/posix/registry_index.h"

#include <cstring>

#include "platform/posix/registry_text.h"

namespace posix {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNames(const char *a, const char *b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// One logical line: physical lines [begin, end) of the text, those after the
// first continuing it (the one before ended in a backslash). `first` is the
// first character of the first physical line without its blanks (`blank`
// when there is none); [firstBegin, firstEnd) is that line without blanks
// and '\r'.
struct LogicalLine {
  size_t begin = 0;
  size_t end = 0;
  int number = 0;
  bool blank = true;
  char first = 0;
  size_t firstBegin = 0;
  size_t firstEnd = 0;
};

// A physical line at `pos` without its '\r' and blanks: [*b, *e); answers
// where the next one starts.
size_t PhysicalLine(const std::string &text, size_t pos, size_t limit, size_t *b, size_t *e) {
  const void *found = std::memchr(text.data() + pos, '\n', limit - pos);
  size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - text.data()) : limit;
  size_t next = end + 1;
  if (end > pos && text[end - 1] == '\r') --end;
  while (pos < end && IsBlank(text[pos])) ++pos;
  while (end > pos && IsBlank(text[end - 1])) --end;
  *b = pos;
  *e = end;
  return next;
}

// Whether the trimmed physical line [b, e) goes on in the next one: it ends
// in a backslash and is no section line.
bool Continues(const std::string &text, size_t b, size_t e) {
  return b < e && text[b] != '[' && text[e - 1] == '\\';
}

// The logical line at *pos (below `limit`), leaving *pos after it.
LogicalLine NextLogicalLine(const std::string &text, size_t *pos, size_t limit, int *lineNumber) {
  LogicalLine line;
  line.begin = *pos;
  line.number = *lineNumber + 1;
  size_t b = 0;
  size_t e = 0;
  *pos = PhysicalLine(text, *pos, limit, &b, &e);
  ++*lineNumber;
  line.blank = b == e;
  line.first = b < e ? text[b] : 0;
  line.firstBegin = b;
  line.firstEnd = e;
  bool continues = Continues(text, b, e);
  while (continues && *pos < limit) {
    *pos = PhysicalLine(text, *pos, limit, &b, &e);
    ++*lineNumber;
    continues = Continues(text, b, e);
  }
  line.end = *pos > limit ? limit : *pos;
  return line;
}

// The text of a logical line: its physical lines without blanks, each
// continuing backslash removed.
std::string JoinLogicalLine(const std::string &text, const LogicalLine &line) {
  std::string joined;
  size_t pos = line.begin;
  while (pos < line.end) {
    size_t b = 0;
    size_t e = 0;
    pos = PhysicalLine(text, pos, line.end, &b, &e);
    bool continues = Continues(text, b, e);
    joined.append(text, b, (continues ? e - 1 : e) - b);
    if (!continues) break;
  }
  return joined;
}

// A section line "[ROOT\a\b]" of this store: the key path's range after the
// root's name and its backslash (empty for the root's own section). False
// for another root, an empty part or a path deeper than a store holds.
bool ReadSectionName(const std::string &text, size_t b, size_t e, const std::string &rootName,
                     size_t *nameBegin, size_t *nameEnd) {
  if (e - b < 2 || text[e - 1] != ']') return false;
  size_t name = b + 1;
  size_t end = e - 1;
  if (end - name < rootName.size() || !SameNames(text.data() + name, rootName.data(), rootName.size())) {
    return false;
  }
  name += rootName.size();
  if (name == end) {
    *nameBegin = *nameEnd = end;
    return true;
  }
  if (text[name] != '\\') return false;
  ++name;
  size_t parts = 0;
  size_t partBegin = name;
  for (size_t i = name; i <= end; ++i) {
    if (i < end && text[i] != '\\') continue;
    if (i == partBegin || ++parts > kRegistryMaxKeyDepth) return false;
    partBegin = i + 1;
  }
  *nameBegin = name;
  *nameEnd = end;
  return true;
}

}  // namespace

bool RegistryTextIndex::Build(std::string storeText, const char *storeRootName, int *errorLine) {
  text = std::move(storeText);
  rootName = storeRootName;
  sections.clear();
  *errorLine = 0;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int lineNumber = 0;
  bool headerSeen = false;
  bool commentOnly = false;
  while (pos < text.size()) {
    const LogicalLine line = NextLogicalLine(text, &pos, text.size(), &lineNumber);
    if (line.blank) continue;
    if (line.first == ';') {
      commentOnly = commentOnly || !headerSeen;
      continue;
    }
    if (!headerSeen) {
      if (JoinLogicalLine(text, line) != kHeader) {
        *errorLine = line.number;
        return false;
      }
      headerSeen = true;
      continue;
    }
    if (line.first == '[') {
      Section section{};
      if (!ReadSectionName(text, line.firstBegin, line.firstEnd, rootName, &section.nameBegin, &section.nameEnd)) {
        *errorLine = line.number;
        return false;
      }
      section.bodyBegin = line.end;
      section.bodyEnd = text.size();
      section.bodyLine = lineNumber + 1;
      if (!sections.empty()) sections.back().bodyEnd = line.begin;
      sections.push_back(section);
      continue;
    }
    // A value line: parsed when its key is loaded, but never before the
    // first section.
    if (sections.empty()) {
      *errorLine = line.number;
      return false;
    }
  }
  // An empty (or blank) file is an empty store; any other text needs its
  // header.
  if (!headerSeen && commentOnly) {
    *errorLine = 1;
    return false;
  }
  return true;
}

bool RegistryTextIndex::Load(const std::vector<std::string> &path, RegistryKeyNode &root, int *errorLine) const {
  *errorLine = 0;
  // The leading parts of the wanted path whose keys are made: a later
  // section that shares no more of it adds nothing (the first to name a key
  // gives it its case).
  size_t madeOnPath = 0;
  for (const Section &section : sections) {
    // How many leading parts of the section's path are the wanted path's.
    size_t shared = 0;
    size_t at = section.nameBegin;
    const size_t end = section.nameEnd;
    while (shared < path.size() && at < end) {
      const std::string &part = path[shared];
      const size_t stop = at + part.size();
      if (stop > end || (stop < end && text[stop] != '\\') || !SameNames(text.data() + at, part.data(), part.size())) {
        break;
      }
      ++shared;
      at = stop + 1;
    }
    const bool below = shared == path.size();
    if (!below && shared <= madeOnPath) continue;
    if (shared > madeOnPath) madeOnPath = shared;
    // The keys this section names, as far as they are on the wanted path or
    // below it, made with the case it gives them.
    RegistryKeyNode *key = &root;
    size_t partBegin = section.nameBegin;
    size_t made = 0;
    while (partBegin < end && (below || made < shared)) {
      const void *found = std::memchr(text.data() + partBegin, '\\', end - partBegin);
      const size_t partEnd = found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - text.data()) : end;
      key = key->AddSubkey(text.substr(partBegin, partEnd - partBegin), nullptr);
      ++made;
      partBegin = partEnd + 1;
    }
    if (!below) continue;
    size_t pos = section.bodyBegin;
    int lineNumber = section.bodyLine - 1;
    while (pos < section.bodyEnd) {
      const LogicalLine line = NextLogicalLine(text, &pos, section.bodyEnd, &lineNumber);
      if (line.blank || line.first == ';') continue;
      if (!ParseRegistryValueLine(JoinLogicalLine(text, line), key)) {
        *errorLine = line.number;
        return false;
      }
    }
  }
  return true;
}

}  // namespace posix
