// The renderer's COM contract as a graph relies on it, through the built
// module: LoadLibraryA, DllGetClassObject, IClassFactory::CreateInstance.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

#include "ComPtr.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "DeviceAnswer.h"
#include "WaveTypes.h"
#include "Guids.h"

namespace {

// Loads the built module once, makes renderers through its class factory and checks the answers a
// filter graph depends on, from identity and counting to states, connections and formats. module()
// makes its single instance at first use, so the tests share the module's object count and its set
// of joined graphs. The fixture gives a test a fresh renderer as filter and pin; the plain tests
// work with factories or several renderers. What a test creates has to be gone at its end, because
// canUnloadNow answers S_OK only when nothing of the module lives.
RendererModule& module() {
  static RendererModule instance;
  return instance;
}

// filter and pin are two interfaces of one object with one reference count. A test that compares
// counts therefore takes its own starting value with refCount() instead of expecting a fixed
// number.
class RendererModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
    const HRESULT result = module().create(IID_IBaseFilter, filter);
    ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  }

  // riid alone picks the interface and T only types the pointer, so as<IUnknown>(IID_IPersist) is
  // fine while an unrelated T would call through the wrong table. The returned pointer owns its
  // reference; used inline, as in as<T>(iid)->Method(), it lives to the end of that full
  // expression.
  template <class T>
  ComPtr<T> as(REFIID riid) {
    ComPtr<T> out;
    EXPECT_EQ(hr(S_OK), hr(filter.queryInterface(riid, out)));
    return out;
  }

  // The count the object holds, read through AddRef and Release.
  ULONG refCount() {
    // The pair cancels out, and Release returns the count that is left. The number means something
    // only while no other thread takes or drops references.
    filter->AddRef();
    return filter->Release();
  }

  // The type is taken by value, so the format block stays alive for the whole call, the default
  // argument included.
  HRESULT connect(FakeOutputPin& upstream, WaveType type = pcm16Stereo44k()) {
    return pin->ReceiveConnection(&upstream, type.get());
  }

  FILTER_STATE state() {
    // Starts from a value that is no state at all: State_Stopped is 0, so a zeroed variable could
    // pass for an answer that was never written.
    FILTER_STATE s = static_cast<FILTER_STATE>(-1);
    EXPECT_EQ(hr(S_OK), hr(filter->GetState(0, &s)));
    return s;
  }

  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
};

// Follows the module's lifetime count step by step: a held factory keeps it loaded, then a
// renderer alone does, then nothing. The final S_OK also depends on the tests before this one
// having left no object behind.
TEST(RendererModule, ServesOnlyItsClassAndUnloadsWhenNothingLives) {
  ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
  ComPtr<IClassFactory> factory;
  const CLSID unknownClass = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(hr(CLASS_E_CLASSNOTAVAILABLE),
            hr(module().getClassObject(unknownClass, IID_IClassFactory, factory.putVoid())));
  EXPECT_EQ(hr(S_OK), hr(module().getClassObject(CLSID_VaAudioRender, IID_IClassFactory, factory.putVoid())));
  EXPECT_EQ(hr(S_FALSE), hr(module().canUnloadNow())) << "a factory is held";

  ComPtr<IUnknown> renderer;
  const HRESULT created = factory->CreateInstance(nullptr, IID_IUnknown, renderer.putVoid());
  ASSERT_EQ(hr(S_OK), hr(created));
  // The factory goes first, so that the S_FALSE below can come from the renderer alone.
  factory.reset();
  EXPECT_EQ(hr(S_FALSE), hr(module().canUnloadNow())) << "a renderer lives";
  renderer.reset();
  EXPECT_EQ(hr(S_OK), hr(module().canUnloadNow()));
}

// COM demands that IID_IUnknown gives the same pointer whichever interface it is asked through;
// callers compare those pointers to tell whether two interfaces are one object.
TEST_F(RendererModuleTest, AnswersItsInterfacesWithOneIdentity) {
  const IID* const implemented[] = {
      &IID_IBaseFilter,      &IID_IMediaFilter,          &IID_IPersist,       &IID_IPin,
      &IID_IMemInputPin,     &IID_IReferenceClock,       &IID_IMediaSeeking,  &IID_ISpecifyPropertyPages,
      &IID_IBasicAudio,      &IID_IAMFilterMiscFlags,    &IID_IRenderWhenPaused, &IID_IUnknown,
  };
  ComPtr<IUnknown> identity = as<IUnknown>(IID_IUnknown);
  for (const IID* iid : implemented) {
    ComPtr<IUnknown> itf = as<IUnknown>(*iid);
    ASSERT_TRUE(itf);
    // Every interface leads back to the same IUnknown.
    ComPtr<IUnknown> back;
    EXPECT_EQ(hr(S_OK), hr(itf.queryInterface(IID_IUnknown, back)));
    EXPECT_EQ(identity.get(), back.get());
  }
  // IBaseFilter derives from IMediaFilter, and that from IPersist, in a single line, so all three
  // can share one pointer. A differing address would mean that a second base had crept in.
  EXPECT_EQ(static_cast<void*>(filter.get()), static_cast<void*>(as<IUnknown>(IID_IMediaFilter).get()));
  EXPECT_EQ(static_cast<void*>(filter.get()), static_cast<void*>(as<IUnknown>(IID_IPersist).get()));

  // Taken before the refused queries: neither the unknown interface nor the null out-pointer may
  // leave a reference behind.
  const ULONG before = refCount();
  // Starts non-null, so that the null below proves the call wrote it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(hr(E_NOINTERFACE), hr(filter->QueryInterface(IID_IClassFactory, &out)));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(hr(E_POINTER), hr(filter->QueryInterface(IID_IPin, nullptr)));
  EXPECT_EQ(before, refCount());
}

// Adds a reference through one interface and gives it back through another. That balances only
// because both work on the same count; with a count for each interface, the pin would stay one too
// high and the audio interface would lose a reference that its pointer still owns.
TEST_F(RendererModuleTest, CountsOneReferenceForAllInterfaces) {
  ComPtr<IBasicAudio> audio = as<IBasicAudio>(IID_IBasicAudio);
  const ULONG count = refCount();
  EXPECT_EQ(count + 1, pin->AddRef());
  EXPECT_EQ(count, audio->Release());
}

