// The sorter: a Hoare-style quicksort whose pivot is followed by its index through the exchanges.
#include "autoupdate/zQsort.h"

#include "platform/EventLoop.h"

#include <cstdlib>

namespace {
// The comparison limit: near the largest 32-bit count, so only a runaway compare reaches it.
constexpr qint32 kMaxCompares = 2147483637;
}  // namespace

bool TzQuickSort::Execute(int FromIndex, int ToIndex, int SortOrder) {
  // A nested or reentrant call, for example from a message handler during a sort, returns false
  // and leaves the list and the counters untouched.
  if (FIsExecuting)
    return false;
  if (!FCompareFunction)
    throw TzQuickSortError("Must assign a Compare Function to perform sort");
  if (!FExchangeProcedure)
    throw TzQuickSortError("Must assign an Exchange Procedure to perform sort");
  FIsExecuting = true;
  // The guard frees the sorter on every exit, including a raised step limit or an exception from a
  // callback.
  struct NotRunningOnExit {
    bool &Flag;
    ~NotRunningOnExit() { Flag = false; }
  } notRunning{FIsExecuting};
  // The recursion limit is ten per entry; for example, 0..9 allows 100 calls. The difference is
  // taken in 64 bits so that it cannot overflow.
  FMaxRecursions = static_cast<qint32>((std::abs(qint64(ToIndex) - FromIndex) + 1) * 10);
  FMaxCompares = kMaxCompares;
  FNRecursions = 0;
  FNCompares = 0;
  FAbort = false;
  FSortOrder = SortOrder;
  // Abort was cleared just above, so only a handler that runs here can stop the sort before its
  // first compare.
  if (ProcessMessagesAndCheckAbort())
    return false;
  QuickSort(FromIndex, ToIndex);
  // An abort during the sort leaves the list partly sorted and makes the result false.
  return !FAbort;
}

bool TzQuickSort::ProcessMessagesAndCheckAbort() {
  ProcessMessages();
  return FAbort;
}

void TzQuickSort::CountRecursion() {
  if (++FNRecursions > FMaxRecursions)
    throw TzQuickSortError("Maximum number of recusions reached Performing QuickSort: " + QString::number(FMaxRecursions));
}

void TzQuickSort::CountCompare() {
  if (++FNCompares > FMaxCompares)
    throw TzQuickSortError("Maximum number of Compares reached Performing QuickSort: " + QString::number(FMaxCompares));
}

void TzQuickSort::QuickSort(int From, int To) {
  if (From > To)
    return;
  if (ProcessMessagesAndCheckAbort())
    return;
  CountRecursion();
  // Mid holds the index of the pivot entry. The pivot is compared through its index, so it must be
  // tracked as exchanges move it.
  int Lo = From, Hi = To, Mid = (From + To) / 2;
  while (Lo < Hi) {
    if (ProcessMessagesAndCheckAbort())
      return;
    CountCompare();
    while (FCompareFunction(Lo, Mid, FSortOrder) < 0) {
      CountCompare();
      if (ProcessMessagesAndCheckAbort())
        return;
      ++Lo;
    }
    CountCompare();
    while (FCompareFunction(Hi, Mid, FSortOrder) > 0) {
      CountCompare();
      if (ProcessMessagesAndCheckAbort())
        return;
      --Hi;
    }
    if (Lo < Hi) {
      FExchangeProcedure(Lo, Hi);
      // When an exchange moves the pivot, Mid follows it to its new index, so later compares still
      // use the same value.
      if (Lo == Mid)
        Mid = Hi;
      else if (Hi == Mid)
        Mid = Lo;
    }
    if (Lo <= Hi) {
      ++Lo;
      --Hi;
    }
  }
  // Each side is recursed into only when it holds two or more entries; each call counts against
  // the recursion limit.
  if (From < Hi)
    QuickSort(From, Hi);
  if (Lo < To)
    QuickSort(Lo, To);
}
