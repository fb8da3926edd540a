// The About box: the product's name, the version and update numbers, and an OK button.
#pragma once

#include <QDialog>

class QLabel;

class TAboutBox : public QDialog {
  Q_OBJECT

public:
  // Creates the box with its captions translated; help context 1.
  explicit TAboutBox(QWidget *parent = nullptr);
  // Refreshes the version and update labels from the version numbers and shows the box modally.
  // Headless it only refreshes the labels: no dialog may block the program.
  void ShowModal();
  // Sets "Version: " + VersionNo and "Update: " + UpdVersionNo (prefixes translated).
  void RefreshVersionLabels();

  QLabel *ProductName = nullptr;
  QLabel *Version = nullptr;
  QLabel *Update = nullptr;
};

extern TAboutBox *AboutBox;
