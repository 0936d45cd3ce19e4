// The small interfaces that belong to the object as a whole: renderer flags,
// the property page, render-when-paused and IBasicAudio's IDispatch part.
#include <algorithm>

#include "VaAudioRender.h"

STDMETHODIMP_(ULONG) VaAudioRender::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

STDMETHODIMP VaAudioRender::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  // No count without the array, so a caller cannot walk a null one.
  pages->cElems = pages->pElems ? 1 : 0;
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = CLSID_VaAudioRenderPropPage;
  return S_OK;
}

STDMETHODIMP VaAudioRender::put_RenderWhenPaused(BOOL renderWhenPaused) {
  // The switch must not change under a delivery; while stopped none blocks,
  // and otherwise the answer needs no _receiveLock.
  RenderEngine::StateLocks locks = _engine.lockForStoppedChange();
  if (!_engine.isStopped()) return VFW_E_WRONG_STATE;
  _engine.setRenderWhenPaused(renderWhenPaused != FALSE);
  return S_OK;
}

STDMETHODIMP VaAudioRender::get_RenderWhenPaused(BOOL* renderWhenPaused) {
  if (!renderWhenPaused) return E_POINTER;
  *renderWhenPaused = _engine.getRenderWhenPaused() ? TRUE : FALSE;
  return S_OK;
}

// IBasicAudio is reached through its own methods only; what the dispatch
// part hands out is cleared, so a caller that frees it frees nothing.
STDMETHODIMP VaAudioRender::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return E_NOTIMPL;
}

STDMETHODIMP VaAudioRender::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP VaAudioRender::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  if (ids) std::fill_n(ids, count, DISPID_UNKNOWN);
  return E_NOTIMPL;
}

STDMETHODIMP VaAudioRender::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) {
  return E_NOTIMPL;
}
