// Memory and transform specifications obtained from the ValoIPP module,
// each given back to the module that made it when its owner goes. Both
// throw std::bad_alloc when the module has none to give, so that an owner is
// built whole or not at all.
//
// The table they are made from must outlive them.
#pragma once

#include <new>
#include <utility>

#include "IppFunctions.h"

// `length` floats from ippsMalloc_32f, freed by ippsFree; not cleared.
class TIppBuffer {
 public:
  TIppBuffer(const TIppFunctions& ipp, int length)
      : m_ipp(&ipp), m_data(ipp.ippsMalloc_32f(length)), m_length(length) {
    if (m_data == nullptr) throw std::bad_alloc();
  }
  ~TIppBuffer() {
    if (m_data != nullptr) m_ipp->ippsFree(m_data);
  }
  TIppBuffer(TIppBuffer&& other) noexcept
      : m_ipp(other.m_ipp), m_data(std::exchange(other.m_data, nullptr)), m_length(other.m_length) {}
  TIppBuffer& operator=(TIppBuffer&& other) noexcept {
    std::swap(m_ipp, other.m_ipp);
    std::swap(m_data, other.m_data);
    std::swap(m_length, other.m_length);
    return *this;
  }
  TIppBuffer(const TIppBuffer&) = delete;
  TIppBuffer& operator=(const TIppBuffer&) = delete;

  Ipp32f* data() { return m_data; }
  const Ipp32f* data() const { return m_data; }
  int length() const { return m_length; }
  void clear() { m_ipp->ippsZero_32f(m_data, m_length); }

 private:
  const TIppFunctions* m_ipp;
  Ipp32f* m_data;
  int m_length;
};

// A real transform of 2^order points, unscaled both ways, from
// ippsFFTInitAlloc_R_32f, freed by ippsFFTFree_R_32f.
class TIppFft {
 public:
  TIppFft(const TIppFunctions& ipp, int order) : m_ipp(&ipp) {
    if (ipp.ippsFFTInitAlloc_R_32f(&m_spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone) == ippStsNoErr &&
        m_spec != nullptr)
      return;
    if (m_spec != nullptr) ipp.ippsFFTFree_R_32f(m_spec);
    throw std::bad_alloc();
  }
  ~TIppFft() { m_ipp->ippsFFTFree_R_32f(m_spec); }
  TIppFft(const TIppFft&) = delete;
  TIppFft& operator=(const TIppFft&) = delete;

  const IppsFFTSpec_R_32f* spec() const { return m_spec; }

 private:
  const TIppFunctions* m_ipp;
  IppsFFTSpec_R_32f* m_spec = nullptr;
};
