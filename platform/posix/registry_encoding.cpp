#include "platform/posix/registry_encoding.h"

#include <cstdint>

namespace posix {

namespace {

void AppendUtf8(std::string *out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::string *out, uint32_t c) {
  auto unit = [out](uint32_t u) {
    out->push_back(static_cast<char>(u & 0xFF));
    out->push_back(static_cast<char>(u >> 8));
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    c -= 0x10000;
    unit(0xD800 | (c >> 10));
    unit(0xDC00 | (c & 0x3FF));
  }
}

bool DecodeUtf16(const std::string &bytes, size_t from, std::string *text) {
  if ((bytes.size() - from) % 2 != 0) return false;
  text->clear();
  text->reserve((bytes.size() - from) / 2);
  for (size_t i = from; i < bytes.size(); i += 2) {
    uint32_t c = static_cast<uint8_t>(bytes[i]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (c >= 0xDC00 && c < 0xE000) return false;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 3 >= bytes.size()) return false;
      uint32_t low = static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 8;
      if (low < 0xDC00 || low >= 0xE000) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(text, c);
  }
  return true;
}

// The next character of UTF-8 `text` at *pos; a byte that starts no valid
// sequence stands for itself (U+0080..U+00FF), so every text encodes.
uint32_t NextUtf8(const std::string &text, size_t *pos) {
  const uint8_t lead = static_cast<uint8_t>(text[*pos]);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || *pos + length > text.size()) {
    ++*pos;
    return lead;
  }
  uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[*pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return lead;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
    ++*pos;
    return lead;
  }
  *pos += length;
  return c;
}

}  // namespace

bool IsUtf8Text(const std::string &text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    const uint32_t c = NextUtf8(text, &pos);
    if (pos == at + 1 && c >= 0x80) return false;
  }
  return true;
}

bool DecodeRegistryFile(std::string bytes, std::string *text, RegistryFileForm *form) {
  *form = RegistryFileForm();
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    form->encoding = RegistryFileForm::Encoding::kUtf16;
    if (!DecodeUtf16(bytes, 2, text)) return false;
  } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    form->encoding = RegistryFileForm::Encoding::kUtf8WithMark;
    bytes.erase(0, 3);
    *text = std::move(bytes);
  } else {
    *text = std::move(bytes);
  }
  const size_t lineEnd = text->find('\n');
  form->crlf = lineEnd != std::string::npos && lineEnd > 0 && (*text)[lineEnd - 1] == '\r';
  return true;
}

std::string EncodeRegistryFile(const std::string &text, const RegistryFileForm &form) {
  std::string lines;
  if (form.crlf) {
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      if (c == '\n') lines.push_back('\r');
      lines.push_back(c);
    }
  }
  const std::string &body = form.crlf ? lines : text;
  switch (form.encoding) {
    case RegistryFileForm::Encoding::kUtf8:
      return body;
    case RegistryFileForm::Encoding::kUtf8WithMark:
      return "\xEF\xBB\xBF" + body;
    case RegistryFileForm::Encoding::kUtf16:
      break;
  }
  std::string out("\xFF\xFE", 2);
  out.reserve(2 + body.size() * 2);
  size_t pos = 0;
  while (pos < body.size()) AppendUtf16(&out, NextUtf8(body, &pos));
  return out;
}

}  // namespace posix
