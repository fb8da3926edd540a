// A quicksort over a list it does not own: the list hands it a three-way compare and an exchange
// callback, and the sort works on indexes only.
//
// The sort keeps the window responsive: it processes pending window messages at every counted
// step, and a message handler may stop it through Abort (the list is then left partly sorted). A
// sort cannot nest on the same sorter: while one runs, Execute returns false at once. Limits on
// the recursive and comparison steps turn a broken compare function into an error, not a hang.
#pragma once

#include "util/KivExceptions.h"

#include <QString>

#include <functional>

// The sorter's error: "(TzQuickSort) Error:" + CR + the detail.
class TzQuickSortError : public Exception {
public:
  explicit TzQuickSortError(const QString &detail) : Exception("(TzQuickSort) Error:\r" + detail) {}
};

class TzQuickSort {
public:
  // Negative, zero or positive as entry Index1 is before, level with or after entry Index2.
  using TCompareFunction = std::function<int(int Index1, int Index2, int SortOrder)>;
  // Swaps entries Index1 and Index2.
  using TExchangeProcedure = std::function<void(int Index1, int Index2)>;

  TzQuickSort() = default;
  TzQuickSort(const TzQuickSort &) = delete;
  TzQuickSort &operator=(const TzQuickSort &) = delete;

  void SetCompareFunction(TCompareFunction f) { FCompareFunction = std::move(f); }
  void SetExchangeProcedure(TExchangeProcedure f) { FExchangeProcedure = std::move(f); }
  bool Abort() const { return FAbort; }
  void SetAbort(bool value) { FAbort = value; }
  bool IsExecuting() const { return FIsExecuting; }

  // Sorts entries FromIndex..ToIndex ascending by SortOrder. False when a sort is already running
  // on this sorter (nothing sorted) or when Abort was set during the sort. Raises TzQuickSortError
  // when a callback is missing or a step limit is exceeded; the sorter is free again afterwards
  // however the sort ended.
  bool Execute(int FromIndex, int ToIndex, int SortOrder);

private:
  void QuickSort(int From, int To);
  // Lets pending window messages run; true when the sort is to stop.
  bool ProcessMessagesAndCheckAbort();
  void CountRecursion();
  void CountCompare();

  bool FIsExecuting = false;
  TCompareFunction FCompareFunction;
  TExchangeProcedure FExchangeProcedure;
  qint32 FMaxRecursions = 0;
  qint32 FNRecursions = 0;
  qint32 FMaxCompares = 0;
  qint32 FNCompares = 0;
  int FSortOrder = 0;
  bool FAbort = false;
};
