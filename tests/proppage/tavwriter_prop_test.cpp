// The page as a property frame drives it: connected to a real sink,
// activated, typed into, applied, its Save-As dialog answered by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/recording_graph.h"
#include "host/sample_source.h"
#include "dshow/media_type.h"
#include "api/resource.h"
#include "filter/tavwriter.h"
#include "platform/media_types.h"
#include "proppage/tavwriter_prop.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"
#include "util/system_queries.h"

namespace {

// What the last Save-As dialog was given, and what the "user" answers.
struct SaveAsScript {
  // While this stays false the dialog answers as if the user had cancelled; SetUp puts it back to
  // false for each test.
  bool confirm = false;
  std::string answer;
  int calls = 0;
  // The dialog's fields are copied out during the call, because the structure belongs to the page
  // and need not exist any more when the test checks them.
  DWORD structSize = 0, flags = 0, filterIndex = 0, maxFile = 0;
  std::string initialFile, initialDirectory, firstFilterLabel;
  bool hasOwner = false, hasTitle = false, hasDefaultExtension = false, hasFileTitle = false;
};
// The chooser is a plain function with no context argument, so the script has to be reachable as a
// global.
SaveAsScript script;

// Records the request first and answers afterwards, so a cancelled dialog can be inspected too. On
// cancel the page's file name buffer is left as it came in.
BOOL ScriptedSaveAs(LPOPENFILENAMEA dialog) {
  ++script.calls;
  script.structSize = dialog->lStructSize;
  script.flags = dialog->Flags;
  script.filterIndex = dialog->nFilterIndex;
  script.maxFile = dialog->nMaxFile;
  script.initialFile = dialog->lpstrFile;
  // A std::string cannot be assigned a null pointer, so an absent directory is recorded as an
  // empty one.
  script.initialDirectory = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : "";
  // The filter is a run of zero-terminated strings, label and pattern in turn. Assigning it as a C
  // string stops at the first zero and so keeps just the first label.
  script.firstFilterLabel = dialog->lpstrFilter ? dialog->lpstrFilter : "";
  script.hasOwner = dialog->hwndOwner != nullptr;
  script.hasTitle = dialog->lpstrTitle != nullptr;
  script.hasDefaultExtension = dialog->lpstrDefExt != nullptr;
  script.hasFileTitle = dialog->lpstrFileTitle != nullptr;
  if (!script.confirm) return FALSE;
  // With nMaxFile at 260, at most 259 characters are copied and the last byte is not touched. A
  // shorter answer is padded with zeros, so nothing of the old name remains behind it.
  std::strncpy(dialog->lpstrFile, script.answer.c_str(), dialog->nMaxFile - 1);
  return TRUE;
}

// NarrowToWide hands over an array that the caller must free with delete[], hence the copy into a
// string.
std::u16string Wide(const std::string &text) {
  WCHAR *wide = NarrowToWide(text.c_str());
  std::u16string result(wide);
  delete[] wide;
  return result;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before anything is created, so that the writer and the page both run against the
    // isolated registry.
    UseIsolatedRegistry();
    script = SaveAsScript();
    SetSaveFileChooser(ScriptedSaveAs);
    HRESULT hr = S_OK;
    writer = CTavwriter::CreateInstance(nullptr, &hr);
    ASSERT_NE(writer, nullptr);
    // This count is the fixture's own hold on the writer; NonDelegatingRelease in TearDown gives
    // it back.
    writer->NonDelegatingAddRef();
    // The two result codes are not looked at: a failed query leaves its pointer null, and the
    // ASSERT_TRUE below catches that.
    writer->NonDelegatingQueryInterface(IID_ITavwriter, reinterpret_cast<void **>(&tav));
    writer->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink));
    ASSERT_TRUE(tav && sink);
    page = static_cast<CTavWriterProp *>(CTavWriterProp::CreateInstance(nullptr, &hr));
    ASSERT_NE(page, nullptr);
    page->NonDelegatingAddRef();
  }
  // Runs even when SetUp stopped at a failed assertion, so each pointer is tested before use. Some
  // tests also call it directly, followed by SetUp, to get a fresh writer and page within one
  // test.
  void TearDown() override {
    if (page != nullptr) {
      // The dialog goes while the page still holds its sink, which reverses the order in Show.
      if (page->Window() != nullptr) page->Deactivate();
      // Zero objects make the page let go of the writer and the sink before the fixture releases
      // its own references to them.
      page->SetObjects(0, nullptr);
      page->NonDelegatingRelease();
    }
    // Only Connect sets the graph, and it sets the source right after it, so this one test covers
    // both.
    if (graph != nullptr) {
      graph->Release();
      source->Release();
    }
    if (tav != nullptr) tav->Release();
    if (sink != nullptr) sink->Release();
    if (writer != nullptr) writer->NonDelegatingRelease();
    SetSaveFileChooser(nullptr);
  }

  // The frame's order: objects, then the dialog.
  void Show() {
    // A failed ASSERT_ returns from Show only; the test that called it carries on.
    IUnknown *object = writer->GetNonDelegatingUnknown();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    const RECT place{0, 0, 375, 276};
    ASSERT_EQ(page->Activate(nullptr, &place, FALSE), S_OK);
    ASSERT_NE(page->Window(), nullptr);
  }

  void Name(const std::string &name) { ASSERT_EQ(sink->SetFileName(Wide(name).c_str(), nullptr), S_OK); }

  // Reads from the dialog, so Show must have run. Text beyond 1023 characters would be cut to fit
  // the buffer.
  std::string Control(int id) {
    char text[1024];
    GetDlgItemTextA(page->Window(), id, text, sizeof text);
    return text;
  }

  // Two allocations with different owners' rules meet here: the name from GetCurFile is freed with
  // CoTaskMemFree, the narrowed copy with delete[]. A sink without a name gives an empty string.
  std::string CurrentName() {
    LPOLESTR name = nullptr;
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    if (name == nullptr) return "";
    char *narrow = WideToNarrow(name);
    std::string result(narrow);
    delete[] narrow;
    CoTaskMemFree(name);
    return result;
  }

  // EXPECT_ is used because a fatal ASSERT_ cannot stand in a function that returns a value.
  LONGLONG Boundary() {
    LONGLONG value = 0;
    EXPECT_EQ(tav->GetParameter(0x500, &value), S_OK);
    return value;
  }

  // Connects a source to the writer's pin with the stream type given.
  void Connect(const GUID &major, const GUID &minor) {
    graph = new CRecordingGraph();
    graph->AddRef();
    source = new CSampleSourceFilter(OLESTR("Output"));
    source->AddRef();
    IBaseFilter *filter = nullptr;
    ASSERT_EQ(writer->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                  reinterpret_cast<void **>(&filter)),
              S_OK);
    // Both filters join the graph before the pins are connected, since the graph makes the
    // connection between filters it holds.
    ASSERT_EQ(graph->AddFilter(filter, OLESTR("writer")), S_OK);
    ASSERT_EQ(graph->AddFilter(source, OLESTR("source")), S_OK);
    IPin *input = nullptr;
    ASSERT_EQ(filter->FindPin(OLESTR("Input"), &input), S_OK);
    CMediaType type;
    type.majortype = major;
    type.subtype = minor;
    ASSERT_EQ(graph->ConnectDirect(source->Pin(), input, &type), S_OK);
    // Gives back the references that FindPin and the interface query added; the fixture's own hold
    // on the writer is separate and stays.
    input->Release();
    filter->Release();
  }

  TempDir dir;
  CUnknown *writer = nullptr;
  ITavwriter *tav = nullptr;
  IFileSinkFilter *sink = nullptr;
  CTavWriterProp *page = nullptr;
  CRecordingGraph *graph = nullptr;
  CSampleSourceFilter *source = nullptr;
};

