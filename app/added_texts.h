// Texts of the commands and messages added to the program since its first menus: a table of
// their own, so the original translation table stays exactly as it was drawn up.
#pragma once

#include "app/i18n.h"

namespace i18n {

// Language code -> key -> text, for the same three languages as I18N().
const Table &ADDED_TEXTS();

// The added text of `key` in `lang` (else English, else the key itself), placeholders filled
// as t() fills them.
QString added(const QString &lang, const QString &key);
QString added(const QString &lang, const QString &key, const I18nArgs &values);

} // namespace i18n
