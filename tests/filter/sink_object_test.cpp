// The component object: its interfaces, naming, parameters and the page.
#include <gtest/gtest.h>

#include <cstring>

#include "dshow/class_factory.h"
#include "filter/output_name.h"
#include "filter/tavwriter_factory.h"
#include "util/system_queries.h"
#include "writer_fixture.h"

namespace {

// Answers "<null>" when GetCurFile succeeds without a name, so tests can tell an unnamed sink from
// an empty one. The two buffers come from different allocators: the narrow copy goes back with
// delete[], the COM string with CoTaskMemFree. EXPECT is used because gtest's ASSERT macros cannot
// stand in a function that returns a value.
std::string CurrentName(CTavwriter *writer) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(writer->GetCurFile(&name, nullptr), S_OK);
  if (name == nullptr) return "<null>";
  char *narrow = WideToNarrow(name);
  std::string result = narrow != nullptr ? narrow : "";
  delete[] narrow;
  CoTaskMemFree(name);
  return result;
}

// COM gives an object one IUnknown pointer for its whole life, so two interfaces belong together
// when these pointers are equal. The reference is dropped at once: the result is for comparing
// only, and the caller's own reference keeps the object alive.
IUnknown *Identity(IUnknown *object) {
  IUnknown *unknown = nullptr;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown));
  if (unknown != nullptr) unknown->Release();
  return unknown;
}

using SinkObjectTest = WriterTest;

TEST_F(SinkObjectTest, EveryInterfaceBelongsToOneObject) {
  const IUnknown *self = writer->GetNonDelegatingUnknown();
  const IID *ids[] = {&IID_IFileSinkFilter, &IID_ITavwriter,    &IID_ISpecifyPropertyPages,
                      &IID_IBaseFilter,     &IID_IMediaFilter,  &IID_IPersist,
                      &IID_IMediaSeeking,   &IID_IMediaPosition, &IID_IUnknown};
  for (const IID *id : ids) {
    IUnknown *answer = nullptr;
    // Each success hands out a reference, which the Release at the end of the pass gives back.
    // ASSERT stops the test before a null answer could be used.
    ASSERT_EQ(writer->NonDelegatingQueryInterface(*id, reinterpret_cast<void **>(&answer)), S_OK);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(Identity(answer), self);
    answer->Release();
  }
  void *none = reinterpret_cast<void *>(1);
  EXPECT_EQ(writer->NonDelegatingQueryInterface(IID_IStream, &none), E_NOINTERFACE);
  EXPECT_EQ(writer->NonDelegatingQueryInterface(IID_IFileSinkFilter, nullptr), E_POINTER);

  CLSID classId{};
  ASSERT_EQ(filter->GetClassID(&classId), S_OK);
  EXPECT_TRUE(IsEqualGUID(classId, CLSID_Tavwriter));
  // The filter reaches the sink's interfaces, and the pin the filter.
  ComPtr<IFileSinkFilter> sink;
  EXPECT_EQ(filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);
  ComPtr<IStream> stream;
  EXPECT_EQ(static_cast<IPin *>(Pin())->QueryInterface(IID_IStream, stream.OutVoid()), S_OK);
  ComPtr<IMemInputPin> input;
  EXPECT_EQ(stream->QueryInterface(IID_IMemInputPin, input.OutVoid()), S_OK);
}

TEST_F(SinkObjectTest, TheFactoryTemplateMakesTheWriter) {
  // Compared with its starting value, not with zero, as objects made by the fixture may be counted
  // too. The inner block makes the smart pointers let go of the factory, filter, parameters and
  // enumerator before the second count; a reference leaked by one of them would keep the count up.
  const LONG before = CUnknown::ObjectsActive();
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassObjectFromTemplates(&kTavwriterTemplate, 1, CLSID_Tavwriter,
                                          IID_IClassFactory, factory.OutVoid()),
              S_OK);
    ComPtr<IBaseFilter> made;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, made.OutVoid()), S_OK);
    ComPtr<ITavwriter> parameters;
    EXPECT_EQ(made->QueryInterface(IID_ITavwriter, parameters.OutVoid()), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(made->EnumPins(pins.Out()), S_OK);
  }
  EXPECT_EQ(CUnknown::ObjectsActive(), before);
  // The module may unload only when no object is left, so the expected answer depends on what was
  // alive before the block.
  EXPECT_EQ(CanUnloadModuleNow(), before == 0 ? S_OK : S_FALSE);
}

