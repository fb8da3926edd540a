#include "platform/RegistryStore.h"

#include "platform/ProgramDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

#include <optional>

// The file is one JSON object: each member is a key (its full path as first written) whose value
// is an object of the key's integer values.

namespace {

QString &ConfiguredFile() {
  static QString file;
  return file;
}

// The key's path without empty parts ("a\\b\" is "a\b"); empty for the root.
QString NormalKey(const QString &key) { return key.split('\\', Qt::SkipEmptyParts).join('\\'); }

// The stored spelling of the key, if it exists.
std::optional<QString> FindKey(const QJsonObject &root, const QString &key) {
  for (auto it = root.begin(); it != root.end(); ++it)
    if (it.key().compare(key, Qt::CaseInsensitive) == 0)
      return it.key();
  return std::nullopt;
}

// The whole store; an absent file is empty, an unreadable or unparsable one nullopt.
std::optional<QJsonObject> Load(const QString &path) {
  QFile f(path);
  if (!f.exists())
    return QJsonObject();
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray content = f.readAll();
  if (content.trimmed().isEmpty())
    return QJsonObject();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return std::nullopt;
  return doc.object();
}

bool Save(const QString &path, const QJsonObject &root) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  const QByteArray content = QJsonDocument(root).toJson(QJsonDocument::Indented);
  if (f.write(content) != content.size())
    return false;
  return f.commit();
}

// Runs change on the store under its lock and writes the result when change returns true.
template <typename Change>
bool Modify(const QString &path, Change change) {
  if (path.isEmpty())
    return false;
  QLockFile lock(path + ".lock");
  lock.setStaleLockTime(10000);
  if (!lock.tryLock(2000))
    return false;
  std::optional<QJsonObject> root = Load(path);
  if (!root)
    return false;  // never overwrite a file we cannot read
  if (!change(*root))
    return false;
  return Save(path, *root);
}

// Adds the key and every missing key above it; true when something was added.
bool AddKeyPath(QJsonObject &root, const QString &key) {
  bool added = false;
  const QStringList parts = key.split('\\');
  for (qsizetype i = 1; i <= parts.size(); ++i) {
    const QString prefix = parts.mid(0, i).join('\\');
    if (!FindKey(root, prefix)) {
      root.insert(prefix, QJsonObject());
      added = true;
    }
  }
  return added;
}

}  // namespace

TRegistryStore::TRegistryStore(const QString &filePath) : FFilePath(filePath) {}

QString TRegistryStore::RegistryFile() {
  return ConfiguredFile().isEmpty() ? GetProgramDir() + "KivRegistry.json" : ConfiguredFile();
}

void TRegistryStore::SetRegistryFile(const QString &path) { ConfiguredFile() = path; }

bool TRegistryStore::CreateKey(const QString &key) {
  const QString k = NormalKey(key);
  if (k.isEmpty())
    return true;  // the root always exists
  if (KeyExists(k))
    return true;
  return Modify(FFilePath, [&k](QJsonObject &root) { return AddKeyPath(root, k); }) || KeyExists(k);
}

bool TRegistryStore::KeyExists(const QString &key) const {
  const QString k = NormalKey(key);
  if (k.isEmpty())
    return true;
  const std::optional<QJsonObject> root = Load(FFilePath);
  return root && FindKey(*root, k).has_value();
}

bool TRegistryStore::WriteInteger(const QString &key, const QString &name, qint32 value) {
  const QString k = NormalKey(key);
  if (k.isEmpty())
    return false;  // values live in keys, not in the root
  return Modify(FFilePath, [&](QJsonObject &root) {
    AddKeyPath(root, k);
    const QString stored = *FindKey(root, k);
    QJsonObject values = root.value(stored).toObject();
    QString valueName = name;
    for (auto it = values.begin(); it != values.end(); ++it)
      if (it.key().compare(name, Qt::CaseInsensitive) == 0)
        valueName = it.key();
    values.insert(valueName, value);
    root.insert(stored, values);
    return true;
  });
}

bool TRegistryStore::ReadInteger(const QString &key, const QString &name, qint32 &value) const {
  const std::optional<QJsonObject> root = Load(FFilePath);
  if (!root)
    return false;
  const std::optional<QString> stored = FindKey(*root, NormalKey(key));
  if (!stored)
    return false;
  const QJsonObject values = root->value(*stored).toObject();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.key().compare(name, Qt::CaseInsensitive) != 0)
      continue;
    const QJsonValue v = it.value();
    if (!v.isDouble())
      return false;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < double(INT32_MIN) || d > double(INT32_MAX))
      return false;
    value = qint32(d);
    return true;
  }
  return false;
}

bool TRegistryStore::DeleteKey(const QString &key) {
  const QString k = NormalKey(key);
  if (k.isEmpty())
    return false;  // the root is never deleted
  return Modify(FFilePath, [&k](QJsonObject &root) {
    const QString below = k + '\\';
    QStringList doomed;
    for (auto it = root.begin(); it != root.end(); ++it)
      if (it.key().compare(k, Qt::CaseInsensitive) == 0 || it.key().startsWith(below, Qt::CaseInsensitive))
        doomed << it.key();
    for (const QString &name : doomed)
      root.remove(name);
    return !doomed.isEmpty();
  });
}
