// Form state in the registry-like store: the reading side and the key layout shared by the savers
// (util/gui/ZothrtnsForm.h), and the deletion of a whole key.
//
// Keys and value names bind the product's programs, which share the store: a component C saved
// with a path P and an owner id O lives under the group key G = P\O (P alone when O is empty), in
// G\<C's name>\<kind key>. Every failure is silent: the layout is lost, the program goes on.
#pragma once

#include <QString>
#include <QtGlobal>

// The value in a group key that switches the saving of its components off when it reads 0.
inline const QString kNeedSaveStatus = QStringLiteral("NeedSaveStatus");

// P\O, or P when O is empty.
QString RegGroupKey(const QString &path, const QString &ownerId);
// G\<component name>\<kind key>.
QString RegStateKey(const QString &path, const QString &ownerId, const QString &componentName,
                    const QString &kindKey);

// Whether the components of the group may be saved: RegGetIntStat of NeedSaveStatus.
bool RegNeedSaveStatus(const QString &path, const QString &ownerId);
// Opens the group key without creating it; when it opens and the integer value reads, whether it
// is not 0; otherwise true.
bool RegGetIntStat(const QString &path, const QString &ownerId, const QString &valueName);
// The integer value of the key; false (value untouched) when the key or value is absent or the
// value is not an integer.
bool RegReadInteger(const QString &key, const QString &valueName, qint32 &value);
// Deletes the key and everything below it. Always true: a key that is absent or cannot be deleted
// is not an error.
bool RegDeleteKey(const QString &path);
