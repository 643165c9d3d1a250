/*
 * Property page that shows and changes a writer's output file and size boundary, and shows its
 * other settings. OnConnect takes two interfaces from the same object, writer for parameters and
 * fileSink for the file name, and the page holds a reference to both until OnDisconnect.
 * RefreshControls carries values from the object to the dialog and ApplyControls carries them
 * back; both need the connection and the window, and answer E_UNEXPECTED without them. Typed edits
 * wait for Apply, while a file picked in the save dialog goes to the sink at once.
 */
#include "proppage/tavwriter_prop.h"

#include <cstring>
#include <new>

#include "api/resource.h"
#include "api/tavwriter_guids.h"
#include "media/stream_format.h"
#include "proppage/tavwriter_prop_resources.h"
#include "util/heap_string.h"
#include "util/system_queries.h"

namespace {

constexpr int kTextCapacity = 260;

// A media type filled by GetCurFile, freed on scope exit.
struct CCurFileType {
  AM_MEDIA_TYPE type{};
  ~CCurFileType() {
    if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr) type.pUnk->Release();
  }
};

// The narrow form of a name from task memory, which is freed; empty for
// none.
CHeapString TakeName(LPOLESTR name) {
  CHeapString narrow;
  if (name != nullptr) {
    // Two allocators are at work: the narrow copy is freed with delete[], the name itself with
    // CoTaskMemFree.
    char *text = WideToNarrow(name);
    if (text != nullptr) narrow.Assign(text);
    delete[] text;
    CoTaskMemFree(name);
  }
  return narrow;
}

const char *StreamFormatDescription(DWORD code) {
  const char *description = nullptr;
  LookupStreamFormat(code, nullptr, &description);
  // Never null, so the result can go straight into a control.
  return description != nullptr ? description : "";
}

}  // namespace

CTavWriterProp::CTavWriterProp(LPUNKNOWN outer, HRESULT * /*result*/)
    : CBasePropertyPage(nullptr, outer, IDD_TAVWRITER_PROP, IDS_TAVWRITER_PROP_TITLE) {
  RegisterTavWriterPropResources();
}

CTavWriterProp::~CTavWriterProp() { OnDisconnect(); }

CUnknown *CTavWriterProp::CreateInstance(LPUNKNOWN outer, HRESULT *result) {
  auto *page = new (std::nothrow) CTavWriterProp(outer, result);
  if (page == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
  return page;
}

// Takes both interfaces or neither. The old pair is dropped first, so a failed connect leaves the
// page disconnected rather than tied to the previous object.
HRESULT CTavWriterProp::OnConnect(IUnknown *object) {
  if (object == nullptr) return E_POINTER;
  OnDisconnect();
  ITavwriter *newWriter = nullptr;
  IFileSinkFilter *newSink = nullptr;
  if (FAILED(object->QueryInterface(IID_ITavwriter, reinterpret_cast<void **>(&newWriter))) ||
      newWriter == nullptr) {
    return E_NOINTERFACE;
  }
  if (FAILED(object->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&newSink))) ||
      newSink == nullptr) {
    newWriter->Release();
    return E_NOINTERFACE;
  }
  writer = newWriter;
  fileSink = newSink;
  return S_OK;
}

// Nulls each pointer after its release, which makes a repeated call harmless: OnConnect and the
// destructor both call this whether or not anything is connected.
HRESULT CTavWriterProp::OnDisconnect() {
  if (writer != nullptr) writer->Release();
  writer = nullptr;
  if (fileSink != nullptr) fileSink->Release();
  fileSink = nullptr;
  return S_OK;
}

HRESULT CTavWriterProp::OnActivate() {
  RefreshControls();
  return S_OK;
}

HRESULT CTavWriterProp::OnDeactivate() { return S_OK; }

// Reads the settings back after applying them, so the page shows what the writer now holds rather
// than what was typed.
HRESULT CTavWriterProp::OnApplyChanges() {
  ApplyControls();
  OnActivate();
  return S_OK;
}