TEST_F(RendererModuleTest, IsARendererWithOnePropertyPage) {
  // The value 1 is AM_FILTER_MISC_FLAGS_IS_RENDERER, by which a graph knows that it has to wait
  // for this filter's EC_COMPLETE.
  EXPECT_EQ(1u, as<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags)->GetMiscFlags());

  ComPtr<ISpecifyPropertyPages> pages = as<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  EXPECT_EQ(hr(E_POINTER), hr(pages->GetPages(nullptr)));
  CAUUID list{};
  ASSERT_EQ(hr(S_OK), hr(pages->GetPages(&list)));
  ASSERT_EQ(1u, list.cElems);
  EXPECT_TRUE(list.pElems[0] == CLSID_VaAudioRenderPropPage);
  // GetPages allocates the array for its caller, who has to free it with the COM task allocator.
  CoTaskMemFree(list.pElems);
}

// Walks the switch through the three states: it can be read in each, but changed only while
// stopped.
TEST_F(RendererModuleTest, ChangesRenderWhenPausedOnlyWhileStopped) {
  ComPtr<IRenderWhenPaused> rwp = as<IRenderWhenPaused>(IID_IRenderWhenPaused);
  BOOL value = 7;
  EXPECT_EQ(hr(E_POINTER), hr(rwp->get_RenderWhenPaused(nullptr)));
  ASSERT_EQ(hr(S_OK), hr(rwp->get_RenderWhenPaused(&value)));
  EXPECT_EQ(0, value);
  // Any non-zero value switches it on: 2 goes in and 1 comes back, not the number that was put.
  ASSERT_EQ(hr(S_OK), hr(rwp->put_RenderWhenPaused(2)));
  ASSERT_EQ(hr(S_OK), hr(rwp->get_RenderWhenPaused(&value)));
  EXPECT_EQ(1, value);

  FakeOutputPin upstream;
  ASSERT_EQ(hr(S_OK), hr(connect(upstream)));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  // Asks for FALSE, the opposite of what is set, so that a change that slipped through despite the
  // error would show in the read below.
  EXPECT_EQ(hr(VFW_E_WRONG_STATE), hr(rwp->put_RenderWhenPaused(FALSE)));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(hr(VFW_E_WRONG_STATE), hr(rwp->put_RenderWhenPaused(FALSE)));
  ASSERT_EQ(hr(S_OK), hr(rwp->get_RenderWhenPaused(&value)));
  EXPECT_EQ(1, value) << "a refused change keeps the switch";

  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  EXPECT_EQ(hr(S_OK), hr(rwp->put_RenderWhenPaused(FALSE)));
  ASSERT_EQ(hr(S_OK), hr(rwp->get_RenderWhenPaused(&value)));
  EXPECT_EQ(0, value);
  EXPECT_EQ(hr(S_OK), hr(pin->Disconnect()));
}

// Covers the IEnumPins contract with a single pin: argument errors first, then Next, Reset, Clone
// and Skip, and last the references the enumerators hold. Each pin that Next hands out carries a
// reference, which the test releases at once to keep the final count exact.
TEST_F(RendererModuleTest, EnumeratesItsOnePin) {
  EXPECT_EQ(hr(E_POINTER), hr(filter->EnumPins(nullptr)));
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(hr(S_OK), hr(filter->EnumPins(pins.put())));

  IPin* got[5] = {};
  ULONG fetched = 99;
  EXPECT_EQ(hr(E_INVALIDARG), hr(pins->Next(0, got, &fetched)));
  EXPECT_EQ(hr(E_POINTER), hr(pins->Next(1, nullptr, &fetched)));
  // More than one element and no count to say how many came.
  EXPECT_EQ(hr(E_INVALIDARG), hr(pins->Next(2, got, nullptr)));
  // None of the three refused calls may have stored a pin, which the caller would not know to
  // release.
  EXPECT_EQ(nullptr, got[0]);
  ASSERT_EQ(hr(S_OK), hr(pins->Next(1, got, &fetched)));
  EXPECT_EQ(1u, fetched);
  EXPECT_EQ(pin.get(), got[0]);
  got[0]->Release();
  // The one pin has been handed out, so the enumerator is at its end: S_FALSE with a count of 0,
  // not an error.
  EXPECT_EQ(hr(S_FALSE), hr(pins->Next(1, got, &fetched)));
  EXPECT_EQ(0u, fetched);

  EXPECT_EQ(hr(S_OK), hr(pins->Reset()));
  // Five are asked for and one exists: S_FALSE says fewer came than wanted, yet the one that came
  // is real and has to be released.
  ASSERT_EQ(hr(S_FALSE), hr(pins->Next(5, got, &fetched)));
  EXPECT_EQ(1u, fetched);
  got[0]->Release();

  ComPtr<IEnumPins> clone;
  EXPECT_EQ(hr(E_POINTER), hr(pins->Clone(nullptr)));
  ASSERT_EQ(hr(S_OK), hr(pins->Clone(clone.put())));
  // A clone starts at the beginning, wherever its original stands; COM lets
  // the fetched count be left out for one element.
  ASSERT_EQ(hr(S_OK), hr(clone->Next(1, got, nullptr)));
  got[0]->Release();
  // A skip past the end leaves the position: the pin is still to come.
  EXPECT_EQ(hr(S_OK), hr(clone->Reset()));
  // Two is one more than there is, so the skip is refused as a whole rather than moving to the
  // end.
  EXPECT_EQ(hr(S_FALSE), hr(clone->Skip(2)));
  ASSERT_EQ(hr(S_OK), hr(clone->Next(1, got, &fetched)));
  got[0]->Release();
  // The pin fetched just above was the last, so here even a skip of one goes too far.
  EXPECT_EQ(hr(S_FALSE), hr(clone->Skip(1))) << "at the end";
  EXPECT_EQ(hr(S_OK), hr(clone->Reset()));
  EXPECT_EQ(hr(S_OK), hr(clone->Skip(0)));
  // A skip of exactly the number left succeeds and uses up the pin, as the empty Next below shows.
  EXPECT_EQ(hr(S_OK), hr(clone->Skip(1)));
  EXPECT_EQ(hr(S_FALSE), hr(clone->Next(1, got, &fetched)));
  EXPECT_EQ(0u, fetched);

  // Both enumerators are still alive here. Releasing them has to lower the renderer's count by
  // exactly 2.
  const ULONG withEnumerators = refCount();
  pins.reset();
  clone.reset();
  EXPECT_EQ(withEnumerators - 2, refCount()) << "each enumerator holds the pin";
}

