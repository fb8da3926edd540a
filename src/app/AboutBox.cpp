/*
 * Builds the About dialog: the product name in a bold label 4 points larger, version and update
 * labels, and an OK button that accepts the dialog. The version texts are set at construction and
 * set again on every ShowModal, which skips exec() when headless.
 */
#include "app/AboutBox.h"

#include "app/QELAvMn.h"
#include "config/KivGlb.h"
#include "util/gui/zInterGui.h"
#include "util/zInter.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Starts null; the constructor does not assign it.
TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setProperty("HelpContext", 1);
  auto *layout = new QVBoxLayout(this);
  ProductName = new QLabel("VORA - QEL Devozudi Zozodiz", this);
  QFont big = ProductName->font();
  // Grows from the label's own default size: for example, 9 points becomes 13.
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  ProductName->setFont(big);
  Version = new QLabel(this);
  Update = new QLabel(this);
  auto *ok = new QPushButton("&OK", this);
  ok->setDefault(true);
  // OK is the default button, so Enter also closes the box through accept().
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ProductName);
  layout->addWidget(Version);
  layout->addWidget(Update);
  layout->addWidget(ok, 0, Qt::AlignRight);
  // The box's captions are translated in one sweep when it is created.
  GetCompRecStrs(this);
  RefreshVersionLabels();
}

void TAboutBox::RefreshVersionLabels() {
  Version->setText(_zS("Version: ") + VersionNo);
  Update->setText(_zS("Update: ") + UpdVersionNo);
}

void TAboutBox::ShowModal() {
  RefreshVersionLabels();
  if (TKIVActyHandlerMainForm::IsHeadless())
    return;
  exec();
}
