/*
 * Gives the interface ids and the time and format GUIDs their single definitions, which
 * QueryInterface and media type checks compare by value. Two constexpr helpers build the families
 * that differ only in the first field; the others are written out in full.
 */
#include "platform/posix/dshow.h"

namespace {
// The core filter-graph interfaces: 56a868xx-0ad4-11ce-b03a-0020af0ba770.
constexpr GUID GraphGuid(uint32_t data1) {
  // The argument fills the first field only: 0x56A86891 gives
  // 56a86891-0ad4-11ce-b03a-0020af0ba770.
  return {data1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
// The time formats: 7b78557x-8c82-11cf-bc0c-00aa00ac74f6.
constexpr GUID TimeFormatGuid(uint32_t data1) {
  return {data1, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
}
}  // namespace

// A namespace-scope const has internal linkage unless an extern declaration comes first, so the
// header with that declaration must stay included or other files will fail to link.
const IID IID_IPin = GraphGuid(0x56A86891);
const IID IID_IEnumPins = GraphGuid(0x56A86892);
const IID IID_IEnumFilters = GraphGuid(0x56A86893);
const IID IID_IBaseFilter = GraphGuid(0x56A86895);
const IID IID_IReferenceClock = GraphGuid(0x56A86897);
const IID IID_IMediaFilter = GraphGuid(0x56A86899);
const IID IID_IMediaSample = GraphGuid(0x56A8689A);
const IID IID_IMemAllocator = GraphGuid(0x56A8689C);
const IID IID_IMemInputPin = GraphGuid(0x56A8689D);
const IID IID_IFilterGraph = GraphGuid(0x56A8689F);
const IID IID_IMediaEventSink = GraphGuid(0x56A868A2);
const IID IID_IQualityControl = GraphGuid(0x56A868A5);
const IID IID_IMediaPosition = GraphGuid(0x56A868B2);
// Outside the 0ad4-11ce family, so GraphGuid cannot build it.
const IID IID_IEnumMediaTypes = {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const IID IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
const IID IID_IFileSinkFilter = {
    0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
const IID IID_IAMovieSetup = {
    0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};

const GUID TIME_FORMAT_FRAME = TimeFormatGuid(0x7B785570);
const GUID TIME_FORMAT_BYTE = TimeFormatGuid(0x7B785571);
const GUID TIME_FORMAT_SAMPLE = TimeFormatGuid(0x7B785572);
const GUID TIME_FORMAT_FIELD = TimeFormatGuid(0x7B785573);
const GUID TIME_FORMAT_MEDIA_TIME = TimeFormatGuid(0x7B785574);

// Not an all-zero GUID, so a zeroed formattype does not compare equal to it.
const GUID FORMAT_None = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