TEST_F(SinkObjectTest, GetPagesNamesThePropertyPage) {
  CAUUID pages{};
  ASSERT_EQ(writer->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_TavwriterPropertyPage));
  // The array belongs to the caller once GetPages succeeds.
  CoTaskMemFree(pages.pElems);
  EXPECT_FALSE(IsEqualGUID(CLSID_TavwriterPropertyPage, CLSID_Tavwriter));
  EXPECT_FALSE(IsEqualGUID(IID_ITavwriter, CLSID_Tavwriter));
}

// Windows' limit is 260 characters; the POSIX system's PATH_MAX less its
// terminator, a name at that limit made in directories of its own.
TEST_F(SinkObjectTest, NamesLongerThanTheSystemOpensAreRefused) {
  EXPECT_EQ(writer->SetFileName(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(CurrentName(writer), "<null>");  // unnamed

  const std::string first = dir.File("first.mpg");
  ASSERT_EQ(Name(first), S_OK);
  // Directories of 201 characters, separator included, are added until the rest fits in one path
  // component. With a limit of 4095, a component limit of 255 and a stem of 60, 19 rounds give
  // 3879; the remaining 216 become 212 letters and ".mpg". With a limit of 260 the same stem needs
  // no round.
  std::string stem = dir.File("");
  while (kMaxFileNameLength - stem.size() > kMaxNameLength) stem += std::string(200, 'd') + kPathSeparator;
  const std::string exact = stem + std::string(kMaxFileNameLength - stem.size() - 4, 'n') + ".mpg";
  ASSERT_EQ(exact.size(), kMaxFileNameLength);
  // One character past the limit. The refusal must come before the current name is replaced, so
  // the first name still reads back.
  EXPECT_EQ(Name(exact + "4"), kNameTooLongAnswer);
  EXPECT_EQ(CurrentName(writer), first);
  EXPECT_EQ(Name(exact), S_OK);
  EXPECT_EQ(CurrentName(writer), exact);
  EXPECT_TRUE(FileExists(exact));
}

TEST_F(SinkObjectTest, NullSinkNamesWriteNothingAndTheirLowerCaseTwinsAreFiles) {
  const char *nullNames[] = {"C:\\_NULL_FILE_SINK", "C:\\_NULL_FILE_SINK_0",
                             "C:\\_NULL_FILE_SINK_1", "C:\\_NULL_FILE_SINK_2"};
  // A subtype that tells the two kinds of name apart: a null sink connects with it, an ordinary
  // file name refuses it.
  const GUID uncompressed = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  // On POSIX these are relative names; they land in the test's directory.
  ScopedWorkingDirectory here(dir.Path());
  for (const char *name : nullNames) {
    SCOPED_TRACE(name);
    std::string lower = name;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(IsNullSinkName(name));
    EXPECT_FALSE(IsNullSinkName(lower.c_str()));

    ASSERT_EQ(Name(name), S_OK);
    EXPECT_FALSE(FileExists(name));
    EXPECT_EQ(CurrentName(writer), name);
    // Every type connects; Pause opens nothing; samples are dropped.
    ASSERT_EQ(Connect(MEDIATYPE_Video, uncompressed), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(writer->File().VolumeCount(), 0);
    // The source still gets S_OK, so a graph runs on as if the data had been written.
    EXPECT_EQ(Deliver(Pattern(20000)), S_OK);
    EXPECT_EQ(writer->StagedBytes(), 0u);
    ASSERT_EQ(graph->Stop(), S_OK);
    // A graph's Disconnect breaks only the side it is given, so both pins are released before the
    // next connection.
    ASSERT_EQ(graph->Disconnect(source->Pin()), S_OK);
    ASSERT_EQ(graph->Disconnect(Pin()), S_OK);

    // The twin is an ordinary name: the same type is refused, and Pause
    // opens a volume.
    ASSERT_EQ(Name(lower), S_OK);
    EXPECT_TRUE(FAILED(Connect(MEDIATYPE_Video, uncompressed)));
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(writer->File().VolumeCount(), 1);
    CHeapString volume;
    // The volume's name is fetched before Stop, which empties the volume list. The copy is then
    // used to delete the file, since on Windows the name is absolute and lies outside the test's
    // directory.
    writer->File().GetVolumeName(0, volume);
    EXPECT_TRUE(FileExists(volume.Text()));
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(writer->File().VolumeCount(), 0);
    DeleteFileA(volume.Text());
  }
  // Only the plain name and the suffixes 0 to 2 are special; any other suffix, like a null
  // pointer, is not a null sink.
  EXPECT_FALSE(IsNullSinkName("C:\\_NULL_FILE_SINK_3"));
  EXPECT_FALSE(IsNullSinkName(nullptr));
}

TEST_F(SinkObjectTest, NamingMakesTheMissingDirectoriesAndAnEmptyFile) {
  const std::string a = dir.File("a");
  const std::string b = a + kPathSeparator + "b";
  const std::string name = b + kPathSeparator + "c.mpg";
  ASSERT_EQ(Name(name), S_OK);
  EXPECT_NE(GetFileAttributesA(a.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(GetFileAttributesA(b.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(FileSize(name), 0);
  EXPECT_EQ(writer->File().VolumeCount(), 0);  // created and closed again

  // Where a part of the path is a file, nothing is made and the open fails.
  const std::string blocker = dir.File("blocker");
  ASSERT_TRUE(WriteWholeFile(blocker, "x"));
  const std::string blocked = blocker + kPathSeparator + "d" + kPathSeparator + "e.mpg";
  const HRESULT answer = Name(blocked);
  EXPECT_TRUE(FAILED(answer));
  // The upper half of an HRESULT made from a Win32 error is 0x8007 and the lower half is the error
  // code. Masking accepts any system error, for example 0x80070003, as the exact code may differ
  // between systems.
  EXPECT_EQ(static_cast<uint32_t>(answer) & 0xFFFF0000u, 0x80070000u);
  EXPECT_EQ(ReadWholeFile(blocker), "x");
  EXPECT_EQ(GetFileAttributesA((blocker + kPathSeparator + "d").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SinkObjectTest, ARelativeNameLeavesTheBoundaryAlone) {
  // A distinctive value, so that a boundary reset or overwritten by the naming would show in the
  // read-back.
  ASSERT_EQ(Param(kParamBoundary, 0x12345678), S_OK);
  {
    ScopedWorkingDirectory here(dir.Path());
    EXPECT_EQ(Name("relative.mpg"), S_OK);
    EXPECT_EQ(FileSize(dir.File("relative.mpg")), 0);
  }
  int64_t boundary = 0;
  ASSERT_EQ(writer->GetParameter(kParamBoundary, &boundary), S_OK);
  EXPECT_EQ(boundary, 0x12345678);
}

TEST_F(SinkObjectTest, StreamFormatOverrideOnlyWhileUnconnected) {
  EXPECT_EQ(writer->GetParameter(kParamStreamFormatOverride, nullptr), E_POINTER);
  // Starts at a value other than the expected 0, which proves that the call wrote it. The buffer
  // type depends on the id: a DWORD here, an int64_t for the boundary below.
  DWORD code = 7;
  ASSERT_EQ(writer->GetParameter(kParamStreamFormatOverride, &code), S_OK);
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(Name(dir.File("movie.avi")), S_OK);
  ASSERT_EQ(writer->SetParameter(kParamStreamFormatOverride, kFormatAvi), S_OK);
  ASSERT_EQ(writer->GetParameter(kParamStreamFormatOverride, &code), S_OK);
  EXPECT_EQ(code, static_cast<DWORD>(kFormatAvi));

  // A program stream connection is taken as AVI.
  ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), S_OK);
  EXPECT_EQ(writer->File().StreamFormat(), static_cast<DWORD>(kFormatAvi));
  // The format is fixed once the pin is connected. The refused value must not be stored either, so
  // the AVI code is read again.
  EXPECT_EQ(writer->SetParameter(kParamStreamFormatOverride, kFormatMpeg2Program), E_FAIL);
  ASSERT_EQ(writer->GetParameter(kParamStreamFormatOverride, &code), S_OK);
  EXPECT_EQ(code, static_cast<DWORD>(kFormatAvi));

  // The other ids belong to the file's settings.
  ASSERT_EQ(Param(kParamBoundary, 0x20000000), S_OK);
  int64_t boundary = 0;
  ASSERT_EQ(writer->GetParameter(kParamBoundary, &boundary), S_OK);
  EXPECT_EQ(boundary, 0x20000000);
  EXPECT_EQ(Param(kParamFileSystemQuery, 0), E_UNEXPECTED);
  // Setting an id that has no meaning here is accepted, unlike setting the query id above.
  EXPECT_EQ(Param(0x4242, 0), S_OK);
}

// One row of the media type table. The GUIDs are held by pointer, so they must outlive the rows.
struct ConnectionCase {
  const char *label;
  const GUID *major;
  const GUID *sub;
  DWORD code;  // 0: refused
};

TEST_F(SinkObjectTest, TheMediaTypeChoosesTheStreamFormat) {
  const GUID uncompressed = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  const ConnectionCase cases[] = {
      {"AVI", &MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, kFormatAvi},
      {"stream without subtype", &MEDIATYPE_Stream, &GUID_NULL, kFormatMpeg2Program},
      {"MPEG-2 program", &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM, kFormatMpeg2Program},
      {"uncompressed video", &MEDIATYPE_Video, &uncompressed, 0},
  };
  // One .mpg name serves every row, AVI included: the format follows the media type, not the
  // extension.
  ASSERT_EQ(Name(dir.File("movie.mpg")), S_OK);
  for (const ConnectionCase &c : cases) {
    SCOPED_TRACE(c.label);
    const HRESULT connected = Connect(*c.major, *c.sub);
    if (c.code == 0) {
      EXPECT_TRUE(FAILED(connected));
      EXPECT_FALSE(Pin()->IsConnected());
      continue;
    }
    ASSERT_EQ(connected, S_OK);
    EXPECT_EQ(writer->File().StreamFormat(), c.code);
    AM_MEDIA_TYPE type;
    // The filler makes any field that GetCurFile leaves unwritten show up as 0x5A bytes.
    std::memset(static_cast<void *>(&type), 0x5A, sizeof type);
    LPOLESTR name = nullptr;
    ASSERT_EQ(writer->GetCurFile(&name, &type), S_OK);
    CoTaskMemFree(name);
    GUID major{}, sub{};
    // The expected type is derived from the format code, not from the type offered. The stream
    // without a subtype therefore reads back just as the MPEG-2 program stream does.
    MediaTypeFromStreamFormat(c.code, &major, &sub);
    EXPECT_TRUE(IsEqualGUID(type.majortype, major));
    EXPECT_TRUE(IsEqualGUID(type.subtype, sub));
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
    ASSERT_EQ(graph->Disconnect(source->Pin()), S_OK);
    ASSERT_EQ(graph->Disconnect(Pin()), S_OK);
  }
  // Unconnected: null GUIDs and every other field 0.
  AM_MEDIA_TYPE type;
  std::memset(static_cast<void *>(&type), 0x5A, sizeof type);
  LPOLESTR name = nullptr;
  ASSERT_EQ(writer->GetCurFile(&name, &type), S_OK);
  CoTaskMemFree(name);
  AM_MEDIA_TYPE zero;
  std::memset(static_cast<void *>(&zero), 0, sizeof zero);
  // This compares the whole structure, padding included, so GetCurFile has to clear the block as a
  // whole; zeroing field by field could leave 0x5A in the gaps.
  EXPECT_EQ(std::memcmp(&type, &zero, sizeof type), 0);
  EXPECT_EQ(writer->GetCurFile(nullptr, &type), E_POINTER);
}

TEST_F(SinkObjectTest, AMediaTypeGivenWithTheNameGoesToThePin) {
  const CMediaType type = StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
  // The format is set by naming alone, with no pin connected yet.
  ASSERT_EQ(Name(dir.File("movie.avi"), &type), S_OK);
  EXPECT_EQ(writer->File().StreamFormat(), static_cast<DWORD>(kFormatAvi));
  // Not for a null sink.
  const CMediaType program = StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
  // The type passed here would select the program format if it were used; the AVI format left from
  // the first naming shows that it was ignored.
  ASSERT_EQ(Name("C:\\_NULL_FILE_SINK", &program), S_OK);
  EXPECT_EQ(writer->File().StreamFormat(), static_cast<DWORD>(kFormatAvi));
}

}  // namespace
