// Translatable texts: the program's user-visible texts pass through _zS.
#pragma once

#include <QString>

// The text's translation from the active language file, or the text itself.
QString _zS(const QString &text);
