// The main window's widgets: title strip, tool bar, menu and the four tabs. No logic here: the
// handlers live in QELAvMn.cpp and QELAvMn_Loop.cpp.
#include "app/ClickLabel.h"
#include "app/QELAvMn.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The value fields are filled by the program later; making their text selectable by mouse lets the
// user copy a value, such as a counter or a time, from the window.
QLabel *ValueLabel(QWidget *parent, const QString &name) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The style sheet's selector is keyed on the object name, so the colour and weight reach this
// label only and not other labels under the same parent. For example, Panel(status,
// "WaitToEndMsgPanel", "blue", false) gives "QLabel#WaitToEndMsgPanel { color: blue;  }". This
// means each panel needs a name of its own.
QLabel *Panel(QWidget *parent, const QString &name, const QString &colour, bool bold) {
  auto *panel = new QLabel(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setAlignment(Qt::AlignCenter);
  panel->setMinimumHeight(32);
  panel->setStyleSheet(QString("QLabel#%1 { color: %2; %3 }").arg(name, colour, bold ? "font-weight: bold;" : ""));
  return panel;
}

// Both log memos are built here. PublishStatus takes the error memo's last text block as the
// page's last error, so whatever writes an error must end it as its own block. NoWrap only changes
// the display and never splits a block.
QPlainTextEdit *LogMemo(QWidget *parent, const QString &name) {
  auto *memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono("Monospace");
  // The TypeWriter hint lets Qt fall back on some fixed-pitch font when no family named
  // "Monospace" is installed, so columns in the log still line up.
  mono.setStyleHint(QFont::TypeWriter);
  memo->setFont(mono);
  memo->setMaximumBlockCount(20000);  // a run lasts weeks: the memo keeps the latest lines
  return memo;
}

// The caption "Log File Name:" and the clickable file name of one log.
QHBoxLayout *LogNameRow(QWidget *parent, TClickLabel *&nameLabel, const QString &name, TClickLabel *&caption) {
  // The caption and the name label go back to the caller through the reference parameters, because
  // each tab connects their clicked signals differently.
  auto *row = new QHBoxLayout;
  caption = new TClickLabel("Log File Name:", parent);
  nameLabel = new TClickLabel(QString(), parent);
  nameLabel->setObjectName(name);
  QFont underlined = nameLabel->font();
  underlined.setUnderline(true);
  nameLabel->setFont(underlined);
  nameLabel->setStyleSheet(QString("QLabel#%1 { color: navy; }").arg(name));
  row->addWidget(caption);
  // The stretch factor of 1 gives the file name all the row's spare width and keeps the caption at
  // its natural size.
  row->addWidget(nameLabel, 1);
  return row;
}

}  // namespace