// The name must match in full and in case: a prefix, a capital R and an empty name each fail.
TEST_F(RendererModuleTest, FindsOnlyItsExactPinName) {
  struct Case {
    const wchar_t* id;
    HRESULT expected;
  } const cases[] = {
      {L"renderInputPin", S_OK}, {L"renderInput", E_FAIL}, {L"RenderInputPin", E_FAIL}, {L"", E_FAIL}};
  for (const Case& c : cases) {
    // A non-null start, so that a failed search is seen to write null.
    IPin* found = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(hr(c.expected), hr(filter->FindPin(c.id, &found)));
    if (c.expected == S_OK) {
      EXPECT_EQ(pin.get(), found);
      found->Release();
    } else {
      EXPECT_EQ(nullptr, found);
    }
  }
  IPin* found = nullptr;
  EXPECT_EQ(hr(E_POINTER), hr(filter->FindPin(nullptr, &found)));
  EXPECT_EQ(hr(E_POINTER), hr(filter->FindPin(L"renderInputPin", nullptr)));
}

// Joining copies the name but takes no reference on the graph, while each QueryFilterInfo hands
// its caller a counted one. A renderer that counted its graph would form a cycle with it, since
// the graph holds its filters.
TEST_F(RendererModuleTest, ReportsItsNameCutTo127CharactersAndItsGraph) {
  EXPECT_EQ(hr(E_POINTER), hr(filter->QueryFilterInfo(nullptr)));
  FILTER_INFO info{};
  ASSERT_EQ(hr(S_OK), hr(filter->QueryFilterInfo(&info)));
  EXPECT_STREQ(L"", info.achName);
  EXPECT_EQ(nullptr, info.pGraph);

  va::test::TestGraph graph;
  const std::wstring longName(200, L'n');
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, longName.c_str())));
  ASSERT_EQ(hr(S_OK), hr(filter->QueryFilterInfo(&info)));
  // achName has room for 128 characters with the terminating zero, so 127 of the 200 remain.
  EXPECT_EQ(longName.substr(0, 127), std::wstring(info.achName));
  EXPECT_EQ(static_cast<IFilterGraph*>(&graph), info.pGraph);
  // One reference is the graph's own from its creation and one came with info; joining added none.
  EXPECT_EQ(2, graph.refs()) << "the caller's reference";
  info.pGraph->Release();
  EXPECT_EQ(1, graph.refs()) << "the renderer holds none";

  // Leaves and joins again with null names both times, so neither step may clear the name.
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, nullptr)));
  ASSERT_EQ(hr(S_OK), hr(filter->QueryFilterInfo(&info)));
  EXPECT_EQ(longName.substr(0, 127), std::wstring(info.achName)) << "a null name keeps the last one";
  info.pGraph->Release();
  EXPECT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
}

// A graph takes one renderer at a time. The refusal covers a second renderer as well as the same
// one joining again without having left; a different graph is free, and leaving frees the first
// graph for the other renderer.
TEST_F(RendererModuleTest, JoinsAGraphThatHoldsNoOtherRenderer) {
  ComPtr<IBaseFilter> second;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, second)));
  va::test::TestGraph graph;
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"first")));
  EXPECT_EQ(hr(E_FAIL), hr(second->JoinFilterGraph(&graph, L"second")));
  EXPECT_EQ(hr(E_FAIL), hr(filter->JoinFilterGraph(&graph, L"again")));

  va::test::TestGraph other;
  // The refused join must not have tied the second renderer to anything: it can join elsewhere
  // right away.
  EXPECT_EQ(hr(S_OK), hr(second->JoinFilterGraph(&other, L"second")));
  EXPECT_EQ(hr(S_OK), hr(second->JoinFilterGraph(nullptr, nullptr)));

  // Leaving is a join with a null graph; only after it can the second renderer have this graph.
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
  EXPECT_EQ(hr(S_OK), hr(second->JoinFilterGraph(&graph, L"second")));
  EXPECT_EQ(hr(S_OK), hr(second->JoinFilterGraph(nullptr, nullptr)));
}

