// A registry store's text with an index of its sections, so that a call
// parses only the keys it asks for.
//
// Build checks the whole text as cheaply as it can be read: the header,
// every section's name (of this store's root, no empty part, no deeper than
// kRegistryMaxKeyDepth) and that no value stands before the first section;
// value lines are parsed only when their key is loaded. Load fills a tree
// with the key at a path, everything below it and the keys on the way to it
// (without their values): what the Reg calls on that key can see. Loading
// the root parses the whole store, as ParseRegistryText does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/posix/registry_tree.h"

namespace posix {

class RegistryTextIndex {
 public:
  // Indexes `text` (the store's text as UTF-8). False with the line number
  // in *errorLine when it is damaged.
  bool Build(std::string text, const char *rootName, int *errorLine);

  // Fills `root` (expected empty) as described above. False with the line
  // number in *errorLine for a damaged value line among those parsed;
  // `root` must not be used then.
  bool Load(const std::vector<std::string> &path, RegistryKeyNode &root, int *errorLine) const;

  const std::string &Text() const { return text; }

 private:
  struct Section {
    size_t nameBegin;  // the key path after the root's name and its backslash
    size_t nameEnd;
    size_t bodyBegin;  // the lines up to the next section
    size_t bodyEnd;
    int bodyLine;  // the line number of the body's first line
  };

  std::string text;
  std::string rootName;
  std::vector<Section> sections;
};

}  // namespace posix
