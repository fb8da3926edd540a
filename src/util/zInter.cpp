// Translatable texts. No language file is read yet: every text is its own translation.
#include "util/zInter.h"

QString _zS(const QString &text) { return text; }