// Renderers on different threads share the module's set of joined graphs.
TEST(RendererModuleThreads, KeepOneRendererPerGraphAcrossThreads) {
  ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  // Owns the renderers for longer than the threads run, since the threads get bare pointers.
  std::vector<ComPtr<IBaseFilter>> renderers(kThreads);
  for (auto& r : renderers) ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, r)));

  va::test::TestGraph shared;
  // Atomics, because the threads only count; the checks follow after the join, as a fatal gtest
  // assertion in a thread would return from that thread's function alone.
  std::atomic<int> holders{0}, overlaps{0}, joins{0}, ownFailures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The pointer is captured by value when the thread is made. The loop variable i is captured by
    // reference but not read inside, as it changes while the threads run.
    threads.emplace_back([&, filter = renderers[i].get()] {
      va::test::TestGraph own;
      for (int round = 0; round < kRounds; ++round) {
        // Joining a graph nobody else uses changes the shared set at the same time as the others
        // do, and must succeed each time whatever they are doing.
        if (filter->JoinFilterGraph(&own, L"own") != S_OK) ++ownFailures;
        filter->JoinFilterGraph(nullptr, nullptr);
        if (filter->JoinFilterGraph(&shared, L"shared") == S_OK) {
          // holders goes up after the join and down before leaving, so the counted span lies
          // within the membership. Were it lowered after leaving, another thread could join in
          // between and be counted as an overlap that never was.
          if (++holders > 1) ++overlaps;
          ++joins;
          --holders;
          filter->JoinFilterGraph(nullptr, nullptr);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, ownFailures.load()) << "a graph of its own is always free";
  EXPECT_EQ(0, overlaps.load()) << "two renderers were in one graph at once";
  // Without a single successful join the overlap check would have proved nothing.
  EXPECT_GT(joins.load(), 0);
  // An entry left in the set by any thread would make these joins fail.
  for (auto& r : renderers) {
    EXPECT_EQ(hr(S_OK), hr(r->JoinFilterGraph(&shared, L"after"))) << "each can join once the graph is free";
    r->JoinFilterGraph(nullptr, nullptr);
  }
}

// Two things are kept apart: the clock the graph runs on, which SetSyncSource passes in and the
// renderer holds counted, and the renderer's own clock, which GetSyncSource returns.
TEST_F(RendererModuleTest, PlaysOnItsOwnClockAndTakesAnotherForTheGraph) {
  ComPtr<IReferenceClock> own = as<IReferenceClock>(IID_IReferenceClock);
  ComPtr<IBaseFilter> second;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, second)));
  ComPtr<IReferenceClock> foreign;
  ASSERT_EQ(hr(S_OK), hr(second.queryInterface(IID_IReferenceClock, foreign)));

  // Running without a clock is refused.
  EXPECT_EQ(hr(E_FAIL), hr(filter->SetSyncSource(nullptr)));
  // Another filter's clock may run the graph; the renderer measures it
  // (IAMAudioRendererStats) and keeps handing out its own.
  const ULONG foreignCount = (foreign->AddRef(), foreign->Release());
  EXPECT_EQ(hr(S_OK), hr(filter->SetSyncSource(foreign.get())));
  EXPECT_EQ(foreignCount + 1, (foreign->AddRef(), foreign->Release())) << "the renderer holds the other clock";
  EXPECT_EQ(hr(S_OK), hr(filter->SetSyncSource(own.get())));
  // Setting its own clock has to release the foreign one, or the second renderer would outlive its
  // last user.
  EXPECT_EQ(foreignCount, (foreign->AddRef(), foreign->Release())) << "and lets it go for its own";

  EXPECT_EQ(hr(E_POINTER), hr(filter->GetSyncSource(nullptr)));
  // The clock is an interface of the renderer itself, so the reference handed out shows in the
  // renderer's own count.
  const ULONG count = refCount();
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(hr(S_OK), hr(filter->GetSyncSource(&clock)));
  EXPECT_EQ(own.get(), clock);
  EXPECT_EQ(count + 1, refCount());
  clock->Release();
}

// With no upstream no data will ever come, so Run reports completion at once; otherwise a graph
// would wait for this renderer for ever. Pause from the stopped state is refused and must change
// neither the state nor the event list.
TEST_F(RendererModuleTest, ChangesStateUnconnectedAndCompletesAtRun) {
  va::test::TestGraph graph;
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  EXPECT_EQ(State_Stopped, state());
  EXPECT_EQ(hr(E_POINTER), hr(filter->GetState(0, nullptr)));

  EXPECT_EQ(hr(VFW_E_NOT_CONNECTED), hr(filter->Pause()));
  EXPECT_EQ(State_Stopped, state());
  EXPECT_TRUE(graph.events().empty());

  EXPECT_EQ(hr(S_OK), hr(filter->Run(1234)));
  EXPECT_EQ(State_Running, state());
  ASSERT_EQ(1u, graph.events().size());
  EXPECT_EQ(EC_COMPLETE, graph.events()[0].code);
  EXPECT_EQ(S_OK, graph.events()[0].parameter1);
  // The second parameter of EC_COMPLETE names the filter that finished, as the same IBaseFilter
  // pointer the graph knows it by.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(filter.get()), graph.events()[0].parameter2);

  // Unlike from the stopped state, a pause out of running succeeds without a connection.
  EXPECT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(State_Paused, state());
  EXPECT_EQ(hr(S_OK), hr(filter->Stop()));
  EXPECT_EQ(State_Stopped, state());
  EXPECT_EQ(hr(S_OK), hr(filter->Stop()));
  EXPECT_EQ(State_Stopped, state());
  // Pausing and stopping twice add no second completion for the same run.
  EXPECT_EQ(1u, graph.events().size());
  EXPECT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
  EXPECT_EQ(1, graph.refs());
}

// The completion of an unconnected run has nowhere to go here, first without any graph and then
// with one built without its event sink. Run has to succeed and reach the running state all the
// same.
TEST_F(RendererModuleTest, RunsWithoutAGraphOrAnEventSink) {
  EXPECT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(hr(S_OK), hr(filter->Stop()));
  va::test::TestGraph graph(false);
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, nullptr)));
  EXPECT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(State_Running, state());
  EXPECT_EQ(hr(S_OK), hr(filter->Stop()));
  EXPECT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
}

TEST_F(RendererModuleTest, IdentifiesItself) {
  ComPtr<IPersist> persist = as<IPersist>(IID_IPersist);
  CLSID clsid{};
  EXPECT_EQ(hr(E_POINTER), hr(persist->GetClassID(nullptr)));
  ASSERT_EQ(hr(S_OK), hr(persist->GetClassID(&clsid)));
  EXPECT_TRUE(clsid == CLSID_VaAudioRender);
  // The answer is E_NOTIMPL even for a null pointer, which is not looked at first.
  EXPECT_EQ(hr(E_NOTIMPL), hr(filter->QueryVendorInfo(nullptr)));
}

