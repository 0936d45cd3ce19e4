/*
 * Runs a set of connected filters as one graph: it keeps the members and their connections, gives
 * them a common clock and moves them together between stopped, paused and running. _control
 * serialises the control calls, and the methods ending in Locked expect it held; pauseLocked
 * reaches SetDefaultSyncSource, which locks it again, so it has to be recursive. Stream time is
 * the clock less _tStart while running and _pausedStreamTime otherwise. Filters report through
 * Notify, which takes only _eventLock, and nextEvent hands their events out in order.
 */
#include "FilterGraph.h"

#include <algorithm>
#include <memory>
#include <new>

namespace va::host {

namespace {

// A filter without IAMFilterMiscFlags counts as no renderer.
bool isRenderer(IBaseFilter* filter) {
  ComPtr<IBaseFilter> f(filter);
  ComPtr<IAMFilterMiscFlags> flags;
  return SUCCEEDED(f.queryInterface(IID_IAMFilterMiscFlags, flags)) && flags &&
         (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER);
}

// Keeps the first failure.
void keepFirst(HRESULT& result, HRESULT hr) {
  if (SUCCEEDED(result) && FAILED(hr)) result = hr;
}

// Drops EC_COMPLETE for as long as it lives.
class CompletionDrop {
 public:
  // The destructor puts back the value found here, so a nested drop does not end the outer one
  // early.
  explicit CompletionDrop(std::atomic<bool>& flag) : _flag(flag), _was(flag.exchange(true)) {}
  ~CompletionDrop() { _flag = _was; }

 private:
  std::atomic<bool>& _flag;
  bool _was;
};

}  // namespace

ComPtr<FilterGraph> FilterGraph::create() {
  std::unique_ptr<FilterGraph> graph(new (std::nothrow) FilterGraph());
  return ComPtr<FilterGraph>(graph.release());
}

FilterGraph::FilterGraph() : CUnknown(nullptr) {}

FilterGraph::~FilterGraph() { shutdown(); }

HRESULT STDMETHODCALLTYPE FilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  std::lock_guard lock(_control);
  if (_state != State_Stopped) return VFW_E_NOT_STOPPED;
  for (const Member& m : _members)
    if (m.filter.get() == filter) return VFW_E_DUPLICATE_NAME;
  // The filter joins before it is listed, so one that refuses leaves no trace in _members.
  const HRESULT hr = filter->JoinFilterGraph(this, name);
  if (FAILED(hr)) return hr;
  _members.push_back({ComPtr<IBaseFilter>(filter), name ? name : L"", isRenderer(filter)});
  return S_OK;
}

STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  std::lock_guard lock(_control);
  const auto found =
      std::find_if(_members.begin(), _members.end(), [&](const Member& m) { return m.filter.get() == filter; });
  if (found == _members.end()) return VFW_E_NOT_FOUND;
  if (_state != State_Stopped) return VFW_E_NOT_STOPPED;
  filter->JoinFilterGraph(nullptr, nullptr);
  _members.erase(found);
  return S_OK;
}

STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters**) { return E_NOTIMPL; }

STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  std::lock_guard lock(_control);
  *filter = nullptr;
  for (const Member& m : _members)
    if (m.name == name) return m.filter.copyTo(filter);
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mediaType) {
  if (!out || !in) return E_POINTER;
  std::lock_guard lock(_control);
  if (_state != State_Stopped) return VFW_E_NOT_STOPPED;
  const HRESULT hr = out->Connect(in, mediaType);
  if (SUCCEEDED(hr)) _connections.emplace_back(ComPtr<IPin>(out), ComPtr<IPin>(in));
  return hr;
}

STDMETHODIMP FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

STDMETHODIMP FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard lock(_control);
  std::erase_if(_connections, [&](const auto& c) { return c.first.get() == pin || c.second.get() == pin; });
  return pin->Disconnect();
}

