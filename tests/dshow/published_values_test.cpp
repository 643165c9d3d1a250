// The interface ids, GUIDs and status codes the code relies on, against
// their published values. On Windows this checks the SDK headers we build
// against; on POSIX our own declarations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dshow.h"

namespace {
// Writes a GUID as groups of 8-4-4-4-12 upper-case hex digits. The fourth group is the first two
// bytes of Data4 and the last group its other six. Leading zeros are kept: a Data1 of 1 prints as
// 00000001, as in the row for IID_IClassFactory.
std::string Format(const GUID &id) {
  // The text takes 32 digits, 4 hyphens and a terminator, 37 characters, so 40 is enough.
  char text[40];
  // The cast matches %X, which takes an unsigned int, whatever integer type the platform gives
  // Data1. The shorter fields are promoted to int when passed.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

// A row of the GUID table. `id` points at the constant itself, so a row needs a definition to link
// against and not just a declaration. `published` is compared as text and must be in the
// upper-case form that Format writes, without braces.
struct NamedGuid {
  const char *name;
  const GUID *id;
  const char *published;
};

TEST(PublishedValues, InterfaceIdsAndGuids) {
  const NamedGuid table[] = {
      {"IID_IUnknown", &IID_IUnknown, "00000000-0000-0000-C000-000000000046"},
      {"IID_IClassFactory", &IID_IClassFactory, "00000001-0000-0000-C000-000000000046"},
      {"IID_IStream", &IID_IStream, "0000000C-0000-0000-C000-000000000046"},
      {"IID_IPersist", &IID_IPersist, "0000010C-0000-0000-C000-000000000046"},
      {"IID_IDispatch", &IID_IDispatch, "00020400-0000-0000-C000-000000000046"},
      {"IID_ISequentialStream", &IID_ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D"},
      {"IID_ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07"},
      {"IID_IPin", &IID_IPin, "56A86891-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IEnumPins", &IID_IEnumPins, "56A86892-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IEnumFilters", &IID_IEnumFilters, "56A86893-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IBaseFilter", &IID_IBaseFilter, "56A86895-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IReferenceClock", &IID_IReferenceClock, "56A86897-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IMediaFilter", &IID_IMediaFilter, "56A86899-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IMediaSample", &IID_IMediaSample, "56A8689A-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IMemAllocator", &IID_IMemAllocator, "56A8689C-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IMemInputPin", &IID_IMemInputPin, "56A8689D-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IFilterGraph", &IID_IFilterGraph, "56A8689F-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IMediaEventSink", &IID_IMediaEventSink, "56A868A2-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IQualityControl", &IID_IQualityControl, "56A868A5-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IMediaPosition", &IID_IMediaPosition, "56A868B2-0AD4-11CE-B03A-0020AF0BA770"},
      {"IID_IEnumMediaTypes", &IID_IEnumMediaTypes, "89C31040-846B-11CE-97D3-00AA0055595A"},
      {"IID_IMediaSeeking", &IID_IMediaSeeking, "36B73880-C2C8-11CF-8B46-00805F6CEF60"},
      {"IID_IFileSinkFilter", &IID_IFileSinkFilter, "A2104830-7C70-11CF-8BCE-00AA00A3F1A6"},
      {"IID_IAMovieSetup", &IID_IAMovieSetup, "A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20"},
      {"TIME_FORMAT_FRAME", &TIME_FORMAT_FRAME, "7B785570-8C82-11CF-BC0C-00AA00AC74F6"},
      {"TIME_FORMAT_BYTE", &TIME_FORMAT_BYTE, "7B785571-8C82-11CF-BC0C-00AA00AC74F6"},
      {"TIME_FORMAT_SAMPLE", &TIME_FORMAT_SAMPLE, "7B785572-8C82-11CF-BC0C-00AA00AC74F6"},
      {"TIME_FORMAT_FIELD", &TIME_FORMAT_FIELD, "7B785573-8C82-11CF-BC0C-00AA00AC74F6"},
      {"TIME_FORMAT_MEDIA_TIME", &TIME_FORMAT_MEDIA_TIME, "7B785574-8C82-11CF-BC0C-00AA00AC74F6"},
      {"FORMAT_None", &FORMAT_None, "0F6417D6-C318-11D0-A43F-00A0C9223196"},
      {"GUID_NULL", &GUID_NULL, "00000000-0000-0000-0000-000000000000"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong rows. The name is
  // added because the two values alone do not say which constant failed.
  for (const NamedGuid &entry : table) EXPECT_EQ(Format(*entry.id), entry.published) << entry.name;
}

// A row of the status table. HRESULT is signed and failure codes have the top bit set, so the
// published value is kept unsigned, as it is usually written.
struct NamedCode {
  const char *name;
  HRESULT value;
  uint32_t published;
};

// `#name` takes the argument before macro expansion, so a message shows E_POINTER and not its
// number, while the second use expands to the value. Writing the name once keeps the two in step.
#define CODE(name, published) {#name, name, published}

// The three VFW_S_ codes have the top bit clear, for instance 0x00040103, so SUCCEEDED holds for
// them. A caller that must tell them from S_OK has to compare the value.
TEST(PublishedValues, StatusCodes) {
  const NamedCode table[] = {
      CODE(E_NOINTERFACE, 0x80004002u), CODE(E_POINTER, 0x80004003u),
      CODE(E_ABORT, 0x80004004u), CODE(E_ACCESSDENIED, 0x80070005u),
      CODE(CLASS_E_NOAGGREGATION, 0x80040110u), CODE(CLASS_E_CLASSNOTAVAILABLE, 0x80040111u),
      CODE(REGDB_E_CLASSNOTREG, 0x80040154u),
      CODE(STG_E_INVALIDFUNCTION, 0x80030001u), CODE(STG_E_ACCESSDENIED, 0x80030005u),
      CODE(STG_E_INSUFFICIENTMEMORY, 0x80030008u), CODE(STG_E_INVALIDPOINTER, 0x80030009u),
      CODE(STG_E_WRITEFAULT, 0x8003001Du), CODE(STG_E_READFAULT, 0x8003001Eu),
      CODE(STG_E_INVALIDPARAMETER, 0x80030057u), CODE(STG_E_MEDIUMFULL, 0x80030070u),
      CODE(STG_E_INVALIDFLAG, 0x800300FFu),
      CODE(VFW_S_NO_MORE_ITEMS, 0x00040103u), CODE(VFW_S_STATE_INTERMEDIATE, 0x00040237u),
      CODE(VFW_S_NO_STOP_TIME, 0x00040270u),
      CODE(VFW_E_INVALIDMEDIATYPE, 0x80040200u), CODE(VFW_E_NEED_OWNER, 0x80040202u),
      CODE(VFW_E_ENUM_OUT_OF_SYNC, 0x80040203u), CODE(VFW_E_ALREADY_CONNECTED, 0x80040204u),
      CODE(VFW_E_NO_ACCEPTABLE_TYPES, 0x80040207u), CODE(VFW_E_INVALID_DIRECTION, 0x80040208u),
      CODE(VFW_E_NOT_CONNECTED, 0x80040209u), CODE(VFW_E_NO_ALLOCATOR, 0x8004020Au),
      CODE(VFW_E_RUNTIME_ERROR, 0x8004020Bu), CODE(VFW_E_BUFFER_OVERFLOW, 0x8004020Du),
      CODE(VFW_E_BADALIGN, 0x8004020Eu), CODE(VFW_E_ALREADY_COMMITTED, 0x8004020Fu),
      CODE(VFW_E_BUFFERS_OUTSTANDING, 0x80040210u), CODE(VFW_E_NOT_COMMITTED, 0x80040211u),
      CODE(VFW_E_SIZENOTSET, 0x80040212u), CODE(VFW_E_NOT_FOUND, 0x80040216u),
      CODE(VFW_E_CANNOT_CONNECT, 0x80040217u), CODE(VFW_E_NOT_STOPPED, 0x80040224u),
      CODE(VFW_E_WRONG_STATE, 0x80040227u), CODE(VFW_E_TYPE_NOT_ACCEPTED, 0x8004022Au),
      CODE(VFW_E_TIMEOUT, 0x8004022Eu), CODE(VFW_E_SAMPLE_TIME_NOT_SET, 0x80040249u),
      CODE(VFW_E_MEDIA_TIME_NOT_SET, 0x80040251u), CODE(VFW_E_NO_TIME_FORMAT_SET, 0x80040252u),
      CODE(VFW_E_NOT_IN_GRAPH, 0x8004025Fu),
  };
  // The cast brings both sides to the same signedness: E_NOINTERFACE is -2147467262 as an HRESULT
  // and 0x80004002 after it.
  for (const NamedCode &entry : table)
    EXPECT_EQ(static_cast<uint32_t>(entry.value), entry.published) << entry.name;
}

// States, directions and flags pass between filters as plain integers, so a changed value would
// still compile and mislead the other side.
TEST(PublishedValues, EnumerationsAndEventCodes) {
  EXPECT_EQ(State_Stopped, 0);
  EXPECT_EQ(State_Paused, 1);
  EXPECT_EQ(State_Running, 2);
  EXPECT_EQ(PINDIR_INPUT, 0);
  EXPECT_EQ(PINDIR_OUTPUT, 1);
  EXPECT_EQ(STGTY_STREAM, 2);
  EXPECT_EQ(STREAM_SEEK_END, 2);
  EXPECT_EQ(STATFLAG_NONAME, 1);
  EXPECT_EQ(LOCK_EXCLUSIVE, 2);
  EXPECT_EQ(EC_COMPLETE, 1);
  EXPECT_EQ(EC_USER, 0x8000);
  EXPECT_EQ(AM_SEEKING_CanSeekBackwards, 4);
  EXPECT_EQ(AM_SEEKING_AbsolutePositioning, 1);
  EXPECT_EQ(MAX_PIN_NAME, 128);
  // Both sizes are those with 8-byte pointers. In AM_MEDIA_TYPE the fields before pUnk end at 60,
  // pUnk is aligned to 64 and ends at 72, cbFormat ends at 76, and pbFormat runs from 80 to 88.
  EXPECT_EQ(sizeof(AM_MEDIA_TYPE), 88u);
  EXPECT_EQ(sizeof(STATSTG), 80u);
}
}  // namespace