// Follows one connection from its refusals to its end, with the state changes in between. The
// order of the error codes matters, as it shows which check comes first: the state before the
// connection, and the connection before the media type.
TEST_F(RendererModuleTest, ConnectsWhileStoppedAndKeepsTheUpstreamCounted) {
  FakeOutputPin upstream;
  EXPECT_EQ(hr(E_POINTER), hr(pin->ReceiveConnection(nullptr, pcm16Stereo44k().get())));
  EXPECT_EQ(hr(E_POINTER), hr(pin->ReceiveConnection(&upstream, nullptr)));

  WaveType type = pcm16Stereo44k();
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, type.get())));
  // One reference is the upstream's own and one is the connection's, which the Disconnect below
  // has to give back.
  EXPECT_EQ(2, upstream.refs());
  EXPECT_EQ(1, upstream.seekingQueries) << "asked once for the upstream's seeking";

  IPin* connected = nullptr;
  ASSERT_EQ(hr(S_OK), hr(pin->ConnectedTo(&connected)));
  EXPECT_EQ(static_cast<IPin*>(&upstream), connected);
  connected->Release();

  AM_MEDIA_TYPE copy{};
  ASSERT_EQ(hr(S_OK), hr(pin->ConnectionMediaType(&copy)));
  EXPECT_TRUE(copy.majortype == MEDIATYPE_Audio);
  EXPECT_TRUE(copy.subtype == MEDIASUBTYPE_PCM);
  ASSERT_EQ(type.mt.cbFormat, copy.cbFormat);
  // A different address with equal bytes: the caller gets a format block of its own and frees it,
  // leaving the connection's intact.
  EXPECT_NE(type.format.data(), copy.pbFormat);
  EXPECT_EQ(0, std::memcmp(type.format.data(), copy.pbFormat, copy.cbFormat));
  CoTaskMemFree(copy.pbFormat);

  // This type would be refused for its major type, but the existing connection is reported first.
  WaveType bad = pcm16Stereo44k();
  bad.mt.majortype = GUID_NULL;
  EXPECT_EQ(hr(VFW_E_ALREADY_CONNECTED), hr(pin->ReceiveConnection(&upstream, bad.get())));

  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(State_Paused, state());
  // The pin is also connected already, yet the state decides the answer: a format or connection
  // error here would mean the checks had changed places.
  EXPECT_EQ(hr(VFW_E_NOT_STOPPED), hr(pin->ReceiveConnection(&upstream, type.get())));
  EXPECT_EQ(hr(VFW_E_NOT_STOPPED), hr(pin->Disconnect()));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(State_Running, state());
  EXPECT_EQ(hr(VFW_E_NOT_STOPPED), hr(pin->Disconnect()));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));

  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  EXPECT_EQ(1, upstream.refs());
  connected = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(hr(VFW_E_NOT_CONNECTED), hr(pin->ConnectedTo(&connected)));
  EXPECT_EQ(nullptr, connected);
  // On failure the caller's structure stays as it was, unlike the pointer from ConnectedTo, which
  // is cleared. The 77 is just a mark to find again.
  AM_MEDIA_TYPE untouched{};
  untouched.cbFormat = 77;
  EXPECT_EQ(hr(VFW_E_NOT_CONNECTED), hr(pin->ConnectionMediaType(&untouched)));
  EXPECT_EQ(77u, untouched.cbFormat);
  // S_FALSE is still a success code, so a caller may disconnect twice without seeing an error.
  EXPECT_EQ(hr(S_FALSE), hr(pin->Disconnect())) << "nothing was connected";
  EXPECT_EQ(hr(E_POINTER), hr(pin->ConnectedTo(nullptr)));
  EXPECT_EQ(hr(E_POINTER), hr(pin->ConnectionMediaType(nullptr)));
}

TEST_F(RendererModuleTest, DescribesItsPin) {
  PIN_INFO info{};
  EXPECT_EQ(hr(E_POINTER), hr(pin->QueryPinInfo(nullptr)));
  const ULONG count = refCount();
  ASSERT_EQ(hr(S_OK), hr(pin->QueryPinInfo(&info)));
  EXPECT_EQ(filter.get(), info.pFilter);
  EXPECT_EQ(PINDIR_INPUT, info.dir);
  EXPECT_STREQ(L"renderInputPin", info.achName);
  // pFilter comes with a reference on the renderer, which the caller has to release.
  EXPECT_EQ(count + 1, refCount());
  info.pFilter->Release();

  // Starts as the opposite direction, so that only a written answer can pass.
  PIN_DIRECTION direction = PINDIR_OUTPUT;
  EXPECT_EQ(hr(E_POINTER), hr(pin->QueryDirection(nullptr)));
  ASSERT_EQ(hr(S_OK), hr(pin->QueryDirection(&direction)));
  EXPECT_EQ(PINDIR_INPUT, direction);

  LPWSTR id = nullptr;
  EXPECT_EQ(hr(E_POINTER), hr(pin->QueryId(nullptr)));
  ASSERT_EQ(hr(S_OK), hr(pin->QueryId(&id)));
  EXPECT_STREQ(L"renderInputPin", id);
  // QueryId returns a string of the caller's own, from the COM task allocator.
  CoTaskMemFree(id);

  EXPECT_EQ(hr(E_NOTIMPL), hr(pin->Connect(nullptr, nullptr)));
  EXPECT_EQ(hr(E_NOTIMPL), hr(pin->QueryInternalConnections(nullptr, nullptr)));
}

// The pin hands out an enumerator that is empty rather than refusing to make one, so a caller
// looping over its types finds none and meets no error. The upstream has to propose, and
// QueryAccept decides.
TEST_F(RendererModuleTest, ProposesNoMediaTypes) {
  EXPECT_EQ(hr(E_POINTER), hr(pin->EnumMediaTypes(nullptr)));
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(hr(S_OK), hr(pin->EnumMediaTypes(types.put())));
  AM_MEDIA_TYPE* got[2] = {};
  ULONG fetched = 5;
  EXPECT_EQ(hr(S_FALSE), hr(types->Next(1, got, &fetched)));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(nullptr, got[0]);
  EXPECT_EQ(hr(S_FALSE), hr(types->Skip(1)));
  EXPECT_EQ(hr(S_OK), hr(types->Reset()));
  ComPtr<IEnumMediaTypes> clone;
  ASSERT_EQ(hr(S_OK), hr(types->Clone(clone.put())));
  ASSERT_TRUE(clone);
  // With one element asked for, the count may be left out, even when nothing comes.
  EXPECT_EQ(hr(S_FALSE), hr(clone->Next(1, got, nullptr)));
  EXPECT_EQ(hr(E_POINTER), hr(types->Clone(nullptr)));
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(hr(S_OK), hr(types.queryInterface(IID_IUnknown, unknown)));
  ComPtr<IPin> notThere;
  // The enumerator is an object of its own and does not lead back to the pin.
  EXPECT_EQ(hr(E_NOINTERFACE), hr(types.queryInterface(IID_IPin, notThere)));
}

