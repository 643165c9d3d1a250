/*
 * Reads and edits single Matroska elements, each held whole in a byte vector, so that an Info can
 * carry a Duration of its own and a Tags can lose its DURATION entries. Each entry point first
 * checks that the bytes are exactly one element, then looks at its children through offsets into
 * the same vector. Edits overwrite bytes in place and keep the length; only making room for a
 * Duration builds a longer Info. The Void appended there is one that setting the Duration can
 * later fill. Checksums are redone last, once the other bytes are final.
 */
#include "pack/mkv_volume_info.h"

#include <cstring>
#include <string_view>

#include "media/ebml_element.h"

namespace {

// A child of an element's body: where its head begins, and its whole length.
struct Child {
  EbmlHead head;
  // Counted from the start of the whole vector, not of the parent, so nested walks can index with
  // it directly.
  size_t at = 0;
  size_t bytes = 0;
};

// The children of the element in `bytes` from `from` to `end` (its body),
// up to the first that cannot be read whole.
std::vector<Child> ChildrenOf(const std::vector<uint8_t> &bytes, size_t from, size_t end) {
  std::vector<Child> children;
  size_t at = from;
  while (at < end) {
    Child child;
    // The size is compared with what is left by subtraction, so a huge declared size cannot wrap
    // past the check. A child of unknown size ends the walk too, since the start of the next one
    // cannot be told.
    if (ReadEbmlHead(bytes.data() + at, end - at, &child.head) != EbmlRead::kElement || child.head.UnknownSize() ||
        child.head.size > end - at - child.head.HeadBytes()) {
      break;
    }
    child.at = at;
    child.bytes = child.head.HeadBytes() + static_cast<size_t>(child.head.size);
    children.push_back(child);
    at += child.bytes;
  }
  return children;
}

// The head of a whole element in `bytes`; false when they are no such one.
bool WholeElement(const std::vector<uint8_t> &bytes, EbmlHead *head) {
  // The lengths must match exactly: bytes trailing the element make it fail as much as missing
  // ones do.
  return ReadEbmlHead(bytes.data(), bytes.size(), head) == EbmlRead::kElement && !head->UnknownSize() &&
         head->HeadBytes() + head->size == bytes.size();
}

void WriteBigEndian(uint8_t *out, uint64_t value, size_t bytes) {
  // The lowest byte goes last: 0x0102 in 2 bytes is written as 01 02.
  for (size_t i = 0; i < bytes; ++i) out[bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void RefreshEbmlCrc(std::vector<uint8_t> &element) {
  EbmlHead head;
  if (!WholeElement(element, &head)) return;
  const size_t body = head.HeadBytes();
  EbmlHead first;
  if (ReadEbmlHead(element.data() + body, element.size() - body, &first) != EbmlRead::kElement ||
      first.id != kEbmlCrc32Id || first.size != 4 || body + first.HeadBytes() + 4 > element.size()) {
    return;
  }
  // The sum starts behind the CRC-32 element, so the checksum never covers itself. With a 12-byte
  // head and a 2-byte CRC head, it starts at 12 + 2 + 4 = 18.
  const size_t covered = body + first.HeadBytes() + 4;
  const uint32_t crc = EbmlCrc32(element.data() + covered, element.size() - covered);
  // Unlike the other numbers here, the checksum is stored lowest byte first: 0x11223344 becomes 44
  // 33 22 11.
  for (int i = 0; i < 4; ++i) element[covered - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

std::vector<uint8_t> InfoWithDurationRoom(const std::vector<uint8_t> &info) {
  EbmlHead head;
  if (!WholeElement(info, &head) || head.id != kMkvInfoId) return {};
  for (const Child &child : ChildrenOf(info, head.HeadBytes(), info.size())) {
    // A Duration of any size counts here, even one whose length SetInfoDuration would not write
    // to.
    if (child.head.id == kMkvDurationId) return {};
  }
  std::vector<uint8_t> grown;
  AppendEbmlId(grown, kMkvInfoId);
  grown.resize(grown.size() + 8);
  // The new size covers the old body and the Void: a body of 60 bytes is declared as 71. The
  // original head is dropped, as its size field may be too narrow for the larger value.
  WriteEbmlSize(grown.data() + grown.size() - 8, head.size + kMkvDurationElementBytes, 8);
  grown.insert(grown.end(), info.begin() + static_cast<std::ptrdiff_t>(head.HeadBytes()), info.end());
  grown.resize(grown.size() + kMkvDurationElementBytes);
  WriteEbmlVoid(grown.data() + grown.size() - kMkvDurationElementBytes, kMkvDurationElementBytes);
  // The Void went in as the last child, so a CRC-32 is still the first one and is found here.
  RefreshEbmlCrc(grown);
  return grown;
}

// Finds the place for the value first and writes it afterwards, so each failing return comes
// before any byte is changed. The vector keeps its length, and offsets held elsewhere into the
// element stay valid.
bool SetInfoDuration(std::vector<uint8_t> &info, double duration) {
  EbmlHead head;
  if (!WholeElement(info, &head) || head.id != kMkvInfoId) return false;
  const std::vector<Child> children = ChildrenOf(info, head.HeadBytes(), info.size());
  size_t at = 0;
  size_t bytes = 0;
  for (const Child &child : children) {
    if (child.head.id == kMkvDurationId && (child.head.size == 4 || child.head.size == 8)) {
      at = child.at + child.head.HeadBytes();
      bytes = static_cast<size_t>(child.head.size);
    }
  }
  if (bytes == 0) {
    // A Void that a Duration fills, or fills with a Void of 2 bytes or more
    // behind it.
    for (const Child &child : children) {
      // For a child shorter than 11 bytes this wraps around, but the length test below then skips
      // the child. A rest of 1 is refused because a Void needs an id byte and a size byte: 11
      // bytes fit exactly, 12 do not, 13 leave a Void of 2.
      const size_t rest = child.bytes - kMkvDurationElementBytes;
      if (child.head.id != kEbmlVoidId || child.bytes < kMkvDurationElementBytes || rest == 1) continue;
      info[child.at] = static_cast<uint8_t>(kMkvDurationId >> 8);
      info[child.at + 1] = static_cast<uint8_t>(kMkvDurationId);
      info[child.at + 2] = 0x88;
      if (rest != 0) WriteEbmlVoid(info.data() + child.at + kMkvDurationElementBytes, rest);
      // The value follows the 2-byte id and the 1-byte size just written.
      at = child.at + 3;
      bytes = 8;
      break;
    }
  }
  if (bytes == 0) return false;
  if (bytes == 8) {
    uint64_t bits = 0;
    std::memcpy(&bits, &duration, 8);
    WriteBigEndian(info.data() + at, bits, 8);
  } else {
    // A 4-byte Duration keeps its width, at the cost of precision, because widening it would move
    // everything behind it.
    const float shorter = static_cast<float>(duration);
    uint32_t bits = 0;
    std::memcpy(&bits, &shorter, 4);
    WriteBigEndian(info.data() + at, bits, 4);
  }
  RefreshEbmlCrc(info);
  return true;
}

double InfoDurationOf(const std::vector<uint8_t> &info) {
  EbmlHead head;
  if (!WholeElement(info, &head)) return -1;
  for (const Child &child : ChildrenOf(info, head.HeadBytes(), info.size())) {
    if (child.head.id != kMkvDurationId || (child.head.size != 4 && child.head.size != 8)) continue;
    // The bytes are read as an integer first and then copied bit for bit into a float of the same
    // width; a numeric conversion would give a different value.
    const uint64_t bits =
        ReadEbmlUnsigned(info.data() + child.at + child.head.HeadBytes(), static_cast<size_t>(child.head.size));
    if (child.head.size == 4) {
      float value = 0;
      const uint32_t narrow = static_cast<uint32_t>(bits);
      std::memcpy(&value, &narrow, 4);
      return value;
    }
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
  }
  return -1;
}

uint64_t TimestampScaleOf(const std::vector<uint8_t> &info) {
  EbmlHead head;
  if (!WholeElement(info, &head)) return 1000000;
  for (const Child &child : ChildrenOf(info, head.HeadBytes(), info.size())) {
    if (child.head.id == kMkvTimestampScaleId && child.head.size >= 1 && child.head.size <= 8) {
      const uint64_t scale = ReadEbmlUnsigned(info.data() + child.at + child.head.HeadBytes(),
                                              static_cast<size_t>(child.head.size));
      // A stated scale of 0 is replaced by the default, so the result is never 0 and can serve as
      // a divisor.
      return scale != 0 ? scale : 1000000;
    }
  }
  return 1000000;
}

// Walks three levels down: Tag, SimpleTag, and the name inside it. Voiding a SimpleTag in place
// leaves the offsets already collected for its siblings valid.
bool VoidDurationTags(std::vector<uint8_t> &tags) {
  EbmlHead head;
  if (!WholeElement(tags, &head) || head.id != kMkvTagsId) return false;
  bool voided = false;
  for (const Child &tag : ChildrenOf(tags, head.HeadBytes(), tags.size())) {
    if (tag.head.id != kMkvTagId) continue;
    bool inTag = false;
    for (const Child &simple : ChildrenOf(tags, tag.at + tag.head.HeadBytes(), tag.at + tag.bytes)) {
      if (simple.head.id != kMkvSimpleTagId) continue;
      for (const Child &name : ChildrenOf(tags, simple.at + simple.head.HeadBytes(), simple.at + simple.bytes)) {
        // The view is made before the id is checked, which is harmless as the child lies whole
        // inside the vector. The name is cut at its first zero byte, since EBML strings may be
        // padded with zeros.
        const std::string_view text(reinterpret_cast<const char *>(tags.data() + name.at + name.head.HeadBytes()),
                                    static_cast<size_t>(name.head.size));
        if (name.head.id != kMkvTagNameId || text.substr(0, text.find('\0')) != "DURATION") continue;
        WriteEbmlVoid(tags.data() + simple.at, simple.bytes);
        inTag = voided = true;
        // The SimpleTag is now a Void, so its remaining children no longer mean anything.
        break;
      }
    }
    if (inTag) {
      // A Tag holding a CRC-32 of its own.
      std::vector<uint8_t> element(tags.begin() + static_cast<std::ptrdiff_t>(tag.at),
                                   tags.begin() + static_cast<std::ptrdiff_t>(tag.at + tag.bytes));
      // The inner checksum has to be redone before the one of Tags, whose sum covers these bytes.
      RefreshEbmlCrc(element);
      std::memcpy(tags.data() + tag.at, element.data(), element.size());
    }
  }
  if (voided) RefreshEbmlCrc(tags);
  return voided;
}