// Goes through the page's connection states in order: null object, unsuitable object, no object at
// activation, a real writer, and disconnected again.
TEST_F(PageTest, ConnectNeedsBothInterfaces) {
  EXPECT_EQ(page->OnConnect(nullptr), E_POINTER);
  // The page answers neither ITavwriter nor IFileSinkFilter.
  IUnknown *notASink = page->GetNonDelegatingUnknown();
  // A refused object must leave no half-made connection, so both pointers are checked after the
  // error.
  EXPECT_EQ(page->SetObjects(1, &notASink), E_NOINTERFACE);
  EXPECT_EQ(page->Writer(), nullptr);
  EXPECT_EQ(page->FileSink(), nullptr);
  const RECT place{0, 0, 10, 10};
  EXPECT_EQ(page->Activate(nullptr, &place, FALSE), E_UNEXPECTED);
  IUnknown *object = writer->GetNonDelegatingUnknown();
  EXPECT_EQ(page->SetObjects(1, &object), S_OK);
  EXPECT_NE(page->Writer(), nullptr);
  // A count of zero is the frame's way to disconnect, and both interfaces have to be dropped.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(page->Writer(), nullptr);
  EXPECT_EQ(page->FileSink(), nullptr);
}

TEST_F(PageTest, TitleIsSettings) {
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Settings");
  // The title is allocated for the caller, who frees it with the COM allocator.
  CoTaskMemFree(info.pszTitle);
}