// The renderer's clock, for every filter.
STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
  std::lock_guard lock(_control);
  ComPtr<IReferenceClock> clock;
  for (const Member& m : orderedMembers())
    if (SUCCEEDED(m.filter.queryInterface(IID_IReferenceClock, clock)) && clock) break;
  if (!clock) return VFW_E_NO_CLOCK;
  HRESULT result = S_OK;
  // Each member is offered the clock even after another has refused it, and the graph keeps the
  // clock in either case; the caller gets the first failure.
  for (const Member& m : _members) keepFirst(result, m.filter->SetSyncSource(clock.get()));
  _clock = clock;
  return result;
}

STDMETHODIMP FilterGraph::Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
  if (code == EC_COMPLETE) {
    // Read without _control, because a filter may report from another thread while stopLocked
    // holds that lock. A dropped completion neither sets _ended nor enters the queue.
    if (_dropCompletion) return S_OK;
    _ended = true;
  }
  std::lock_guard lock(_eventLock);
  _events.push_back({code, parameter1, parameter2});
  _eventArrived.notify_all();
  return S_OK;
}

std::optional<GraphEvent> FilterGraph::nextEvent(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_eventLock);
  // The predicate is tested before waiting, so an event already queued is returned at once and a
  // timeout of zero merely polls.
  if (!_eventArrived.wait_for(lock, timeout, [&] { return !_events.empty(); })) return std::nullopt;
  GraphEvent event = _events.front();
  _events.pop_front();
  return event;
}

// Renderers first, otherwise in the order added: source, renderer becomes renderer, source.
// Stopping in this order lets a renderer release a Receive blocked in it before the source is
// stopped. The result is a copy with its own references.
std::vector<FilterGraph::Member> FilterGraph::orderedMembers() const {
  std::vector<Member> ordered = _members;
  std::stable_partition(ordered.begin(), ordered.end(), [](const Member& m) { return m.renderer; });
  return ordered;
}

ComPtr<IMediaSeeking> FilterGraph::seeking() const {
  ComPtr<IMediaSeeking> seeking;
  for (const Member& m : orderedMembers())
    if (m.renderer && SUCCEEDED(m.filter.queryInterface(IID_IMediaSeeking, seeking)) && seeking) return seeking;
  return {};
}

ComPtr<IStreamPosition> FilterGraph::streamPosition() const {
  ComPtr<IStreamPosition> answer;
  for (const auto& [out, in] : _connections)
    if (SUCCEEDED(out.queryInterface(IID_IStreamPosition, answer)) && answer) return answer;
  return {};
}

REFERENCE_TIME FilterGraph::clockTime() {
  REFERENCE_TIME now = 0;
  if (_clock) _clock->GetTime(&now);
  return now;
}

REFERENCE_TIME FilterGraph::streamTime() {
  if (_state != State_Running) return _pausedStreamTime;
  // Between Run and _tStart the clock is still short of the start, which would give a negative
  // time; it is held at 0.
  return std::max<REFERENCE_TIME>(0, clockTime() - _tStart);
}

HRESULT FilterGraph::pause() {
  std::lock_guard lock(_control);
  return pauseLocked();
}

// Every member is asked to pause even after a failure, and the state becomes paused regardless;
// the result carries the first failure.
HRESULT FilterGraph::pauseLocked() {
  if (_state == State_Paused) return S_OK;
  if (_state == State_Stopped && !_clock) SetDefaultSyncSource();
  // Must come before the state changes, since streamTime computes from the clock only while
  // running.
  if (_state == State_Running) _pausedStreamTime = streamTime();
  HRESULT result = S_OK;
  for (const Member& m : orderedMembers()) keepFirst(result, m.filter->Pause());
  _state = State_Paused;
  return result;
}

HRESULT FilterGraph::run() {
  std::lock_guard lock(_control);
  return runLocked();
}

HRESULT FilterGraph::runLocked() {
  if (_state == State_Running) return S_OK;
  HRESULT result = S_OK;
  // Noted before pauseLocked changes the state. Subtracting the paused time makes the stream
  // continue where it stood: paused at 30,000,000 with the clock at 50,000,000, _tStart is
  // 20,000,000 plus the lead, so stream time is back at 30,000,000 once the lead has passed.
  const bool fromStopped = _state == State_Stopped;
  if (fromStopped) keepFirst(result, pauseLocked());
  // The renderer's time base restarts when it leaves Stopped, so the clock
  // is read only now.
  _tStart = clockTime() + (fromStopped ? kPreroll : kRestartLead) - _pausedStreamTime;
  for (const Member& m : orderedMembers()) keepFirst(result, m.filter->Run(_tStart));
  _state = State_Running;
  return result;
}