INT_PTR CTavWriterProp::OnReceiveMessage(HWND /*window*/, UINT message, WPARAM wParam,
                                         LPARAM /*lParam*/) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_INITDIALOG:
      return 0;
    case WM_DESTROY:
      return 1;
    default:
      return 0;
  }
}

HRESULT CTavWriterProp::RefreshControls() {
  HWND page = Window();
  if (writer == nullptr || fileSink == nullptr || page == nullptr) return E_UNEXPECTED;

  // The sink writes nothing while it has no base path, so the buffer starts
  // empty.
  char registryBase[kTextCapacity] = {};
  writer->GetParameter(kParamRegistryBase, registryBase);
  registryBase[kTextCapacity - 1] = '\0';
  SetDlgItemTextA(page, IDC_REGISTRY_BASE, registryBase);

  LONGLONG boundary = 0;
  writer->GetParameter(kParamBoundary, &boundary);
  char boundaryText[32];
  _i64toa(boundary, boundaryText, 10);
  SetDlgItemTextA(page, IDC_MAX_FILE_SIZE, boundaryText);

  LONGLONG duration = 0;
  writer->GetParameter(kParamMaxVolumeDuration, &duration);
  char durationText[48] = {};
  if (duration <= 0) {
    std::strcpy(durationText, kNoDurationLimit);
  } else {
    // 100 ns units as seconds, a fraction only where there is one.
    _i64toa(duration / 10000000, durationText, 10);
    const LONGLONG rest = duration % 10000000;
    // The rest is added to 10000000 so that its leading zeros survive the conversion; the extra 1
    // is skipped when appending. For 10500000 the whole part is "1" and the rest 500000, which
    // becomes "10500000", is trimmed to "105" and appended as "05": "1.05 s".
    if (rest != 0) {
      char fraction[16];
      _i64toa(10000000 + rest, fraction, 10);
      size_t digits = std::strlen(fraction);
      while (digits > 2 && fraction[digits - 1] == '0') --digits;
      fraction[digits] = '\0';
      std::strcat(durationText, ".");
      std::strcat(durationText, fraction + 1);
    }
    std::strcat(durationText, " s");
  }
  SetDlgItemTextA(page, IDC_MAX_DURATION, durationText);

  // These defaults are what the page shows when the sink has no current file to report.
  const char *description = StreamFormatDescription(0);
  bool largeFilesAllowed = false;
  LPOLESTR name = nullptr;
  CCurFileType current;
  if (SUCCEEDED(fileSink->GetCurFile(&name, &current.type))) {
    CHeapString narrow = TakeName(name);
    SetDlgItemTextA(page, IDC_OUTPUT_FILE, narrow.Text());
    description = StreamFormatDescription(
        StreamFormatFromMediaType(current.type.majortype, current.type.subtype));
    // The file name goes in through the value pointer, and the success of the call is itself the
    // answer.
    largeFilesAllowed =
        SUCCEEDED(writer->GetParameter(kParamFileSystemQuery, const_cast<char *>(narrow.Text())));
  } else if (name != nullptr) {
    // TakeName did not run on this path, so a name handed out despite the failure is freed here.
    CoTaskMemFree(name);
  }
  SetDlgItemTextA(page, IDC_INPUT_STREAM, description);
  SetDlgItemTextA(page, IDC_LARGE_FILES,
                  largeFilesAllowed ? kLargeFilesAllowed : kLargeFilesForbidden);
  return S_OK;
}

