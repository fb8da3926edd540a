/*
 * Builds backslash-separated store keys for saved form state, and reads or deletes them through a
 * TRegistryStore created for each call.
 */
#include "util/ZothrtnsReg.h"

#include "platform/RegistryStore.h"

QString RegGroupKey(const QString &path, const QString &ownerId) {
  return ownerId.isEmpty() ? path : path + '\\' + ownerId;
}

QString RegStateKey(const QString &path, const QString &ownerId, const QString &componentName,
                    const QString &kindKey) {
  return RegGroupKey(path, ownerId) + '\\' + componentName + '\\' + kindKey;
}

bool RegNeedSaveStatus(const QString &path, const QString &ownerId) {
  return RegGetIntStat(path, ownerId, kNeedSaveStatus);
}

bool RegGetIntStat(const QString &path, const QString &ownerId, const QString &valueName) {
  const TRegistryStore store;
  const QString group = RegGroupKey(path, ownerId);
  qint32 value = 0;
  // A missing group, a missing value and a value of 5 all give true; only a stored 0 gives false.
  if (store.KeyExists(group) && store.ReadInteger(group, valueName, value))
    return value != 0;
  return true;
}

bool RegReadInteger(const QString &key, const QString &valueName, qint32 &value) {
  return TRegistryStore().ReadInteger(key, valueName, value);
}

bool RegDeleteKey(const QString &path) {
  TRegistryStore().DeleteKey(path);
  return true;
}
