// The interface language: the one saved in the settings (else the system's, else English), and
// Qt's own catalogue for it, so that standard buttons and file dialogs speak it too.
#pragma once

#include <QString>
#include <QTranslator>

#include <memory>

class InterfaceLanguage {
public:
    // The saved language, else the system's; its Qt catalogue installed.
    void load();
    // `lang` becomes the language, saved for the next start; false when the program has no
    // such language (nothing changes then).
    bool set(const QString &lang);
    const QString &code() const { return _lang; }

private:
    // The previous language's catalogue goes first, so English gets Qt's own texts back.
    void _load_qt_catalogue();

    QString _lang = QStringLiteral("en");
    std::unique_ptr<QTranslator> _qt_catalogue;
};
