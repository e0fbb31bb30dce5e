// The translation table and the lookup that fills its placeholders.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <utility>
#include <vector>

using I18nArgs = std::vector<std::pair<QString, QVariant>>;

namespace i18n {

using Table = std::map<QString, std::map<QString, QString>>;

// Language code -> key -> text. Built once, group by group; a later group may set a key again.
const Table &I18N();

// The text of `key` in `lang` in `table`, else its English text, else the key itself.
QString lookup(const Table &table, const QString &lang, const QString &key);

// One row of a table: the key's text in Italian, Spanish and English (UTF-8 literals).
void put(Table &t, const char *key, const char *it, const char *es, const char *en);

// The three interface languages, in menu order.
const QStringList &languages();
bool is_language(const QString &code);

// Icon-tab prefix -> key of the tab title, and toolbar button key -> key of its tooltip.
const std::map<QString, QString> &TAB_KEYS();
const std::map<QString, QString> &TOOLTIP_KEYS();

// The text of `key` in `lang` (else English, else the key itself). With values, every {name}
// is replaced; a placeholder without a value, or any other formatting trouble, gives the
// unformatted text.
QString t(const QString &lang, const QString &key);
QString t(const QString &lang, const QString &key, const I18nArgs &values);

// Every {name} of `text` replaced by its value, in one pass (a value holding "{x}" is not
// filled again); a placeholder without a value gives `text` unchanged.
QString fill_placeholders(const QString &text, const I18nArgs &values);

// Language at start: the stored setting when not empty (unsupported -> "en"), else the locale
// name ("it_IT" -> "it", "es_*" -> "es", anything else -> "en").
QString choose_language(const QString &stored, const QString &locale_name);

} // namespace i18n
