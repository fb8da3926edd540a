// Memory figures: the program's own heap use and the machine's memory status.
#pragma once

#include <QtGlobal>

// Bytes currently allocated by the program from the C heap (glibc mallinfo2: the bytes in use in
// the arenas plus those in mmap'ed blocks). A heap figure, not the resident size. 0 on failure.
qint64 GetHeapInUse();

// The machine's memory status; every amount in bytes and never negative.
struct TMachineMemory {
  quint32 MemoryLoadPer = 0;      // physical memory in use, percent
  qint64 TotalPhys = 0;           // physical memory (MemTotal)
  qint64 AvailPhys = 0;           // available physical memory (MemAvailable)
  qint64 TotalPageFile = 0;       // commit limit: physical memory plus swap
  qint64 AvailPageFile = 0;       // available physical memory plus free swap
  qint64 TotalSwap = 0;           // swap (SwapTotal)
  qint64 FreeSwap = 0;            // free swap (SwapFree)
  qint64 TotalVirtual = 0;        // the process's user address space
  qint64 AvailVirtual = 0;        // that space minus what the process has mapped (VmSize)
  qint64 AvailExtendedVirtual = 0;// always 0
};

// Fills the figures from sysinfo() and /proc/meminfo; false (figures that could not be read left
// 0) on failure.
bool GetMachineMemory(TMachineMemory &figures);