HRESULT FilterGraph::stop() {
  std::lock_guard lock(_control);
  return stopLocked();
}

HRESULT FilterGraph::stopLocked() {
  // A completion sent while the filters stop must not be taken for the end of playback.
  CompletionDrop drop(_dropCompletion);
  HRESULT result = S_OK;
  for (const Member& m : orderedMembers()) keepFirst(result, m.filter->Stop());
  _state = State_Stopped;
  _ended = false;
  // A stopped source starts again from its segment's start.
  _pausedStreamTime = 0;
  return result;
}

FILTER_STATE FilterGraph::state() const {
  std::lock_guard lock(_control);
  return _state;
}

HRESULT FilterGraph::seek(REFERENCE_TIME position) {
  std::lock_guard lock(_control);
  ComPtr<IMediaSeeking> s = seeking();
  if (!s) return E_NOTIMPL;
  const bool wasRunning = _state == State_Running;
  HRESULT hr = S_OK;
  {
    CompletionDrop drop(_dropCompletion);
    if (wasRunning) pauseLocked();
    // AM_SEEKING_ReturnTime has the position actually taken written back here, and the new segment
    // starts from that rather than from the request.
    LONGLONG start = position;
    hr = s->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                         AM_SEEKING_NoPositioning);
    if (SUCCEEDED(hr)) {
      _segmentStart = start;
      _pausedStreamTime = 0;
      _ended = false;
    }
  }
  // The drop has ended, so a completion sent after the restart counts. A failed seek resumes as
  // well, from the stream time saved by the pause.
  if (wasRunning) runLocked();
  return hr;
}

HRESULT FilterGraph::setRate(double rate) {
  std::lock_guard lock(_control);
  ComPtr<IMediaSeeking> s = seeking();
  if (!s) return E_NOTIMPL;
  const HRESULT hr = s->SetRate(rate);
  if (SUCCEEDED(hr)) _rate = rate;
  return hr;
}

double FilterGraph::rate() const {
  std::lock_guard lock(_control);
  return _rate;
}

REFERENCE_TIME FilterGraph::position() {
  std::lock_guard lock(_control);
  const REFERENCE_TIME now = streamTime();
  // An estimate, replaced when a connected output pin can answer: a segment from 10 s at rate 1.5
  // is at 16 s after 4 s of stream time, and a stop position of 15 s then limits the result to 15
  // s.
  REFERENCE_TIME here = _segmentStart + REFERENCE_TIME(double(now) * _rate);
  if (ComPtr<IStreamPosition> p = streamPosition()) {
    LONGLONG answer = 0;
    if (SUCCEEDED(p->PositionAt(now, &answer))) here = answer;
  }
  REFERENCE_TIME stop = 0;
  ComPtr<IMediaSeeking> s = seeking();
  if (!s || FAILED(s->GetStopPosition(&stop))) stop = here;
  if (_ended) return std::max(stop, _segmentStart);
  // The inner max keeps the upper bound from falling below the lower, for which std::clamp is
  // undefined.
  return std::clamp<REFERENCE_TIME>(here, _segmentStart, std::max(stop, _segmentStart));
}

REFERENCE_TIME FilterGraph::duration() {
  std::lock_guard lock(_control);
  ComPtr<IMediaSeeking> s = seeking();
  LONGLONG value = 0;
  if (!s || FAILED(s->GetDuration(&value))) return 0;
  return value;
}

// Also run by the destructor. The filters are stopped before their pins are disconnected, and give
// up the clock and the graph before the references to them are released; a second call finds the
// lists empty.
void FilterGraph::shutdown() {
  std::lock_guard lock(_control);
  stopLocked();
  for (auto& [out, in] : _connections) {
    out->Disconnect();
    in->Disconnect();
  }
  _connections.clear();
  for (const Member& m : _members) m.filter->SetSyncSource(nullptr);
  for (const Member& m : _members) m.filter->JoinFilterGraph(nullptr, nullptr);
  _members.clear();
  _clock.reset();
}

}  // namespace va::host
