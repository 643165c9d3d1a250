/*
 * Checks CPosPassThru, which answers IMediaSeeking and IMediaPosition for a filter by asking the
 * peer of its input pin. Some tests use the real renderer of GraphTest to see what is answered
 * with no seeking upstream. The PeerSeekingTest cases replace pin, peer and seeking interface with
 * mocks, so a call runs through ConnectedTo on the pin and QueryInterface on the peer to the
 * mocked method. The last test aggregates the object into a filter and checks that its identity
 * and references follow the outer object.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dshow/pos_pass_thru.h"
#include "graph_fixture.h"

namespace {
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// Plays the upstream seeking interface. AddRef and Release return fixed counts and delete nothing,
// because the fixture holds the mock as a member.
class MockSeeking : public IMediaSeeking {
 public:
  MOCK_METHOD(HRESULT, QueryInterface, (REFIID, void **), (override));
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  MOCK_METHOD(HRESULT, GetCapabilities, (DWORD *), (override));
  MOCK_METHOD(HRESULT, CheckCapabilities, (DWORD *), (override));
  MOCK_METHOD(HRESULT, IsFormatSupported, (const GUID *), (override));
  MOCK_METHOD(HRESULT, QueryPreferredFormat, (GUID *), (override));
  MOCK_METHOD(HRESULT, GetTimeFormat, (GUID *), (override));
  MOCK_METHOD(HRESULT, IsUsingTimeFormat, (const GUID *), (override));
  MOCK_METHOD(HRESULT, SetTimeFormat, (const GUID *), (override));
  MOCK_METHOD(HRESULT, GetDuration, (LONGLONG *), (override));
  MOCK_METHOD(HRESULT, GetStopPosition, (LONGLONG *), (override));
  MOCK_METHOD(HRESULT, GetCurrentPosition, (LONGLONG *), (override));
  MOCK_METHOD(HRESULT, ConvertTimeFormat, (LONGLONG *, const GUID *, LONGLONG, const GUID *), (override));
  MOCK_METHOD(HRESULT, SetPositions, (LONGLONG *, DWORD, LONGLONG *, DWORD), (override));
  MOCK_METHOD(HRESULT, GetPositions, (LONGLONG *, LONGLONG *), (override));
  MOCK_METHOD(HRESULT, GetAvailable, (LONGLONG *, LONGLONG *), (override));
  MOCK_METHOD(HRESULT, SetRate, (double), (override));
  MOCK_METHOD(HRESULT, GetRate, (double *), (override));
  MOCK_METHOD(HRESULT, GetPreroll, (LONGLONG *), (override));
};

// A pin whose peer answers IMediaSeeking with `seeking`; only ConnectedTo
// and the peer's QueryInterface are used by the pass-through.
class MockPin : public IPin {
 public:
  MOCK_METHOD(HRESULT, QueryInterface, (REFIID, void **), (override));
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  MOCK_METHOD(HRESULT, Connect, (IPin *, const AM_MEDIA_TYPE *), (override));
  MOCK_METHOD(HRESULT, ReceiveConnection, (IPin *, const AM_MEDIA_TYPE *), (override));
  MOCK_METHOD(HRESULT, Disconnect, (), (override));
  MOCK_METHOD(HRESULT, ConnectedTo, (IPin **), (override));
  MOCK_METHOD(HRESULT, ConnectionMediaType, (AM_MEDIA_TYPE *), (override));
  MOCK_METHOD(HRESULT, QueryPinInfo, (PIN_INFO *), (override));
  MOCK_METHOD(HRESULT, QueryDirection, (PIN_DIRECTION *), (override));
  MOCK_METHOD(HRESULT, QueryId, (LPWSTR *), (override));
  MOCK_METHOD(HRESULT, QueryAccept, (const AM_MEDIA_TYPE *), (override));
  MOCK_METHOD(HRESULT, EnumMediaTypes, (IEnumMediaTypes **), (override));
  MOCK_METHOD(HRESULT, QueryInternalConnections, (IPin **, ULONG *), (override));
  MOCK_METHOD(HRESULT, EndOfStream, (), (override));
  MOCK_METHOD(HRESULT, BeginFlush, (), (override));
  MOCK_METHOD(HRESULT, EndFlush, (), (override));
  MOCK_METHOD(HRESULT, NewSegment, (REFERENCE_TIME, REFERENCE_TIME, double), (override));
};

// A pass-through of its own (not aggregated) for `pin`.
CPosPassThru *MakePassThru(bool isRenderer, IPin *pin) {
  IUnknown *unknown = nullptr;
  EXPECT_EQ(CreatePosPassThru(nullptr, isRenderer ? TRUE : FALSE, pin, &unknown), S_OK);
  IMediaSeeking *seeking = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)), S_OK);
  // Two references exist by now; dropping this one leaves the `seeking` reference, which the
  // caller has to release.
  unknown->Release();
  return static_cast<CPosPassThru *>(seeking);
}

class PosPassThruTest : public GraphTest {};

TEST_F(PosPassThruTest, RendererWithoutUpstreamSeekingAnswersForAStreamThatCannotSeek) {
  ComPtr<CPosPassThru> passThru(MakePassThru(true, renderer->Input()));
  // The same answers are expected twice: first with the input pin unconnected, then with a
  // connected peer that offers no seeking.
  for (int connected = 0; connected < 2; ++connected) {
    SCOPED_TRACE(connected ? "peer without seeking" : "unconnected");
    if (connected) {
      ASSERT_EQ(ConnectStream(), S_OK);
    }
    DWORD caps = 0xFF;
    EXPECT_EQ(passThru->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0u);
    // CheckCapabilities reduces the request to what is available. Nothing is left here, hence
    // E_FAIL and 0.
    caps = AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(passThru->CheckCapabilities(&caps), E_FAIL);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(passThru->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(passThru->IsFormatSupported(&TIME_FORMAT_BYTE), S_FALSE);
    GUID format = GUID_NULL;
    EXPECT_EQ(passThru->GetTimeFormat(&format), S_OK);
    EXPECT_TRUE(IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(passThru->SetTimeFormat(&TIME_FORMAT_BYTE), E_INVALIDARG);
    LONGLONG value = 0;
    EXPECT_EQ(passThru->GetDuration(&value), E_NOTIMPL);
    EXPECT_EQ(passThru->GetCurrentPosition(&value), E_NOTIMPL);
    EXPECT_EQ(passThru->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);
    double rate = 0;
    EXPECT_EQ(passThru->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    EXPECT_EQ(passThru->SetRate(1.0), S_OK);
    // Rate 1.0 asks for no change and is accepted above; 2.0 would need help from upstream.
    EXPECT_EQ(passThru->SetRate(2.0), E_NOTIMPL);
    value = 5;
    EXPECT_EQ(passThru->GetPreroll(&value), S_OK);
    EXPECT_EQ(value, 0);
    // A null source format means the current one, media time, so source and target agree and 77
    // comes through unchanged.
    EXPECT_EQ(passThru->ConvertTimeFormat(&value, nullptr, 77, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(value, 77);
    LONG canSeek = OATRUE;
    EXPECT_EQ(passThru->CanSeekForward(&canSeek), S_OK);
    EXPECT_EQ(canSeek, OAFALSE);
    REFTIME seconds = 0;
    EXPECT_EQ(passThru->get_Duration(&seconds), E_NOTIMPL);
  }
}

// Without the renderer flag there are no fallback answers: the reason comes back as an error,
// VFW_E_NOT_CONNECTED without a peer and E_NOTIMPL when the peer has no IMediaSeeking.
TEST_F(PosPassThruTest, OtherFiltersReportWhyThereIsNoSeeking) {
  ComPtr<CPosPassThru> passThru(MakePassThru(false, renderer->Input()));
  DWORD caps = 0;
  EXPECT_EQ(passThru->GetCapabilities(&caps), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(ConnectStream(), S_OK);
  EXPECT_EQ(passThru->GetCapabilities(&caps), E_NOTIMPL);
  double rate = 0;
  EXPECT_EQ(passThru->GetRate(&rate), E_NOTIMPL);
}

// NiceMock keeps calls without an expectation quiet, so a test states just the calls it cares
// about.
class PeerSeekingTest : public ObjectCountTest {
 protected:
  void SetUp() override {
    ObjectCountTest::SetUp();
    ON_CALL(pin, ConnectedTo(_)).WillByDefault(DoAll(SetArgPointee<0>(&peer), Return(S_OK)));
    // gmock tries the newest matching ON_CALL first, so this catch-all has to come before the
    // IMediaSeeking rule; swapped, it would hide that rule.
    ON_CALL(peer, QueryInterface(_, _)).WillByDefault(Return(E_NOINTERFACE));
    ON_CALL(peer, QueryInterface(IID_IMediaSeeking, _))
        .WillByDefault(DoAll(SetArgPointee<1>(static_cast<void *>(&seeking)), Return(S_OK)));
    // S_OK says the peer already works in the format asked about, so positions need no conversion
    // unless a test overrides this.
    ON_CALL(seeking, IsUsingTimeFormat(_)).WillByDefault(Return(S_OK));
  }
  ::testing::NiceMock<MockPin> pin;
  ::testing::NiceMock<MockPin> peer;
  ::testing::NiceMock<MockSeeking> seeking;
};

TEST_F(PeerSeekingTest, CallsGoUpstreamAndPositionsAreInSeconds) {
  ComPtr<CPosPassThru> passThru(MakePassThru(true, &pin));
  EXPECT_CALL(seeking, GetCapabilities(_))
      .WillRepeatedly(DoAll(SetArgPointee<0>(AM_SEEKING_CanSeekBackwards), Return(S_OK)));
  // Media time counts units of 100 ns, 10000000 to the second: 25000000 reads as 2.5 s, and 1.5 s
  // goes upstream as 15000000.
  EXPECT_CALL(seeking, GetDuration(_)).WillOnce(DoAll(SetArgPointee<0>(25000000), Return(S_OK)));
  EXPECT_CALL(seeking, SetPositions(::testing::Pointee(15000000), AM_SEEKING_AbsolutePositioning,
                                    nullptr, AM_SEEKING_NoPositioning))
      .WillOnce(Return(S_OK));
  // The peer's refusal must reach the caller of put_Rate unchanged.
  EXPECT_CALL(seeking, SetRate(0.5)).WillOnce(Return(VFW_E_WRONG_STATE));

  DWORD caps = 0;
  EXPECT_EQ(passThru->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanSeekBackwards));
  REFTIME seconds = 0;
  EXPECT_EQ(passThru->get_Duration(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, 2.5);
  EXPECT_EQ(passThru->put_CurrentPosition(1.5), S_OK);
  EXPECT_EQ(passThru->put_Rate(0.5), VFW_E_WRONG_STATE);
  LONG canSeek = 0;
  // The capabilities hold just the backwards flag, so this query gives OATRUE and the forward one
  // OAFALSE.
  EXPECT_EQ(passThru->CanSeekBackward(&canSeek), S_OK);
  EXPECT_EQ(canSeek, OATRUE);
  EXPECT_EQ(passThru->CanSeekForward(&canSeek), S_OK);
  EXPECT_EQ(canSeek, OAFALSE);
}

TEST_F(PeerSeekingTest, SecondsConvertFromAnotherTimeFormat) {
  ComPtr<CPosPassThru> passThru(MakePassThru(true, &pin));
  // This newer ON_CALL outranks the one from SetUp. The peer now counts in some other format, so
  // its position 4096 must go through ConvertTimeFormat, where the null source stands for the
  // peer's current format. The mock answers 30000000, which is 3.0 s.
  ON_CALL(seeking, IsUsingTimeFormat(_)).WillByDefault(Return(S_FALSE));
  EXPECT_CALL(seeking, GetCurrentPosition(_)).WillOnce(DoAll(SetArgPointee<0>(4096), Return(S_OK)));
  EXPECT_CALL(seeking, ConvertTimeFormat(_, ::testing::Pointee(TIME_FORMAT_MEDIA_TIME), 4096, nullptr))
      .WillOnce(DoAll(SetArgPointee<0>(30000000), Return(S_OK)));
  REFTIME seconds = 0;
  EXPECT_EQ(passThru->get_CurrentPosition(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, 3.0);
}

TEST_F(PosPassThruTest, AggregatedPassThruBelongsToItsOuterObject) {
  const LONG before = CUnknown::ObjectsActive();
  IUnknown *outer = renderer->GetOwner();
  IUnknown *inner = nullptr;
  ASSERT_EQ(CreatePosPassThru(outer, TRUE, renderer->Input(), &inner), S_OK);
  EXPECT_EQ(CUnknown::ObjectsActive(), before + 1);
  ComPtr<IMediaPosition> position;
  ASSERT_EQ(inner->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(position->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), outer);
  ComPtr<IBaseFilter> filter;
  // IBaseFilter belongs to the outer filter, so finding it from `position` shows that the query
  // was delegated.
  EXPECT_EQ(position->QueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
  UINT count = 9;
  EXPECT_EQ(position->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // These pointers go first, since `position` points into the inner object that the Release of
  // `inner` destroys. Their references were counted on the outer object, so `inner` holds the
  // single one left and its Release returns 0.
  filter.Reset();
  identity.Reset();
  position.Reset();
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(CUnknown::ObjectsActive(), before);
}
}  // namespace