TEST_F(PageTest, ShowsTheSinksSettingsUnnamedAndUnconnected) {
  const char base[] = "Software\\Vantrel\\PageTest";
  // Parameters travel as an address cast to an integer: here the address of the characters, for
  // 0x500 that of a 64-bit number.
  ASSERT_EQ(tav->SetParameter(0x7FFFFF00, reinterpret_cast<ULONG_PTR>(base)), S_OK);
  LONGLONG boundary = 123456789;
  tav->SetParameter(0x500, reinterpret_cast<ULONG_PTR>(&boundary));
  Show();
  EXPECT_EQ(Control(IDC_REGISTRY_BASE), base);
  // The first check ties the field to what the sink holds, the second shows that the sink took the
  // number unchanged.
  EXPECT_EQ(Control(IDC_MAX_FILE_SIZE), std::to_string(Boundary()));
  EXPECT_EQ(Control(IDC_MAX_FILE_SIZE), "123456789");
  EXPECT_EQ(Control(IDC_OUTPUT_FILE), "");
  EXPECT_EQ(Control(IDC_INPUT_STREAM), "Unknown Stream Format");
  // Without an output name there is no file system to ask, and the page then shows the refusal.
  EXPECT_EQ(Control(IDC_LARGE_FILES), "Over 4GB access forbidden by file system");
}

// Ten million units make a second, so 6000000000 shows as 600 s, 15000000 as 1.5 s and 400000 as
// 0.04 s, without trailing zeros. Zero is worded as no limit rather than 0 s.
TEST_F(PageTest, ShowsTheLongestAVolumeLastsAsTheHostSetIt) {
  struct Case {
    LONGLONG duration;  // 100 ns units
    const char *shown;
  } cases[] = {{0, "no limit"}, {6000000000, "600 s"}, {15000000, "1.5 s"}, {400000, "0.04 s"}};
  Show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    LONGLONG duration = c.duration;
    ASSERT_EQ(tav->SetParameter(0x504, reinterpret_cast<ULONG_PTR>(&duration)), S_OK);
    // Every refresh reads the sink again.
    ASSERT_EQ(page->RefreshControls(), S_OK);
    EXPECT_EQ(Control(IDC_MAX_DURATION), c.shown);
  }
}

TEST_F(PageTest, ShowsTheOutputAndItsLargeFilePermission) {
  const std::string name = dir.File("movie.mpg");
  // Named before Show, so activation alone has to fill the fields; no refresh is asked for.
  Name(name);
  Show();
  EXPECT_EQ(Control(IDC_OUTPUT_FILE), name);
  // The test directory's file system takes files over 4 GiB.
  EXPECT_EQ(Control(IDC_LARGE_FILES), "Over 4GB access allowed by file system");
}

TEST_F(PageTest, InputStreamTextFollowsTheConnection) {
  struct Case {
    const GUID *major;
    const GUID *minor;
    const char *text;
  } cases[] = {
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, "AVI Data Stream"},
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "MPEG-2 program");
    // Each case needs an unconnected writer, so the fixture is rebuilt inside the loop. The calls
    // stay paired: this TearDown answers the previous SetUp, and gtest's own TearDown answers the
    // last one.
    TearDown();
    SetUp();
    Name(dir.File("in.bin"));
    Connect(*c.major, *c.minor);
    Show();
    const std::string shown = Control(IDC_INPUT_STREAM);
    if (c.text != nullptr) {
      EXPECT_EQ(shown, c.text);
    } else {
      // A null text means that the exact wording is not fixed: it only has to be present and
      // differ from the other two.
      EXPECT_NE(shown, "Unknown Stream Format");
      EXPECT_NE(shown, "AVI Data Stream");
      EXPECT_FALSE(shown.empty());
    }
  }
}

