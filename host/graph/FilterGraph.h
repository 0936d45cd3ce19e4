// A filter graph as a graph manager runs one: membership and connections
// (IFilterGraph), the events filters send (IMediaEventSink), and the state
// changes over all filters with the renderer as the graph's clock.
//
// Stream time: Run starts the filters at the clock's time plus a preroll
// (shorter from Paused than from Stopped), less the stream time already
// played, so pause and resume neither lose nor repeat audio. A seek while
// running pauses the filters, seeks through the renderer's IMediaSeeking and
// runs them again with stream time 0 at the new position. A rate change goes
// through the renderer's IMediaSeeking as it is: the source announces the new
// rate in its stream and its time stamps go on, so stream time goes on too;
// the position heard is the source's answer for the stream time
// (IStreamPosition) where it gives one.
//
// EC_COMPLETE sent while the graph seeks or stops is the end of the stream
// being flushed away, not the end of playback, and is dropped.
//
// Thread contract: control calls from any thread, one at a time (they are
// serialised); Notify from any thread, including filters' own threads while
// they hold their locks, so it takes only the event lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ComPtr.h"
#include "StreamPosition.h"
#include "Unknown.h"
#include "platform.h"

namespace va::host {

struct GraphEvent {
  LONG code = 0;
  LONG_PTR parameter1 = 0;
  LONG_PTR parameter2 = 0;
};

class FilterGraph final : public CUnknown, public IFilterGraph, public IMediaEventSink {
 public:
  // Time from Run until stream time 0, so the first samples are queued.
  static constexpr REFERENCE_TIME kPreroll = 1000000;  // 100 ms
  // The same from Paused (a resume, or a seek while running), where the
  // renderer holds audio already or the source has just been restarted and
  // delivers its first sample within a millisecond or two: the lead only
  // covers that delivery, it is heard as silence.
  static constexpr REFERENCE_TIME kRestartLead = 200000;  // 20 ms

  static ComPtr<FilterGraph> create();
  FilterGraph();
  ~FilterGraph() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** filters) override;
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP Reconnect(IPin* pin) override;
  STDMETHODIMP Disconnect(IPin* pin) override;
  STDMETHODIMP SetDefaultSyncSource() override;

  // IMediaEventSink
  STDMETHODIMP Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) override;

  // Control. Each returns the first failure of a filter, having still told
  // every filter.
  HRESULT pause();
  HRESULT run();
  HRESULT stop();
  FILTER_STATE state() const;
  // Through the renderer's IMediaSeeking (passed on to the source).
  HRESULT seek(REFERENCE_TIME position);
  HRESULT setRate(double rate);
  double rate() const;
  // The position being heard: the source's position for the stream time,
  // or else the segment's start plus the stream time played at the rate,
  // within the stream; its end once the renderer has completed.
  REFERENCE_TIME position();
  REFERENCE_TIME duration();
  // The next event, waiting at most `timeout` for one.
  std::optional<GraphEvent> nextEvent(std::chrono::milliseconds timeout);

  // Stops, disconnects what ConnectDirect connected and removes every filter.
  void shutdown();

 private:
  struct Member {
    ComPtr<IBaseFilter> filter;
    std::wstring name;
    bool renderer = false;
  };
  // Renderers first: they must stop taking samples before their sources stop
  // delivering, and be ready before their sources start.
  std::vector<Member> orderedMembers() const;
  ComPtr<IMediaSeeking> seeking() const;
  // The source pin's stream-time-to-position answer, if it gives one.
  ComPtr<IStreamPosition> streamPosition() const;
  REFERENCE_TIME clockTime();
  REFERENCE_TIME streamTime();
  HRESULT pauseLocked();
  HRESULT runLocked();
  HRESULT stopLocked();

  mutable std::recursive_mutex _control;  // guards everything below but the events
  std::vector<Member> _members;
  std::vector<std::pair<ComPtr<IPin>, ComPtr<IPin>>> _connections;
  ComPtr<IReferenceClock> _clock;
  FILTER_STATE _state = State_Stopped;
  REFERENCE_TIME _tStart = 0;
  REFERENCE_TIME _pausedStreamTime = 0;  // stream time played when not running
  REFERENCE_TIME _segmentStart = 0;      // position of stream time 0
  double _rate = 1.0;

  std::atomic<bool> _dropCompletion{false};
  // EC_COMPLETE came: the position is the stream's end, though the clock
  // may not quite have got there.
  std::atomic<bool> _ended{false};
  std::mutex _eventLock;  // guards _events
  std::condition_variable _eventArrived;
  std::deque<GraphEvent> _events;
};

}  // namespace va::host
