#include "util/zInter.h"

// Least body until the language files are read: no language is active, every text stands.
QString _zS(const QString &text) { return text; }