TEST_F(PageTest, ApplyTakesTheBoundaryAsTheSinkHoldsIt) {
  Name(dir.File("movie.mpg"));
  struct Case {
    const char *typed;
    std::string shown;
  } cases[] = {
      {"abc", "4261412863"},  // no digits: 0, which the sink answers with its default
      {"", "4261412863"},
      {"300000000", "300000000"},
      {"300000000xyz", "300000000"},  // leading digits
  };
  Show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // A different value goes in before every case, so the result can only come from Apply.
    // Otherwise "300000000xyz" would pass on the 300000000 left by the case before it.
    LONGLONG other = 200000000;
    tav->SetParameter(0x500, reinterpret_cast<ULONG_PTR>(&other));
    ASSERT_TRUE(SetDlgItemTextA(page->Window(), IDC_MAX_FILE_SIZE, c.typed));
    // Checked before Apply, so that an edit which failed to mark the page shows up here and not as
    // a puzzling value later.
    ASSERT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Control(IDC_MAX_FILE_SIZE), c.shown);
    EXPECT_EQ(std::to_string(Boundary()), c.shown);
  }
  EXPECT_EQ(Boundary(), 300000000);
}

TEST_F(PageTest, ApplyAlwaysTurnsExtendedAccessOn) {
  Show();
  for (DWORD before : {0u, 1u}) {
    SCOPED_TRACE(before);
    tav->SetParameter(0x501, reinterpret_cast<ULONG_PTR>(&before));
    // ApplyControls is called directly, because Apply would refresh afterwards and the refresh may
    // change the flag again.
    ASSERT_EQ(page->ApplyControls(), S_OK);
    // Neither 0 nor 1, so a read that wrote nothing would be noticed.
    DWORD flag = 7;
    ASSERT_EQ(tav->GetParameter(0x501, &flag), S_OK);
    EXPECT_EQ(flag, 1u);
  }
}

TEST_F(PageTest, TheRefreshAfterApplyLeavesExtendedAccessAsTheFileSystemAllows) {
  // The large-file probe of the refresh sets the flag from the file system's
  // answer: on for an output on a large-file file system, off without one.
  struct Case {
    bool named;
    DWORD after;
  } cases[] = {{true, 1u}, {false, 0u}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    TearDown();
    SetUp();
    if (c.named) Name(dir.File("movie.mpg"));
    Show();
    DWORD off = 0;
    tav->SetParameter(0x501, reinterpret_cast<ULONG_PTR>(&off));
    // Nothing was typed, so the page is marked by hand in place of an edit.
    page->SetDirty();
    ASSERT_EQ(page->Apply(), S_OK);
    DWORD flag = 7;
    ASSERT_EQ(tav->GetParameter(0x501, &flag), S_OK);
    EXPECT_EQ(flag, c.after);
  }
}

TEST_F(PageTest, ApplyWithTheNameShownKeepsTheOutputAndTheTypedBoundary) {
  const std::string name = dir.File("recorded.mpg");
  Name(name);
  Show();
  // Bytes already recorded under the name.
  ASSERT_TRUE(WriteWholeFile(name, std::string(4096, 'x')));
  ASSERT_TRUE(TypeDlgItemTextA(page->Window(), IDC_MAX_FILE_SIZE, "300000000"));
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(FileSize(name), 4096);
  EXPECT_EQ(Boundary(), 300000000);
  EXPECT_EQ(Control(IDC_MAX_FILE_SIZE), "300000000");
}

TEST_F(PageTest, ApplyWithAnEmptyFileFieldKeepsTheName) {
  const std::string name = dir.File("keep.mpg");
  Name(name);
  Show();
  ASSERT_TRUE(TypeDlgItemTextA(page->Window(), IDC_OUTPUT_FILE, ""));
  // An empty field means no change here, not an output without a name.
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(CurrentName(), name);
  EXPECT_EQ(Control(IDC_OUTPUT_FILE), name);  // the refresh shows it again
}

