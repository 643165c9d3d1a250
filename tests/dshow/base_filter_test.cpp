/*
 * Runs the test renderer inside a recording graph and checks its state changes, event delivery,
 * pin lookup, pin enumeration and reference counts. The fixture puts the renderer and a source
 * into the graph unconnected, so tests about streaming states connect them first. Pins log the
 * calls they receive, and comparing that log shows which transitions reached them. References
 * handed out by the calls must be given back before teardown, where the fixture compares the
 * number of live module objects with the number at the start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dshow/wide_text.h"
#include "graph_fixture.h"

namespace {
using Calls = std::vector<std::string>;

class BaseFilterTest : public GraphTest {};

FILTER_STATE StateOf(IBaseFilter *filter) {
  // Starts from State_Running, so a GetState that succeeds without writing its result would fail
  // the checks for paused and stopped.
  FILTER_STATE state = State_Running;
  EXPECT_EQ(filter->GetState(0, &state), S_OK);
  return state;
}

TEST_F(BaseFilterTest, PauseRunStopDriveTheConnectedPinsOnly) {
  ASSERT_EQ(ConnectStream(), S_OK);
  CTestInputPin *pin = renderer->Input();
  // Connecting logs calls on the pin as well, SetMediaType among them, so the log is emptied to
  // leave just the state changes.
  pin->calls.clear();

  EXPECT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(StateOf(renderer), State_Paused);
  EXPECT_EQ(renderer->Pause(), S_OK);  // paused again: no second Active
  EXPECT_EQ(pin->calls, (Calls{"Active"}));

  EXPECT_EQ(renderer->Run(1234), S_OK);
  EXPECT_EQ(StateOf(renderer), State_Running);
  EXPECT_EQ(renderer->StartTime(), 1234);
  EXPECT_EQ(renderer->Pause(), S_OK);  // from running: no Active
  EXPECT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(StateOf(renderer), State_Stopped);
  EXPECT_EQ(renderer->Stop(), S_OK);  // stopped already: nothing
  // Five further transitions add just two entries: Run and Inactive. Going back from running to
  // paused leaves the pin active, and the repeated Stop finds nothing to do.
  EXPECT_EQ(pin->calls, (Calls{"Active", "Run", "Inactive"}));
  EXPECT_TRUE(renderer->Spare()->calls.empty());
}

TEST_F(BaseFilterTest, RunFromStoppedPausesThroughTheFiltersOwnPause) {
  ASSERT_EQ(ConnectStream(), S_OK);
  renderer->Input()->calls.clear();
  EXPECT_EQ(renderer->Run(0), S_OK);
  // The counter shows that Run on a stopped filter goes through the renderer's own Pause, so work
  // a filter does there is not skipped when the graph starts it directly.
  EXPECT_EQ(renderer->ownPauseCalls, 1);
  EXPECT_EQ(renderer->Input()->calls, (Calls{"Active", "Run"}));
  EXPECT_EQ(renderer->Run(0), S_OK);  // running already: pins are not run again
  EXPECT_EQ(renderer->ownPauseCalls, 1);
  EXPECT_EQ(renderer->Input()->calls, (Calls{"Active", "Run"}));
}

TEST_F(BaseFilterTest, PinFailureStopsTheTransition) {
  ASSERT_EQ(ConnectStream(), S_OK);
  // The pin refuses to become active, and its error must come back unchanged. Run meets the same
  // error because it pauses first, so the filter stays stopped both times.
  renderer->Input()->activeResult = E_OUTOFMEMORY;
  EXPECT_EQ(renderer->Pause(), E_OUTOFMEMORY);
  EXPECT_EQ(StateOf(renderer), State_Stopped);
  EXPECT_EQ(renderer->Run(0), E_OUTOFMEMORY);
  EXPECT_EQ(StateOf(renderer), State_Stopped);
}

TEST_F(BaseFilterTest, AnswersItsFilterInterfaces) {
  const IID *answered[] = {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup,
                           &IID_IUnknown};
  for (const IID *id : answered) {
    // Declared inside the loop so that each reference obtained is released before the next query.
    ComPtr<IUnknown> out;
    EXPECT_EQ(renderer->QueryInterface(*id, out.OutVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(renderer->QueryInterface(IID_IPin, none.OutVoid()), E_NOINTERFACE);
  CLSID id = GUID_NULL;
  EXPECT_EQ(renderer->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualGUID(id, CLSID_TestRenderer));
  EXPECT_EQ(renderer->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(renderer->Register(), S_FALSE);  // no setup data
}

TEST_F(BaseFilterTest, EventsGoToTheGraphAndCompleteCarriesTheFilter) {
  EXPECT_EQ(renderer->NotifyEvent(0xC040, 1, 77), S_OK);
  // The zero passed as the last parameter is replaced on the way: the graph records the renderer's
  // IBaseFilter pointer there, while the first event keeps its 77.
  EXPECT_EQ(renderer->NotifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
  const std::vector<RecordedEvent> events = graph->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 0xC040);
  EXPECT_EQ(events[0].param1, 1);
  EXPECT_EQ(events[0].param2, 77);
  EXPECT_EQ(events[1].code, EC_COMPLETE);
  EXPECT_EQ(events[1].param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(renderer)));

  // Outside a graph there is nobody to tell.
  ASSERT_EQ(graph->RemoveFilter(renderer), S_OK);
  EXPECT_EQ(renderer->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);
  EXPECT_EQ(graph->Events().size(), 2u);
}

TEST_F(BaseFilterTest, FilterInfoNamesTheGraphMembership) {
  FILTER_INFO info{};
  ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
  EXPECT_TRUE(WideEqual(info.achName, OLESTR("renderer")));
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph *>(graph));
  // QueryFilterInfo adds a reference to the graph it returns, and the plain struct will not
  // release it.
  info.pGraph->Release();

  ASSERT_EQ(graph->RemoveFilter(renderer), S_OK);
  // The same struct is used again on purpose: it still holds the old name and graph pointer, so
  // both must be overwritten.
  ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(BaseFilterTest, FindPinByName) {
  ComPtr<IPin> pin;
  EXPECT_EQ(renderer->FindPin(OLESTR("Spare"), pin.Out()), S_OK);
  EXPECT_EQ(pin.Get(), static_cast<IPin *>(renderer->Spare()));
  // A prefix of a pin name is not a match. Out() has already released the pin found before, so the
  // null check below shows that a failed search hands out nothing.
  EXPECT_EQ(renderer->FindPin(OLESTR("Spar"), pin.Out()), VFW_E_NOT_FOUND);
  EXPECT_EQ(pin.Get(), nullptr);
}

TEST_F(BaseFilterTest, EnumPinsWalksResetsClonesAndFallsOutOfSync) {
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(renderer->EnumPins(pins.Out()), S_OK);
  IPin *got[3] = {};
  ULONG fetched = 0;
  // Three pins are asked for and two exist, so the call delivers both and reports the shortfall
  // with S_FALSE.
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], static_cast<IPin *>(renderer->Input()));
  EXPECT_EQ(got[1], static_cast<IPin *>(renderer->Spare()));
  got[0]->Release();
  got[1]->Release();
  // The fetched count may be left out only when asking for a single item, since the caller could
  // not otherwise tell how many pointers to release.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_POINTER);

  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(1), S_OK);
  ComPtr<IEnumPins> clone;
  // The clone takes over the position after the first pin and then moves alone. The original still
  // has one pin left, so skipping five falls short.
  ASSERT_EQ(pins->Clone(clone.Out()), S_OK);
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], static_cast<IPin *>(renderer->Spare()));
  got[0]->Release();
  EXPECT_EQ(pins->Skip(5), S_FALSE);

  // Marks the pin list as changed. The enumerator refuses Next, Skip and Clone from here until
  // Reset brings it up to date.
  renderer->IncrementPinVersion();
  EXPECT_EQ(pins->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Clone(clone.Out()), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Reset(), S_OK);
  ASSERT_EQ(pins->Next(1, got, &fetched), S_OK);
  got[0]->Release();
}

TEST_F(BaseFilterTest, PinReferencesCountOnTheFilter) {
  // AddRef returns the new count, so one less is the count before it. With a count of 2, the pin's
  // AddRef must return 3 and the filter's Release 2, which proves that both share one counter.
  const LONG_PTR before = renderer->AddRef() - 1;
  renderer->Release();
  IPin *pin = renderer->Input();
  EXPECT_EQ(pin->AddRef(), static_cast<ULONG>(before + 1));
  EXPECT_EQ(renderer->Release(), static_cast<ULONG>(before));
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter *>(renderer));
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_TRUE(WideEqual(info.achName, OLESTR("Input")));
  info.pFilter->Release();
}
}  // namespace