// Nobody calls Stop, Disconnect or leaves the graph; dropping the last reference has to do all of
// it. The graph and the upstream are locals, so anything still pointing at them would be left
// dangling when the test returns.
TEST_F(RendererModuleTest, StopsWhenTheLastReferenceGoesWhileRunning) {
  FakeOutputPin upstream;
  va::test::TestGraph graph;
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  ASSERT_EQ(hr(S_OK), hr(connect(upstream)));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  // The pin goes first, and the filter's reference is then the last one, so the object is
  // destroyed within the reset below.
  pin.reset();
  filter.reset();
  // Back to the upstream's own reference: the connection was undone on the way out.
  EXPECT_EQ(1, upstream.refs());
  EXPECT_EQ(1, graph.refs());
  // The graph that never said goodbye can take a new renderer.
  ComPtr<IBaseFilter> next;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, next)));
  EXPECT_EQ(hr(S_OK), hr(next->JoinFilterGraph(&graph, L"next")));
  EXPECT_EQ(hr(S_OK), hr(next->JoinFilterGraph(nullptr, nullptr)));
}

// --- Accepted formats -------------------------------------------------------

struct FormatCase {
  // Printed with a failure, since the loops run many formats within one test.
  const char* name;
  // A function rather than a finished value, so that each use gets a fresh type with a format
  // block of its own.
  WaveType (*make)();
  HRESULT expected;
};

// Two channels of 16 bits need 4 bytes a frame, so 3 contradicts the other fields.
WaveType withBlockAlign3() {
  WaveType t = pcm16Stereo44k();
  t.wave().nBlockAlign = 3;
  return t;
}
// 44100 frames of 4 bytes are 176400 a second; a single byte more is already refused.
WaveType withByteRateOffByOne() {
  WaveType t = pcm16Stereo44k();
  t.wave().nAvgBytesPerSec = 176401;
  return t;
}
// More than two channels need the extensible header with its speaker mask; under the plain PCM tag
// the same layout is refused.
WaveType sixChannelsPlain() { return waveType(WAVE_FORMAT_PCM, 6, 48000, 16); }
WaveType sixChannelsExtensible() {
  WaveType t = waveType(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16);
  // 0x3F has six bits set, one speaker for each of the six channels.
  t.extensible().dwChannelMask = 0x3F;
  return t;
}
// Two bits in the mask for six channels leave four without a speaker.
WaveType sixChannelsMaskOfTwo() {
  WaveType t = sixChannelsExtensible();
  t.extensible().dwChannelMask = 0x3;
  return t;
}
WaveType extensibleCbSize21() {
  WaveType t = waveType(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16);
  // One byte less than the 22 that the extensible part takes after the plain header.
  t.wave().cbSize = 21;
  return t;
}
// The block ends after the 18 bytes of a plain WAVEFORMATEX although the tag promises the longer
// structure. A check that read the mask or the subformat before comparing sizes would read past
// the end.
WaveType extensibleInAShortBlock() {
  WaveType t = waveType(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16);
  t.format.resize(18);
  t.mt.cbFormat = 18;
  return t;
}
// The subtype says PCM and the tag says float; this mixture is among the accepted formats.
WaveType floatTagUnderPcmSubtype() { return waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32); }
WaveType floatStereo() { return waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, MEDIASUBTYPE_IEEE_FLOAT); }
WaveType mpegSubtype() {
  WaveType t = pcm16Stereo44k();
  t.mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  return t;
}
WaveType videoMajorType() {
  WaveType t = pcm16Stereo44k();
  t.mt.majortype = MEDIATYPE_Video;
  return t;
}
WaveType otherFormatType() {
  WaveType t = pcm16Stereo44k();
  t.mt.formattype = FORMAT_None;
  return t;
}
// Sixteen bytes are the old PCM header without cbSize, 2 short of a WAVEFORMATEX.
WaveType block16Bytes() {
  WaveType t = pcm16Stereo44k();
  t.format.resize(16);
  t.mt.cbFormat = 16;
  return t;
}
WaveType noFormatBlock() {
  WaveType t = pcm16Stereo44k();
  t.format.clear();
  return t;
}
WaveType twentyBitStereo() {
  WaveType t = waveType(WAVE_FORMAT_PCM, 2, 44100, 20);
  // 2 channels times 20 bits are 40 bits, or 5 bytes. This makes sure the format is consistent in
  // itself, so that a refusal comes from the device and not from the align check.
  EXPECT_EQ(5, t.wave().nBlockAlign);
  return t;
}
WaveType monoMulaw() { return waveType(WAVE_FORMAT_MULAW, 1, 8000, 8); }
WaveType ac3Spdif() { return waveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16, MEDIASUBTYPE_DOLBY_AC3_SPDIF); }
WaveType float64() { return waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 64, MEDIASUBTYPE_IEEE_FLOAT); }
// Hostile blocks: products that do not fit 32 bits must neither overflow nor
// wrap round into a match.
WaveType channelsTimesBitsPastInt() {
  // 65211 * 45946 is 2996184606, more than a signed 32-bit integer holds (2147483647). Divided by
  // 8 it is far above any 16-bit align, even the largest one set here, so the format can never be
  // consistent.
  WaveType t = pcm16Stereo44k();
  t.wave().nChannels = 65211;
  t.wave().wBitsPerSample = 45946;
  t.wave().nBlockAlign = 0xFFFF;
  return t;
}
// The block still states 176400 bytes a second, so a product cut to 32 bits would agree with it
// exactly. The true product is 4295143696, which only a wider calculation can tell apart.
WaveType byteRateWrappingTo32Bits() {
  WaveType t = pcm16Stereo44k();
  t.wave().nSamplesPerSec = 0x40000000u + 44100u;  // times 4 wraps to 176 400
  return t;
}

