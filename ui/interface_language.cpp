/*
 * Chooses the interface language, keeps it in QSettings, and swaps Qt's translator to match. Both
 * load() and set() must fix _lang before the catalogue is loaded, because its file name is built
 * from it.
 */
#include "ui/interface_language.h"

#include "app/i18n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>

void InterfaceLanguage::load()
{
    QSettings s(QStringLiteral("Telvik"), QStringLiteral("Quorvel"));
    const QString stored = s.value(QStringLiteral("lang")).toString();
    _lang = i18n::choose_language(stored, QLocale::system().name());
    _load_qt_catalogue();
}

bool InterfaceLanguage::set(const QString &lang)
{
    if (!i18n::is_language(lang))
        return false;
    _lang = lang;
    QSettings s(QStringLiteral("Telvik"), QStringLiteral("Quorvel"));
    s.setValue(QStringLiteral("lang"), lang);
    s.sync();
    _load_qt_catalogue();
    return true;
}

void InterfaceLanguage::_load_qt_catalogue()
{
    _qt_catalogue.reset();
    if (_lang == QLatin1String("en"))
        return;
    auto catalogue = std::make_unique<QTranslator>();
    // Without the catalogue (a system without Qt's translations) Qt's texts stay English.
    if (!catalogue->load(QStringLiteral("qtbase_") + _lang, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(catalogue.get());
    // The move leaves the translator at the address just installed. Destroying it later also
    // removes it from the application, which the reset above relies on.
    _qt_catalogue = std::move(catalogue);
}
