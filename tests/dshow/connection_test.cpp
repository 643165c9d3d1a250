/*
 * Connects the sample source to the test renderer and checks which media type is settled on, which
 * errors refuse a connection and what remains on both pins afterwards. Tests shape the negotiation
 * through the renderer pin's accepted and preferred types and the types added to the source pin.
 * Connect passes a full type, a partial type or none, and each takes a different path. Later tests
 * cover the type enumerator and the pin's identity strings, where the caller frees the returned
 * memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dshow/wide_text.h"
#include "graph_fixture.h"

namespace {
class ConnectionTest : public GraphTest {
 protected:
  // The returned struct owns its format block. It is copied into a CMediaType, which duplicates
  // the block, so the original can be freed before returning.
  CMediaType Connected(IPin *pin) {
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(pin->ConnectionMediaType(&type), S_OK);
    CMediaType copy(type);
    FreeMediaType(type);
    return copy;
  }
};

TEST_F(ConnectionTest, FullTypeConnectsBothEndsWithThatType) {
  ASSERT_EQ(ConnectStream(), S_OK);
  const CMediaType expected = MakeType(kMajorStream, kSubProgram);
  EXPECT_TRUE(Connected(renderer->Input()) == expected);
  EXPECT_TRUE(Connected(source->Pin()) == expected);
  ComPtr<IPin> peer;
  ASSERT_EQ(renderer->Input()->ConnectedTo(peer.Out()), S_OK);
  EXPECT_EQ(peer.Get(), static_cast<IPin *>(source->Pin()));
  // The source settled on an allocator and told the input pin.
  EXPECT_NE(renderer->Input()->Allocator(), nullptr);
  // Both ends must hold the same allocator, not merely one each, for samples to come from a shared
  // pool.
  EXPECT_EQ(renderer->Input()->Allocator(), source->Pin()->Allocator());
}

TEST_F(ConnectionTest, WithoutATypeTheReceiversTypesComeFirstThenTheSources) {
  renderer->Input()->acceptedMajorTypes = {kMajorVideo};
  // The stream type is listed first but the pin accepts video only, so the second entry wins. It
  // also beats the source's acceptable kSubProgram type, which shows the receiver's list is tried
  // first.
  renderer->Input()->preferredTypes = {MakeType(kMajorStream, kSubAvi), MakeType(kMajorVideo, kSubAvi)};
  source->Pin()->AddMediaType(MakeType(kMajorVideo, kSubProgram));
  ASSERT_EQ(Connect(nullptr), S_OK);
  EXPECT_TRUE(Connected(renderer->Input()) == MakeType(kMajorVideo, kSubAvi));

  // With no acceptable type of the receiver, the source's own is taken.
  ASSERT_EQ(graph->Disconnect(renderer->Input()), S_OK);
  // Each end keeps its own connection state, so both must be broken before connecting again.
  ASSERT_EQ(graph->Disconnect(source->Pin()), S_OK);
  renderer->Input()->preferredTypes.clear();
  ASSERT_EQ(Connect(nullptr), S_OK);
  EXPECT_TRUE(Connected(renderer->Input()) == MakeType(kMajorVideo, kSubProgram));
}

TEST_F(ConnectionTest, PartialTypeSelectsAmongTheOfferedTypes) {
  source->Pin()->AddMediaType(MakeType(kMajorStream, kSubProgram));
  source->Pin()->AddMediaType(MakeType(kMajorVideo, kSubAvi));
  // A null major type acts as a wildcard. The stream offer fails on its subtype, the video offer
  // matches, and the connection carries the full offered type instead of the pattern.
  const CMediaType pattern = MakeType(GUID_NULL, kSubAvi);
  ASSERT_EQ(Connect(&pattern), S_OK);
  EXPECT_TRUE(Connected(renderer->Input()) == MakeType(kMajorVideo, kSubAvi));
}

TEST_F(ConnectionTest, NoAcceptableTypeLeavesBothUnconnected) {
  renderer->Input()->acceptedMajorTypes = {kMajorVideo};
  source->Pin()->AddMediaType(MakeType(kMajorStream, kSubProgram));
  // Without a given type the search runs out of candidates. With a full type there is no search,
  // so the refusal of that one type is reported instead.
  EXPECT_EQ(Connect(nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_EQ(ConnectStream(), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(renderer->Input()->IsConnected());
  EXPECT_FALSE(source->Pin()->IsConnected());
}

TEST_F(ConnectionTest, SetMediaTypeFailureRefusesTheConnectionWithItsAnswer) {
  // The type passes the acceptance check and fails only when it is set, so the pin has already
  // begun connecting. BreakConnect must follow to undo that, and the pin's own error reaches the
  // caller.
  renderer->Input()->setTypeResult = E_FAIL;
  EXPECT_EQ(ConnectStream(), E_FAIL);
  EXPECT_FALSE(renderer->Input()->IsConnected());
  EXPECT_FALSE(source->Pin()->IsConnected());
  EXPECT_EQ(source->Pin()->Allocator(), nullptr);
  const std::vector<std::string> &calls = renderer->Input()->calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SetMediaType");
  EXPECT_EQ(calls[1], "BreakConnect");
  AM_MEDIA_TYPE type{};
  // Filled in beforehand so that the check below proves the failing call clears the struct.
  type.majortype = kMajorVideo;
  EXPECT_EQ(renderer->Input()->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_TRUE(IsEqualGUID(type.majortype, GUID_NULL));
}

TEST_F(ConnectionTest, ConnectionRules) {
  // Two inputs cannot connect; an input pin does not start a connection.
  const CMediaType type = MakeType(kMajorStream, kSubProgram);
  EXPECT_EQ(renderer->Spare()->ReceiveConnection(renderer->Input(), &type), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(ConnectStream(), S_OK);
  EXPECT_EQ(ConnectStream(), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(renderer->Input()->ReceiveConnection(source->Pin(), &type), VFW_E_ALREADY_CONNECTED);

  ASSERT_EQ(graph->Pause(), S_OK);
  EXPECT_EQ(renderer->Input()->Disconnect(), VFW_E_NOT_STOPPED);
  // This pin is unconnected, but its filter is paused, and that alone is enough to refuse.
  EXPECT_EQ(renderer->Spare()->ReceiveConnection(source->Pin(), &type), VFW_E_NOT_STOPPED);
  ASSERT_EQ(graph->Stop(), S_OK);

  EXPECT_EQ(renderer->Input()->Disconnect(), S_OK);
  // Breaking a connection that does not exist is a harmless repeat, answered with S_FALSE instead
  // of an error.
  EXPECT_EQ(renderer->Input()->Disconnect(), S_FALSE);
  ComPtr<IPin> peer;
  EXPECT_EQ(renderer->Input()->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer.Get(), nullptr);
  EXPECT_EQ(renderer->Input()->Allocator(), nullptr);  // released at the break
}

TEST_F(ConnectionTest, QueryAcceptAndTheTypeEnumerator) {
  renderer->Input()->acceptedMajorTypes = {kMajorVideo};
  const CMediaType video = MakeType(kMajorVideo, kSubAvi);
  const CMediaType stream = MakeType(kMajorStream, kSubAvi);
  EXPECT_EQ(renderer->Input()->QueryAccept(&video), S_OK);
  // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would take a refusal
  // for acceptance.
  EXPECT_EQ(renderer->Input()->QueryAccept(&stream), S_FALSE);

  source->Pin()->AddMediaType(stream);
  source->Pin()->AddMediaType(video);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(source->Pin()->EnumMediaTypes(types.Out()), S_OK);
  AM_MEDIA_TYPE *got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_TRUE(CMediaType(*got[0]) == stream);
  EXPECT_TRUE(CMediaType(*got[1]) == video);
  // The comparisons above worked on temporary copies, so the enumerator's structs still have to be
  // freed.
  DeleteMediaType(got[0]);
  DeleteMediaType(got[1]);
  // A new type makes the walk stale until Reset.
  source->Pin()->AddMediaType(video);
  EXPECT_EQ(types->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(types->Reset(), S_OK);
  // The list now holds stream, video and video. Skipping two leaves one for Next, after which the
  // last Skip has nothing left.
  EXPECT_EQ(types->Skip(2), S_OK);
  ASSERT_EQ(types->Next(1, got, nullptr), S_OK);
  DeleteMediaType(got[0]);
  EXPECT_EQ(types->Skip(1), S_FALSE);
}

TEST_F(ConnectionTest, QueryIdIsTheNameInTaskMemory) {
  LPWSTR id = nullptr;
  ASSERT_EQ(renderer->Input()->QueryId(&id), S_OK);
  EXPECT_EQ(WideLength(id), 5u);
  EXPECT_TRUE(WideEqual(id, OLESTR("Input")));
  CoTaskMemFree(id);
  // Starts as the opposite of the expected answer, so a call that writes nothing is noticed.
  PIN_DIRECTION direction = PINDIR_INPUT;
  EXPECT_EQ(source->Pin()->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
}
}  // namespace