// The accepted formats come first; the refused ones after them mostly spoil one field of a good
// type, so that a failure points at the check concerned. The renderer answers the refusals itself,
// without needing the device.
const FormatCase kFormatCases[] = {
    {"pcm16Stereo44k", pcm16Stereo44k, S_OK},
    {"floatStereo", floatStereo, S_OK},
    {"floatTagUnderPcmSubtype", floatTagUnderPcmSubtype, S_OK},
    {"sixChannelsExtensible", sixChannelsExtensible, S_OK},
    {"withBlockAlign3", withBlockAlign3, VFW_E_TYPE_NOT_ACCEPTED},
    {"withByteRateOffByOne", withByteRateOffByOne, VFW_E_TYPE_NOT_ACCEPTED},
    {"sixChannelsPlain", sixChannelsPlain, VFW_E_TYPE_NOT_ACCEPTED},
    {"sixChannelsMaskOfTwo", sixChannelsMaskOfTwo, VFW_E_TYPE_NOT_ACCEPTED},
    {"extensibleCbSize21", extensibleCbSize21, VFW_E_TYPE_NOT_ACCEPTED},
    {"extensibleInAShortBlock", extensibleInAShortBlock, VFW_E_TYPE_NOT_ACCEPTED},
    {"mpegSubtype", mpegSubtype, VFW_E_TYPE_NOT_ACCEPTED},
    {"videoMajorType", videoMajorType, VFW_E_TYPE_NOT_ACCEPTED},
    {"otherFormatType", otherFormatType, VFW_E_TYPE_NOT_ACCEPTED},
    {"block16Bytes", block16Bytes, VFW_E_TYPE_NOT_ACCEPTED},
    {"noFormatBlock", noFormatBlock, VFW_E_TYPE_NOT_ACCEPTED},
    {"channelsTimesBitsPastInt", channelsTimesBitsPastInt, VFW_E_TYPE_NOT_ACCEPTED},
    {"byteRateWrappingTo32Bits", byteRateWrappingTo32Bits, VFW_E_TYPE_NOT_ACCEPTED},
};

// QueryAccept only asks, so the whole table can run on one unconnected pin without any clean-up
// between the cases.
TEST_F(RendererModuleTest, AcceptsTheFormatsOfItsTable) {
  EXPECT_EQ(hr(E_POINTER), hr(pin->QueryAccept(nullptr)));
  for (const FormatCase& c : kFormatCases) {
    WaveType t = c.make();
    EXPECT_EQ(hr(c.expected), hr(pin->QueryAccept(t.get()))) << c.name;
  }
}

// Formats that pass the table, so the device decides.
const FormatCase kDeviceCases[] = {
    {"twentyBitStereo", twentyBitStereo, S_OK},
    {"monoMulaw", monoMulaw, S_OK},
    {"ac3Spdif", ac3Spdif, S_OK},
    {"float64", float64, S_OK},
};

// The expected answer is not fixed, since it differs from one sound device to the next. The test
// asks the device itself through a DirectSound object of its own and wants the same HRESULT from
// QueryAccept and from a real connection.
TEST_F(RendererModuleTest, LeavesTheRestToTheSoundDevice) {
  ComPtr<IDirectSound8> ds;
  ASSERT_EQ(hr(S_OK), hr(openSoundDevice(ds)));
  int refused = 0;
  for (const FormatCase& c : kDeviceCases) {
    WaveType t = c.make();
    const HRESULT device = deviceAnswer(ds.get(), t);
    EXPECT_EQ(hr(device), hr(pin->QueryAccept(t.get()))) << c.name;
    FakeOutputPin upstream;
    EXPECT_EQ(hr(device), hr(pin->ReceiveConnection(&upstream, t.get()))) << c.name;
    // An accepted format leaves the pin connected to an upstream that ends with this round, so it
    // has to be disconnected here; the next round also needs the pin free.
    if (SUCCEEDED(device)) {
      EXPECT_EQ(hr(S_OK), hr(pin->Disconnect()));
    } else {
      // A refusal by the device comes late in the connection, after the format checks, and still
      // must not keep the upstream.
      EXPECT_EQ(1, upstream.refs()) << c.name;
      ++refused;
    }
  }
  if (refused == 0) GTEST_SKIP() << "this sound device plays every candidate format, so none shows a refusal";
}

// Goes through ReceiveConnection rather than QueryAccept: the refusal must happen before anything
// of the upstream is kept, and the pin must still report itself unconnected.
TEST_F(RendererModuleTest, RefusesAConnectionInAFormatOutsideItsTable) {
  for (auto make : {withBlockAlign3, channelsTimesBitsPastInt, byteRateWrappingTo32Bits}) {
    FakeOutputPin upstream;
    WaveType t = make();
    EXPECT_EQ(hr(VFW_E_TYPE_NOT_ACCEPTED), hr(pin->ReceiveConnection(&upstream, t.get())));
    EXPECT_EQ(1, upstream.refs());
    IPin* connected = nullptr;
    EXPECT_EQ(hr(VFW_E_NOT_CONNECTED), hr(pin->ConnectedTo(&connected)));
  }
}

