// The single-instance check of the QEL Devozudi Zozodiz: finding the running copy's main window on
// the desktop message bus and bringing it to the front.
#pragma once

#include "platform/MessageBus.h"

#include <QString>

// The window class under which the main window is on the bus.
inline const QString kActyHandlerClassName = QStringLiteral("TKIVActyHandlerMainForm");
// The name of the per-user lock that the one processing copy holds for its life.
inline const QString kActyHandlerInstanceName = QStringLiteral("TKIVActyHandlerMainForm.instance");

// The top-level window of class TKIVActyHandlerMainForm whose caption is KivActyHandlerFormCaption
// ("VORA - QEL Devozudi Zozodiz", translated); 0 when there is none.
THandle GetActyHandlerWinHD();
// Such a window exists.
bool IsActyHandlerActive();
// If such a window exists: posts the restore message to it, waits 500 milliseconds while
// processing messages, posts it again. Returns whether it exists.
bool BringActyHandlerWindowToTop();
