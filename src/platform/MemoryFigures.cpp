#include "platform/MemoryFigures.h"

#include <QFile>
#include <QByteArray>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace {

// One "Name:   1234 kB" line of a /proc status file, in bytes; -1 when absent.
qint64 ProcKbField(const QByteArray &content, const char *name) {
  const QByteArray key = QByteArray(name) + ':';
  for (const QByteArray &line : content.split('\n')) {
    if (!line.startsWith(key))
      continue;
    QByteArray value = line.mid(key.size()).trimmed();
    const bool kb = value.endsWith("kB");
    if (kb)
      value.chop(2);
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < 0)
      return -1;
    return kb ? n * 1024 : n;
  }
  return -1;
}

QByteArray ReadProcFile(const char *path) {
  QFile f(QString::fromLatin1(path));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();  // /proc files report size 0: read until the end
}

qint64 NotNegative(qint64 v) { return v < 0 ? 0 : v; }

}  // namespace

qint64 GetHeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return qint64(info.uordblks) + qint64(info.hblkhd);
}

bool GetMachineMemory(TMachineMemory &figures) {
  figures = TMachineMemory{};
  bool ok = true;
  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    const qint64 unit = si.mem_unit ? si.mem_unit : 1;
    figures.TotalPhys = qint64(si.totalram) * unit;
    figures.AvailPhys = qint64(si.freeram) * unit;
    figures.TotalSwap = qint64(si.totalswap) * unit;
    figures.FreeSwap = qint64(si.freeswap) * unit;
  } else {
    ok = false;
  }
  // MemAvailable counts the reclaimable cache too, which is what "available" means to a user.
  const QByteArray meminfo = ReadProcFile("/proc/meminfo");
  const qint64 total = ProcKbField(meminfo, "MemTotal");
  const qint64 avail = ProcKbField(meminfo, "MemAvailable");
  if (total > 0)
    figures.TotalPhys = total;
  if (avail >= 0)
    figures.AvailPhys = avail;
  else if (meminfo.isEmpty())
    ok = false;
  if (figures.TotalPhys > 0) {
    const qint64 used = NotNegative(figures.TotalPhys - figures.AvailPhys);
    figures.MemoryLoadPer = quint32(used * 100 / figures.TotalPhys);
  }
  figures.TotalPageFile = figures.TotalPhys + figures.TotalSwap;
  figures.AvailPageFile = figures.AvailPhys + figures.FreeSwap;

  // The user address space: the address-space limit when one is set, else the 47-bit space of
  // x86-64 and most 64-bit Linux systems.
  qint64 space = sizeof(void *) == 8 ? (qint64(1) << 47) : (qint64(3) << 30);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && qint64(limit.rlim_cur) < space)
    space = qint64(limit.rlim_cur);
  figures.TotalVirtual = space;
  const qint64 mapped = ProcKbField(ReadProcFile("/proc/self/status"), "VmSize");
  if (mapped >= 0)
    figures.AvailVirtual = NotNegative(space - mapped);
  else
    ok = false;
  figures.AvailExtendedVirtual = 0;
  return ok;
}