TEST_F(PageTest, ApplyWithANewFileNameRenamesTheOutput) {
  Name(dir.File("old.mpg"));
  Show();
  const std::string renamed = dir.File("sub/new.mpg");
  ASSERT_TRUE(TypeDlgItemTextA(page->Window(), IDC_OUTPUT_FILE, renamed.c_str()));
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(CurrentName(), renamed);
  EXPECT_TRUE(FileExists(renamed));  // the sink makes the first volume
  // The page ends clean although the refresh writes into the very fields whose edits mark it.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

TEST_F(PageTest, EditsOfTheTwoFieldsMarkThePageDirty) {
  Show();
  // Brings the page to a known clean state before the edits are tried.
  page->Apply();
  ASSERT_EQ(page->IsPageDirty(), S_FALSE);
  // Read-only fields cannot be typed into, and the button does not dirty.
  EXPECT_FALSE(TypeDlgItemTextA(page->Window(), IDC_REGISTRY_BASE, "x"));
  // The click opens the scripted dialog, which cancels by default, so no rename interferes with
  // the check.
  EXPECT_TRUE(ClickDlgButton(page->Window(), IDC_CHANGE_FILE));
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  for (int id : {IDC_OUTPUT_FILE, IDC_MAX_FILE_SIZE}) {
    SCOPED_TRACE(id);
    // Clears the mark left by the previous control, so each of the two must set it by itself.
    page->Apply();
    ASSERT_EQ(page->IsPageDirty(), S_FALSE);
    page->OnCommand(id);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
  }
}

TEST_F(PageTest, MessageAnswers) {
  Show();
  HWND window = page->Window();
  EXPECT_EQ(page->OnReceiveMessage(window, WM_DESTROY, 0, 0), 1);
  EXPECT_EQ(page->OnReceiveMessage(window, WM_INITDIALOG, 0, 0), 0);
  EXPECT_EQ(page->OnReceiveMessage(window, 0x0200 /* mouse move */, 0, 0), 0);
  // The control's id sits in the low word of the parameter and the notification code, here 0, in
  // the high word.
  EXPECT_EQ(page->OnReceiveMessage(window, WM_COMMAND, MAKEWPARAM(IDC_MAX_FILE_SIZE, 0), 0), 0);
}

TEST_F(PageTest, SaveAsOffersTheStreamsFileTypesAndRenamesAtOnce) {
  const std::string name = dir.File("clip.avi");
  Name(name);
  Connect(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
  Show();
  page->Apply();
  const std::string chosen = dir.File("chosen.avi");
  script.confirm = true;
  script.answer = chosen;
  ASSERT_TRUE(ClickDlgButton(page->Window(), IDC_CHANGE_FILE));
  ASSERT_EQ(script.calls, 1);
  EXPECT_EQ(script.structSize, 152u);
  EXPECT_EQ(script.flags, 6u);
  EXPECT_EQ(script.filterIndex, 0u);
  EXPECT_EQ(script.maxFile, 260u);
  // The first label follows the connected stream type; the unconnected case below gets the one for
  // all files.
  EXPECT_EQ(script.firstFilterLabel, "AVI Files (*.avi)");
  EXPECT_EQ(script.initialFile, name);
  // The directory is the current name without its last part and keeps the closing slash.
  EXPECT_EQ(script.initialDirectory, dir.Path() + "/");
  EXPECT_TRUE(script.hasOwner);
  EXPECT_FALSE(script.hasTitle || script.hasDefaultExtension || script.hasFileTitle);
  // The sink has the new name straight after the click, with no Apply in between.
  EXPECT_EQ(CurrentName(), chosen);
  EXPECT_EQ(Control(IDC_OUTPUT_FILE), chosen);
}

TEST_F(PageTest, SaveAsUnconnectedOffersAllFilesAndCancelChangesNothing) {
  const std::string name = dir.File("clip.mpg");
  Name(name);
  Show();
  script.confirm = false;
  ASSERT_TRUE(ClickDlgButton(page->Window(), IDC_CHANGE_FILE));
  ASSERT_EQ(script.calls, 1);
  EXPECT_EQ(script.firstFilterLabel, "All Files (*.*)");
  // A cancelled dialog must leave the sink and the field alone, so both are compared with the old
  // name.
  EXPECT_EQ(CurrentName(), name);
  EXPECT_EQ(Control(IDC_OUTPUT_FILE), name);
}

}  // namespace
