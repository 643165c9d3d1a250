#include "media/ebml_element.h"

#include <array>

namespace {

// The length of a variable-length integer from its first byte: the
// position of the first set bit, 0 when the byte is 0.
size_t VintLength(uint8_t first) {
  for (size_t length = 1; length <= 8; ++length) {
    if ((first & (0x80u >> (length - 1))) != 0) return length;
  }
  return 0;
}

const std::array<uint32_t, 256> &CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> made{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  return table;
}

}  // namespace

EbmlRead ReadEbmlHead(const uint8_t *data, size_t size, EbmlHead *head) {
  if (size == 0) return EbmlRead::kNeedMore;
  const size_t idBytes = VintLength(data[0]);
  if (idBytes == 0 || idBytes > 4) return EbmlRead::kInvalid;
  if (size < idBytes + 1) return EbmlRead::kNeedMore;
  const size_t sizeBytes = VintLength(data[idBytes]);
  if (sizeBytes == 0) return EbmlRead::kInvalid;
  if (size < idBytes + sizeBytes) return EbmlRead::kNeedMore;
  EbmlHead read;
  read.id = static_cast<uint32_t>(ReadEbmlUnsigned(data, idBytes));
  read.idBytes = static_cast<uint8_t>(idBytes);
  read.sizeBytes = static_cast<uint8_t>(sizeBytes);
  uint64_t value = data[idBytes] & (0xFFu >> sizeBytes);
  bool allOnes = value == (0xFFu >> sizeBytes);
  for (size_t i = 1; i < sizeBytes; ++i) {
    value = (value << 8) | data[idBytes + i];
    allOnes = allOnes && data[idBytes + i] == 0xFF;
  }
  read.size = allOnes ? kEbmlUnknownSize : value;
  *head = read;
  return EbmlRead::kElement;
}

bool ReadEbmlVint(const uint8_t *data, size_t size, uint64_t *value, size_t *bytes) {
  if (size == 0) return false;
  const size_t length = VintLength(data[0]);
  if (length == 0 || length > size) return false;
  uint64_t read = data[0] & (0xFFu >> length);
  for (size_t i = 1; i < length; ++i) read = (read << 8) | data[i];
  *value = read;
  *bytes = length;
  return true;
}

uint64_t ReadEbmlUnsigned(const uint8_t *data, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size && i < 8; ++i) value = (value << 8) | data[i];
  return value;
}

bool WriteEbmlSize(uint8_t *out, uint64_t value, size_t bytes) {
  if (bytes == 0 || bytes > 8) return false;
  const uint64_t limit = (uint64_t{1} << (7 * bytes)) - 1;  // all ones is "unknown"
  if (value >= limit) return false;
  for (size_t i = 0; i < bytes; ++i) out[bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  out[0] |= static_cast<uint8_t>(0x80u >> (bytes - 1));
  return true;
}

void WriteEbmlUnknownSize(uint8_t *out) {
  out[0] = 0x01;
  for (size_t i = 1; i < 8; ++i) out[i] = 0xFF;
}

void AppendEbmlId(std::vector<uint8_t> &out, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
  }
}

void WriteEbmlVoid(uint8_t *out, size_t total) {
  out[0] = static_cast<uint8_t>(kEbmlVoidId);
  // The size field's length: 1 byte up to a body of 126, else 8.
  const size_t sizeBytes = total - 2 <= 126 ? 1 : 8;
  const size_t body = total - 1 - sizeBytes;
  WriteEbmlSize(out + 1, body, sizeBytes);
  for (size_t i = 1 + sizeBytes; i < total; ++i) out[i] = 0;
}

uint32_t EbmlCrc32(const uint8_t *data, size_t size, uint32_t crc) {
  const std::array<uint32_t, 256> &table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string EbmlDocTypeOf(const uint8_t *data, size_t size) {
  EbmlHead header;
  if (ReadEbmlHead(data, size, &header) != EbmlRead::kElement || header.id != kEbmlHeaderId || header.UnknownSize()) {
    return "";
  }
  size_t at = header.HeadBytes();
  const size_t end = header.size < size - at ? at + header.size : size;
  while (at < end) {
    EbmlHead child;
    if (ReadEbmlHead(data + at, end - at, &child) != EbmlRead::kElement || child.UnknownSize()) return "";
    at += child.HeadBytes();
    if (child.size > end - at) return "";
    if (child.id == kEbmlDocTypeId) {
      std::string text(reinterpret_cast<const char *>(data + at), static_cast<size_t>(child.size));
      return text.substr(0, text.find('\0'));
    }
    at += static_cast<size_t>(child.size);
  }
  return "";
}

bool IsMkvTopLevelId(uint32_t id) {
  switch (id) {
    case kMkvClusterId:
    case kMkvCuesId:
    case kMkvTagsId:
    case kMkvSeekHeadId:
    case kMkvInfoId:
    case kMkvTracksId:
    case kMkvChaptersId:
    case kMkvAttachmentsId:
    case kEbmlHeaderId: return true;
    default: return false;
  }
}