// A method that fails leaves nothing behind in what it hands out: null
// pointers, zero counts and cookies, so a caller that releases or frees what
// it got touches nothing. Each call is made in a state where it must fail.
TEST_F(RendererModuleTest, FailingCallsClearTheirOutParameters) {
  // A recognisable non-zero value put into each pointer and cookie beforehand. It is never
  // dereferenced, only compared.
  const auto garbage = static_cast<std::uintptr_t>(0xBAADF00Du);
  ComPtr<IMemInputPin> input = as<IMemInputPin>(IID_IMemInputPin);
  ComPtr<IBasicAudio> audio = as<IBasicAudio>(IID_IBasicAudio);
  ComPtr<IReferenceClock> clock = as<IReferenceClock>(IID_IReferenceClock);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(hr(S_OK), hr(filter->EnumPins(pins.put())));
  ASSERT_TRUE(input && audio && clock);

  // Each case returns the call's HRESULT and stores what it left in `left`
  // (0 when cleared).
  struct OutCase {
    const char* name;
    // Each lambda turns its own kind of out-parameter into one integer, so that a single loop can
    // check pointers, counts and cookies alike.
    std::function<HRESULT(std::uintptr_t& left)> call;
  };
  const OutCase cases[] = {
      {"IMemInputPin::GetAllocator",
       [&](std::uintptr_t& left) {
         auto* out = reinterpret_cast<IMemAllocator*>(garbage);
         const HRESULT result = input->GetAllocator(&out);
         left = reinterpret_cast<std::uintptr_t>(out);
         return result;
       }},
      {"IDispatch::GetTypeInfoCount",
       [&](std::uintptr_t& left) {
         UINT count = 7;
         const HRESULT result = audio->GetTypeInfoCount(&count);
         left = count;
         return result;
       }},
      {"IDispatch::GetTypeInfo",
       [&](std::uintptr_t& left) {
         auto* out = reinterpret_cast<ITypeInfo*>(garbage);
         const HRESULT result = audio->GetTypeInfo(0, 0, &out);
         left = reinterpret_cast<std::uintptr_t>(out);
         return result;
       }},
      {"IDispatch::GetIDsOfNames",
       [&](std::uintptr_t& left) {
         wchar_t name[] = L"Volume";
         LPOLESTR names[] = {name};
         DISPID id = 12345;
         const HRESULT result = audio->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
         // The cleared value of a DISPID is DISPID_UNKNOWN, which is -1 and not 0, so it is
         // translated for the common check.
         left = id == DISPID_UNKNOWN ? 0 : 1;
         return result;
       }},
      {"IBaseFilter::FindPin without a name",
       [&](std::uintptr_t& left) {
         auto* out = reinterpret_cast<IPin*>(garbage);
         const HRESULT result = filter->FindPin(nullptr, &out);
         left = reinterpret_cast<std::uintptr_t>(out);
         return result;
       }},
      {"IBaseFilter::FindPin of another name",
       [&](std::uintptr_t& left) {
         auto* out = reinterpret_cast<IPin*>(garbage);
         const HRESULT result = filter->FindPin(L"other", &out);
         left = reinterpret_cast<std::uintptr_t>(out);
         return result;
       }},
      {"IPin::ConnectedTo unconnected",
       [&](std::uintptr_t& left) {
         auto* out = reinterpret_cast<IPin*>(garbage);
         const HRESULT result = pin->ConnectedTo(&out);
         left = reinterpret_cast<std::uintptr_t>(out);
         return result;
       }},
      {"IPin::QueryInternalConnections",
       [&](std::uintptr_t& left) {
         IPin* array[2] = {};
         // The count says on entry how many pins the array can take; on failure it must not still
         // claim 2 on return.
         ULONG count = 2;
         const HRESULT result = pin->QueryInternalConnections(array, &count);
         left = count;
         return result;
       }},
      {"IUnknown::QueryInterface of another interface",
       [&](std::uintptr_t& left) {
         void* out = reinterpret_cast<void*>(garbage);
         const HRESULT result = filter->QueryInterface(IID_IClassFactory, &out);
         left = reinterpret_cast<std::uintptr_t>(out);
         return result;
       }},
      {"IEnumPins::Next of none",
       [&](std::uintptr_t& left) {
         IPin* array[1] = {};
         // Asking for none is an invalid argument, yet the count is cleared all the same.
         ULONG fetched = 9;
         const HRESULT result = pins->Next(0, array, &fetched);
         left = fetched;
         return result;
       }},
      {"IReferenceClock::AdviseTime while stopped",
       [&](std::uintptr_t& left) {
         HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
         DWORD_PTR cookie = garbage;
         // The due time is 10000000 units of 100 ns, one second. While stopped the clock takes no
         // request, so the event can be closed right after the call.
         const HRESULT result = clock->AdviseTime(0, 10000000, reinterpret_cast<HEVENT>(event), &cookie);
         CloseHandle(event);
         left = cookie;
         return result;
       }},
      {"IReferenceClock::AdvisePeriodic while stopped",
       [&](std::uintptr_t& left) {
         HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 10, nullptr);
         DWORD_PTR cookie = garbage;
         const HRESULT result =
             clock->AdvisePeriodic(10000000, 0, reinterpret_cast<HSEMAPHORE>(semaphore), &cookie);
         CloseHandle(semaphore);
         left = cookie;
         return result;
       }},
  };
  for (const OutCase& c : cases) {
    // Refilled for each case, so that a lambda that stored nothing would fail rather than inherit
    // the zero of the case before.
    std::uintptr_t left = garbage;
    const HRESULT result = c.call(left);
    EXPECT_TRUE(FAILED(result)) << c.name << ": " << hr(result);
    EXPECT_EQ(0u, left) << c.name << " left its out-parameter written";
  }
}

// No class of the module can be aggregated: an outer unknown gets no object
// (whose IUnknown would not be the outer's own) and CLASS_E_NOAGGREGATION,
// whatever interface it asks for, and nothing of the module stays alive.
TEST(RendererModule, RefusesAggregationForEveryClass) {
  // Runs through both classes, each asked for IUnknown and for an interface of its own. COM allows
  // an outer unknown to ask for IUnknown only, but here both requests get the same refusal.
  ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
  struct AggregationCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
  } const cases[] = {
      {"renderer as IUnknown", &CLSID_VaAudioRender, &IID_IUnknown},
      {"renderer as IBaseFilter", &CLSID_VaAudioRender, &IID_IBaseFilter},
      {"property page as IUnknown", &CLSID_VaAudioRenderPropPage, &IID_IUnknown},
      {"property page as IPropertyPage", &CLSID_VaAudioRenderPropPage, &IID_IPropertyPage},
  };
  for (const AggregationCase& c : cases) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(hr(S_OK), hr(module().getClassObject(*c.clsid, IID_IClassFactory, factory.putVoid()))) << c.name;
    // Any counting IUnknown will do as the outer object; this one can tell whether a reference was
    // kept.
    FakeOutputPin outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(hr(CLASS_E_NOAGGREGATION), hr(factory->CreateInstance(&outer, *c.iid, &object))) << c.name;
    EXPECT_EQ(nullptr, object) << c.name;
    EXPECT_EQ(1, outer.refs()) << c.name << ": the outer unknown was kept";
    // The same class without an outer unknown is made as usual.
    ComPtr<IUnknown> plain;
    // Shows that the outer unknown alone caused the refusal and that the factory still works after
    // it.
    EXPECT_EQ(hr(S_OK), hr(factory->CreateInstance(nullptr, IID_IUnknown, plain.putVoid()))) << c.name;
  }
  // The factories and plain objects ended with their rounds, so only something left over from a
  // refused creation could still keep the module loaded.
  EXPECT_EQ(hr(S_OK), hr(module().canUnloadNow())) << "a refused object still lives";
}

}  // namespace
