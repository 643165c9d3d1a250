/*
 * Applies the requested changes to the writer, reads back what it keeps, stores the settings in
 * the registry and prints the state as labelled rows. The order matters: the registry base comes
 * first because the key path follows from it, and the boundary is read back before it is stored
 * because the writer may raise it. A failed base change or store ends the command before a row is
 * printed.
 */
#include "cli/settings_command.h"

#include <memory>
#include <string>

#include "cli/size_text.h"
#include "host/error_text.h"
#include "host/output_path.h"
#include "api/itavwriter.h"
#include "media/stream_format.h"
#include "platform/dshow.h"
#include "util/registry_key.h"
#include "util/system_queries.h"

namespace {

void Row(FILE *out, const char *label, const std::string &value) {
  std::fprintf(out, "%-22s %s\n", label, value.c_str());
}

// 100 ns units as seconds, as the page shows them ("600 s", "1.5 s").
std::string DurationSeconds(int64_t duration) {
  std::string text = std::to_string(duration / 10000000);
  if (int64_t rest = duration % 10000000) {
    // The added 10000000 keeps the leading zeros: a duration of 10500000 has rest 500000, which
    // becomes "10500000", loses its first digit and is trimmed to "05", giving "1.05 s".
    std::string fraction = std::to_string(10000000 + rest).substr(1);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// The array from WideToNarrow is deleted by the unique_ptr once it is copied; a null result
// becomes an empty string.
std::string NarrowOf(const WCHAR *wide) {
  std::unique_ptr<char[]> narrow(WideToNarrow(wide));
  return narrow != nullptr ? std::string(narrow.get()) : std::string();
}

// The values the writer reads from its File key.
const char kFileBoundaryValue[] = "FileBoundary";
const char kExtendedAccessValue[] = "ExtendedAccess";

std::string RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return "the registry";
}

// Stores the changed settings in the key the writer loads them from. The
// writer saves its boundary too when it goes away, but answers nobody; this
// store is the one whose failure is reported.
HRESULT StoreSettings(HKEY root, const std::string &path, const CommandLine &line, int64_t boundary) {
  if (root == nullptr) return HResultFromWin32(ERROR_NOT_SUPPORTED);
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HResultFromWin32(static_cast<DWORD>(status));
  if (line.boundary) {
    // The caller passes the boundary the writer kept, not the one asked for. It is stored as
    // decimal text, and the size counts the closing NUL, which REG_SZ data must include.
    std::string text = std::to_string(boundary);
    status = RegSetValueExA(key, kFileBoundaryValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
  }
  // Skipped after a failed boundary store, so status still holds the first error when the key is
  // closed.
  if (status == ERROR_SUCCESS && line.extendedAccess) {
    DWORD flag = *line.extendedAccess ? 1 : 0;
    status = RegSetValueExA(key, kExtendedAccessValue, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&flag),
                            sizeof flag);
  }
  RegCloseKey(key);
  return HResultFromWin32(static_cast<DWORD>(status));
}

}  // namespace

int RunSettingsCommand(const CommandLine &line, ITavwriter *writer, IFileSinkFilter *fileSink, FILE *out,
                       FILE *err) {
  if (line.registryBase) {
    HRESULT result = writer->SetParameter(kParamRegistryBase, reinterpret_cast<ULONG_PTR>(line.registryBase->c_str()));
    if (FAILED(result)) {
      std::fprintf(err, "%s\n", FailureLine("cannot use the registry base " + *line.registryBase, result).c_str());
      return kExitFailure;
    }
  }
  // With --boundary alone the writer is given the flag as 1, while StoreSettings writes no
  // ExtendedAccess value.
  if (line.extendedAccess || line.boundary) {
    // The page's Apply: the flag (on unless asked otherwise), then the
    // boundary, whose answer is not reported; the rows below show what the
    // writer keeps.
    DWORD flag = line.extendedAccess.value_or(true) ? 1 : 0;
    writer->SetParameter(kParamExtendedAccess, reinterpret_cast<ULONG_PTR>(&flag));
    if (line.boundary) {
      int64_t boundary = *line.boundary;
      writer->SetParameter(kParamBoundary, reinterpret_cast<ULONG_PTR>(&boundary));
    }
  }

  char base[MAX_PATH + 1] = {};
  writer->GetParameter(kParamRegistryBase, base);
  int64_t boundary = 0;
  writer->GetParameter(kParamBoundary, &boundary);
  // Only a raised boundary is announced, and on err, so that out holds nothing but the rows.
  if (line.boundary && boundary > *line.boundary) std::fprintf(err, "%s\n", RaisedBoundaryLine(*line.boundary, boundary).c_str());
  if (line.extendedAccess || line.boundary) {
    HKEY root = CUtilRegistryKey::RootForVersion(GetOsVersionCode());
    std::string path = std::string(base) + "\\File";
    HRESULT stored = StoreSettings(root, path, line, boundary);
    if (FAILED(stored)) {
      std::fprintf(err, "%s\n", FailureLine("cannot store the settings in " + RootName(root) + "\\" + path, stored).c_str());
      return kExitFailure;
    }
  }

  // Row builds a std::string from this pointer, which must not be null by then, so format 0 is
  // looked up first as the default; a current file's format replaces it.
  const char *description = nullptr;
  LookupStreamFormat(0, nullptr, &description);
  std::string current;
  bool largeFiles = false;
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE type;
  // GetCurFile allocates the name for its caller, so it is copied first and then released with
  // CoTaskMemFree.
  if (SUCCEEDED(fileSink->GetCurFile(&name, &type))) {
    current = NarrowOf(name);
    LookupStreamFormat(StreamFormatFromMediaType(type.majortype, type.subtype), nullptr, &description);
    if (name != nullptr) CoTaskMemFree(name);
  }
  if (!line.output.empty()) current = AbsoluteOutputPath(line.output);
  if (!current.empty()) {
    // The HRESULT is the answer: the pointer only carries the path in, and success means large
    // files are allowed. With no file named the query is skipped and the row says forbidden.
    largeFiles = SUCCEEDED(writer->GetParameter(kParamFileSystemQuery, const_cast<char *>(current.c_str())));
  }

  Row(out, "Filter Registry Base", base);
  Row(out, "Input Stream", description);
  Row(out, "Current Output File", current);
  Row(out, "Filesystem Limits",
      largeFiles ? "Over 4GB access allowed by file system" : "Over 4GB access forbidden by file system");
  Row(out, "Max File Size", std::to_string(boundary) + " bytes");
  // The longest a volume lasts is set per recording (write --max-duration).
  int64_t duration = 0;
  writer->GetParameter(kParamMaxVolumeDuration, &duration);
  Row(out, "Max Volume Time", duration <= 0 ? std::string("no limit") : DurationSeconds(duration));
  return kExitSuccess;
}
