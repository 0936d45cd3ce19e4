/*
 * Reports that threads cannot be held back; constructing one does nothing.
 */
#include "ThreadHoldBack.h"

namespace va::test {

bool threadsCanBeHeldBack() { return false; }

ThreadHoldBack::ThreadHoldBack(DWORD) {}

ThreadHoldBack::~ThreadHoldBack() = default;

}  // namespace va::test
