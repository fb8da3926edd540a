// Translatable texts: the language lookup of the product's programs.
#pragma once

#include <QString>

// The translation of the text from the active language file, or the text itself when there is
// none (no language file, no entry, or an empty translation).
QString _zS(const QString &text);