// The actions are made before the menu and the tool bar because both share them. Enabling or
// disabling one action changes its menu item and its tool button together.
void TKIVActyHandlerMainForm::BuildUi() {
  setObjectName("KIVActyHandlerMainForm");
  setWindowTitle("KIVActyHandlerMainForm");  // the design caption, replaced by SetStartVars

  // --- actions shared by the tool bar and the menu ---
  StartAct = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), "&Start", this);
  StartAct->setObjectName("StartBtn");
  CancelAct = new QAction(style()->standardIcon(QStyle::SP_MediaStop), "&Cancel", this);
  CancelAct->setObjectName("CancelBtn");
  CancelAct->setToolTip("Cancel Read Process");
  RestartAct = new QAction(style()->standardIcon(QStyle::SP_BrowserReload), "&ReStart", this);
  RestartAct->setObjectName("btnRestart");
  RestartAct->setToolTip("Restart Program ");
  // Exit's enabled state is what the close check looks at. DoRestart enables this action just
  // before its own close so that the close is not refused.
  ExitAct = new QAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "E&xit", this);
  ExitAct->setObjectName("ExitBtn");
  ExitAct->setToolTip("Exit Reader");
  AboutAct = new QAction("About", this);
  connect(StartAct, &QAction::triggered, this, &TKIVActyHandlerMainForm::StartBtnClick);
  connect(CancelAct, &QAction::triggered, this, &TKIVActyHandlerMainForm::CancelBtnClick);
  connect(RestartAct, &QAction::triggered, this, &TKIVActyHandlerMainForm::btnRestartClick);
  connect(ExitAct, &QAction::triggered, this, &TKIVActyHandlerMainForm::ExitBtnClick);
  connect(AboutAct, &QAction::triggered, this, &TKIVActyHandlerMainForm::About1Click);

  // --- menu ---
  QMenu *file = menuBar()->addMenu("&File");
  file->setProperty("HelpContext", 1);
  file->addAction(StartAct);
  file->addAction(CancelAct);
  file->addAction(ExitAct);
  QMenu *help = menuBar()->addMenu("&Help");
  help->addAction(AboutAct);

  // The client area holds, from the top: the title strip, the tool bar and the page control (the
  // menu bar stays above them all).
  auto *central = new QWidget(this);
  auto *mainLayout = new QVBoxLayout(central);
  mainLayout->setContentsMargins(4, 4, 4, 4);

  // --- title strip: large raised text ---
  LblTitle = new QLabel("VORA - QEL Devozudi Zozodiz", central);
  LblTitle->setObjectName("LblTitle");
  LblTitle->setAlignment(Qt::AlignCenter);
  LblTitle->setMinimumHeight(56);
  QFont titleFont = LblTitle->font();
  titleFont.setPointSize(24);
  titleFont.setBold(true);
  LblTitle->setFont(titleFont);
  LblTitle->setStyleSheet("QLabel#LblTitle { color: #1f3f7f; background: #c8d4e8; border: 2px outset #e8eef8; }");
  // A white shadow offset down and right by 2 pixels, with a small blur, gives the dark title text
  // its raised look. The label becomes the effect's owner.
  auto *shadow = new QGraphicsDropShadowEffect(LblTitle);
  shadow->setOffset(2, 2);
  shadow->setBlurRadius(2);
  shadow->setColor(QColor(255, 255, 255));
  LblTitle->setGraphicsEffect(shadow);
  mainLayout->addWidget(LblTitle);

  // --- tool bar: four flat glyph buttons, below the title strip ---
  auto *toolBar = new QToolBar("ToolBar1", central);
  toolBar->setObjectName("ToolBar1");
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  mainLayout->addWidget(toolBar);
  // A tool button with a default action takes the action's text, icon, tool tip and enabled state.
  // Copying the action's object name means each button carries the same name as its action, for
  // example "StartBtn".
  auto addButton = [&](QAction *action) {
    auto *button = new QToolButton(toolBar);
    button->setObjectName(action->objectName());
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMinimumWidth(90);
    toolBar->addWidget(button);
    return button;
  };
  StartBtn = addButton(StartAct);
  CancelBtn = addButton(CancelAct);
  btnRestart = addButton(RestartAct);
  ExitBtn = addButton(ExitAct);

  PageControl1 = new QTabWidget(central);
  PageControl1->setObjectName("PageControl1");
  // A stretch factor of 1 gives the page control all the height that the title strip and the tool
  // bar leave.
  mainLayout->addWidget(PageControl1, 1);
  setCentralWidget(central);

  // --- "Progress" ---
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  {
    auto *tabLayout = new QVBoxLayout(TabSheet1);
    auto *status = new QGroupBox("Logger Status", TabSheet1);
    status->setObjectName("GroupBox1");
    auto *grid = new QGridLayout(status);
    auto *activityCaption = new QLabel("Activity:", status);
    auto *statusCaption = new QLabel("Status:", status);
    ActivityLb = ValueLabel(status, "ActivityLb");
    InStatusMsgLb = ValueLabel(status, "InStatusMsgLb");
    InStatusMsgLb->setWordWrap(true);
    grid->addWidget(activityCaption, 0, 0, Qt::AlignTop);
    grid->addWidget(ActivityLb, 0, 1);
    grid->addWidget(statusCaption, 1, 0, Qt::AlignTop);
    grid->addWidget(InStatusMsgLb, 1, 1);
    grid->setColumnStretch(1, 1);
    // Row 2 is empty, and stretching it pushes the wait panel down to row 3 at the bottom of the
    // group box, where it spans both columns.
    grid->setRowStretch(2, 1);
    WaitToEndMsgPanel = Panel(status, "WaitToEndMsgPanel", "blue", false);
    grid->addWidget(WaitToEndMsgPanel, 3, 0, 1, 2);
    tabLayout->addWidget(status, 1);
    // PublishStatus reports a critical error whenever this panel's text is not empty, so the text
    // has to be cleared again once no such error stands.
    FailMsgPanel = Panel(TabSheet1, "FailMsgPanel", "red", true);
    QFont failFont = FailMsgPanel->font();
    // The failure text is drawn 6 points larger than the label's default font, for example 9
    // points become 15.
    failFont.setPointSize(failFont.pointSize() + 6);
    failFont.setBold(true);
    FailMsgPanel->setFont(failFont);
    FailMsgPanel->setMinimumHeight(48);
    tabLayout->addWidget(FailMsgPanel);
  }
  PageControl1->addTab(TabSheet1, "Progress");

  // --- "Statistics" (the memory group stays hidden and is left out) ---
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  {
    auto *tabLayout = new QVBoxLayout(TabSheet2);
    auto *counts = new QGroupBox("Record Count", TabSheet2);
    counts->setObjectName("GroupBox2");
    auto *grid = new QGridLayout(counts);
    ReadTimesLb = ValueLabel(counts, "ReadTimesLb");
    SuccTimesLb = ValueLabel(counts, "SuccTimesLb");
    FailTimesLb = ValueLabel(counts, "FailTimesLb");
    grid->addWidget(new QLabel("Total", counts), 0, 0);
    grid->addWidget(ReadTimesLb, 0, 1);
    grid->addWidget(new QLabel("Successful", counts), 1, 0);
    grid->addWidget(SuccTimesLb, 1, 1);
    grid->addWidget(new QLabel("Failed", counts), 2, 0);
    grid->addWidget(FailTimesLb, 2, 1);
    grid->setColumnStretch(1, 1);
    tabLayout->addWidget(counts);
    auto *lastActivity = new QGroupBox("Time of last Activity", TabSheet2);
    lastActivity->setObjectName("GroupBox3");
    auto *timeLayout = new QHBoxLayout(lastActivity);
    ActyTimeLb = ValueLabel(lastActivity, "ActyTimeLb");
    timeLayout->addWidget(ActyTimeLb);
    tabLayout->addWidget(lastActivity);
    tabLayout->addStretch(1);
  }
  PageControl1->addTab(TabSheet2, "Statistics");

  // --- "Log" ---
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName("TabSheet3");
  {
    auto *tabLayout = new QVBoxLayout(TabSheet3);
    TClickLabel *caption = nullptr;
    tabLayout->addLayout(LogNameRow(TabSheet3, LogNameLabel, "LogNameLabel", caption));
    // On the Log tab both the caption and the file name open the normal log.
    connect(caption, &TClickLabel::clicked, this, &TKIVActyHandlerMainForm::LogNameLabelClick);
    connect(LogNameLabel, &TClickLabel::clicked, this, &TKIVActyHandlerMainForm::LogNameLabelClick);
    MsgLogList = LogMemo(TabSheet3, "MsgLogList");
    tabLayout->addWidget(MsgLogList, 1);
  }
  PageControl1->addTab(TabSheet3, "Log");

  // --- "Error List" ---
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName("TabSheet4");
  {
    auto *tabLayout = new QVBoxLayout(TabSheet4);
    TClickLabel *caption = nullptr;
    tabLayout->addLayout(LogNameRow(TabSheet4, ErrorLogNameLabel, "ErrorLogNameLabel", caption));
    // Both "Log File Name:" captions open the normal log; the error log's name opens the error log.
    connect(caption, &TClickLabel::clicked, this, &TKIVActyHandlerMainForm::LogNameLabelClick);
    connect(ErrorLogNameLabel, &TClickLabel::clicked, this, &TKIVActyHandlerMainForm::ErrorLogNameLabelClick);
    ErrorLogList = LogMemo(TabSheet4, "ErrorLogList");
    tabLayout->addWidget(ErrorLogList, 1);
  }
  PageControl1->addTab(TabSheet4, "Error List");

  // The page control starts on the Log tab, not on Progress, the first tab.
  PageControl1->setCurrentWidget(TabSheet3);  // the design shows the "Log" tab

  // The client area (below the menu bar, as on the original platform) is 940 x 582, centred.
  resize(940, 582 + menuBar()->sizeHint().height());
  // screen() can be null, and then the window stays where it was placed. Otherwise the window's
  // centre is moved onto the available area's centre. For example, with an area of 1920 x 1040 at
  // the origin, the centre is (959, 519); the window's own centre of (469, 301) then puts its
  // corner at (490, 218).
  if (const QScreen *screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}