HRESULT CTavWriterProp::ApplyControls() {
  HWND page = Window();
  if (writer == nullptr || fileSink == nullptr || page == nullptr) return E_UNEXPECTED;

  // The name goes first, and only when it names another file: naming sets
  // the boundary to the file system's limit and creates the first volume
  // empty, so applying the name shown would undo the boundary typed beside
  // it and empty the output.
  char text[kTextCapacity + 1] = {};
  GetDlgItemTextA(page, IDC_OUTPUT_FILE, text, kTextCapacity + 1);
  // An empty field leaves the output name alone.
  if (text[0] != '\0') {
    LPOLESTR current = nullptr;
    CCurFileType currentType;
    // Stays empty when the sink reports no file, so a typed name then counts as a different one
    // and is set.
    CHeapString currentName;
    if (SUCCEEDED(fileSink->GetCurFile(&current, &currentType.type))) {
      currentName = TakeName(current);
    } else if (current != nullptr) {
      CoTaskMemFree(current);
    }
    if (currentName.Compare(text) != 0) {
      WCHAR *wide = NarrowToWide(text);
      // Out of memory gives the sink a null name, which it refuses: the name
      // stays as it was.
      fileSink->SetFileName(wide, nullptr);
      delete[] wide;
    }
  }

  DWORD extendedAccess = 1;
  writer->SetParameter(kParamExtendedAccess, reinterpret_cast<ULONG_PTR>(&extendedAccess));

  // The buffer still holds the file name, which must not be read as a number if the control yields
  // no text.
  std::memset(text, 0, sizeof text);
  GetDlgItemTextA(page, IDC_MAX_FILE_SIZE, text, kTextCapacity + 1);
  // Text that does not start with a number reads as 0.
  LONGLONG boundary = _atoi64(text);
  writer->SetParameter(kParamBoundary, reinterpret_cast<ULONG_PTR>(&boundary));
  return S_OK;
}

// Edits only mark the page as changed and reach the writer through ApplyControls; the change
// button acts immediately.
void CTavWriterProp::OnCommand(int controlId) {
  switch (controlId) {
    case IDC_OUTPUT_FILE:
    case IDC_MAX_FILE_SIZE:
      SetDirty();
      break;
    case IDC_CHANGE_FILE:
      ChooseOutputFile();
      break;
    default:
      break;
  }
}

void CTavWriterProp::ChooseOutputFile() {
  if (fileSink == nullptr) return;
  LPOLESTR name = nullptr;
  CCurFileType current;
  // Without a current file there is no name or stream type to start the dialog from, so it is not
  // shown.
  if (FAILED(fileSink->GetCurFile(&name, &current.type))) {
    if (name != nullptr) CoTaskMemFree(name);
    return;
  }
  CHeapString narrow = TakeName(name);
  CHeapString drive, directory, fileName, extension;
  narrow.SplitPath(drive, directory, fileName, extension);
  CHeapString initialDirectory(drive.Text());
  initialDirectory.Append(directory.Text());

  char file[kTextCapacity] = {};
  // Copies at most 259 characters; the zeroed last byte keeps a longer name terminated.
  std::strncpy(file, narrow.Text(), kTextCapacity - 1);

  const char *filterList = nullptr;
  // The file types offered follow the format of the current stream; filterList starts as null in
  // case the lookup sets none.
  LookupStreamFormat(StreamFormatFromMediaType(current.type.majortype, current.type.subtype),
                     &filterList, nullptr);

  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Window();
  dialog.lpstrFilter = filterList;
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = file;
  dialog.nMaxFile = kTextCapacity;
  dialog.lpstrInitialDir = initialDirectory.IsEmpty() ? nullptr : initialDirectory.Text();
  // The overwrite question matters because naming a file creates its first volume empty.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  // Cancelling the dialog leaves the sink and the controls untouched.
  if (!GetSaveFileNameA(&dialog)) return;

  file[kTextCapacity - 1] = '\0';
  WCHAR *wide = NarrowToWide(file);
  if (wide == nullptr) return;
  const HRESULT named = fileSink->SetFileName(wide, nullptr);
  delete[] wide;
  // A new name also resets the boundary, so all controls are read again and not just the file
  // name.
  if (SUCCEEDED(named)) RefreshControls();
}
