// The registry-like store: the stand-in for the registry under the local-machine root, where the
// product's programs keep the layout of their windows.
//
// One file holds every key. A key is a path of names separated by backslashes
// ("Software\VESK\VORA\ControlPanel\FormInfo\V2016.003\..."); key and value names are compared
// without regard to case; values are 32-bit integers. Each operation reads the file, and a change
// writes it again atomically (a whole new file put in place) while holding a lock file beside it,
// so that several processes can share it. Every failure is silent: false or nothing read. A file
// that cannot be parsed reads as empty and is never overwritten.
#pragma once

#include <QString>
#include <QtGlobal>

class TRegistryStore {
public:
  // The store in the given file; the default is RegistryFile().
  explicit TRegistryStore(const QString &filePath = RegistryFile());

  // Creates the key and every missing key above it; true when it exists afterwards.
  bool CreateKey(const QString &key);
  // Whether the key exists (without creating it).
  bool KeyExists(const QString &key) const;
  // Writes the value into the key, creating the key when missing; false on failure.
  bool WriteInteger(const QString &key, const QString &name, qint32 value);
  // Reads the value; false, with value untouched, when the key or the value is absent or the
  // value is not an integer.
  bool ReadInteger(const QString &key, const QString &name, qint32 &value) const;
  // Deletes the key and everything below it; false when nothing was deleted or the file could not
  // be written.
  bool DeleteKey(const QString &key);

  QString FilePath() const { return FFilePath; }

  // The store's file: set by SetRegistryFile, default "KivRegistry.json" in the program folder.
  static QString RegistryFile();
  // Sets the store's file (the setting); an empty text restores the default.
  static void SetRegistryFile(const QString &path);

private:
  QString FFilePath;
};
