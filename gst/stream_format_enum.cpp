#include "gst/stream_format_enum.h"

#include <string>
#include <vector>

#include "media/stream_format.h"

namespace {

// The value's name as gst-inspect-1.0 shows it beside the nick: the code's
// description and what sets the name apart.
std::string ValueName(const StreamFormatName &row) {
  const char *description = StreamFormatDescriptionOf(row.code);
  std::string text = description != nullptr ? description : row.name;
  if (row.detail[0] != '\0') text += std::string(" (") + row.detail + ")";
  // Value names are unique in a GEnum; the descriptions of one code are not.
  return text + " [" + row.name + "]";
}

}  // namespace

GType StreamFormatEnumType() {
  static const GType type = [] {
    // The type lives as long as the process: its texts and values too.
    auto *texts = new std::vector<std::string>();
    for (const StreamFormatName &row : StreamFormatNames()) texts->push_back(ValueName(row));
    auto *values = new std::vector<GEnumValue>();
    values->push_back({0, "From the caps, else from the first bytes", "auto"});
    size_t index = 0;
    for (const StreamFormatName &row : StreamFormatNames()) {
      values->push_back({static_cast<gint>(row.code), (*texts)[index++].c_str(), row.name});
    }
    values->push_back({0, nullptr, nullptr});
    return g_enum_register_static("TavWriteStreamFormat", values->data());
  }();
  return type;
}
