// Qt's own texts (the standard buttons of message boxes and dialogs) in the interface language.
#include "shell/main_window.h"
#include "support/fake_seams.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

// Switches the window's language and reads the button texts of message boxes that do not belong to
// the window, which shows that Qt's catalogue is installed for the whole application. Each test
// has a window of its own, destroyed afterwards, so a catalogue is not meant to outlast its test.
// Where Qt's translation files are not installed the tests are skipped.
class TestQtCatalogue : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

    // For "it" this gives qtbase_it.qm in Qt's translations folder. The file need not exist, so
    // callers check before relying on it.
    static QString catalogue_file(const QString &lang)
    {
        return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_") + lang
             + QStringLiteral(".qm");
    }

    // Button texts may carry an ampersand for the shortcut letter, as in "&Yes". It is removed so
    // that only the words are compared.
    static QString shown(QString text) { return text.remove(QLatin1Char('&')); }

private slots:
    void initTestCase() { isolate_user_settings(); }
    void init() { w = std::make_unique<MainWindow>(fakes.seams()); }
    void cleanup() { w.reset(); }

    void standard_buttons_speak_the_interface_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("before");  // the language the window had until then
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("it") << "it" << "en" << QString::fromUtf8("S\u00ec") << "No" << "Annulla";
        QTest::newRow("es") << "es" << "it" << QString::fromUtf8("S\u00ed") << "No" << "Cancelar";
        // Qt's source texts are English, so here the earlier catalogue must be gone: one left
        // installed would still answer "Annulla".
        QTest::newRow("en after it") << "en" << "it" << "Yes" << "No" << "Cancel";
        QTest::newRow("en after es") << "en" << "es" << "Yes" << "No" << "Cancel";
        QTest::newRow("it after es") << "it" << "es" << QString::fromUtf8("S\u00ec") << "No" << "Annulla";
    }

    void standard_buttons_speak_the_interface_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, before);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QFETCH(QString, cancel);
        // Both files are needed even in the English rows, since those start from Italian or
        // Spanish and would prove nothing if that catalogue had never been loaded.
        for (const char *l : {"it", "es"})
            if (!QFile::exists(catalogue_file(QString::fromLatin1(l))))
                QSKIP("Qt's translations are not installed (scripts/setup installs qt6-translations-l10n)");

        w->set_language(before);
        w->set_language(lang);
        QCOMPARE(w->current_lang(), lang);

        // The catalogue read here on its own agrees with the texts expected.
        if (lang != QLatin1String("en")) {
            // This translator is never installed, so it reads the file without touching the
            // application's texts. A text the catalogue lacks comes back empty and fails the
            // comparison.
            QTranslator own;
            QVERIFY(own.load(catalogue_file(lang)));
            // The lookup goes by the exact source text, so the ampersand must be written here
            // although it is removed from the result.
            QCOMPARE(shown(own.translate("QPlatformTheme", "&Yes")), yes);
            QCOMPARE(shown(own.translate("QPlatformTheme", "Cancel")), cancel);
        }

        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(shown(box.button(QMessageBox::Yes)->text()), yes);
        QCOMPARE(shown(box.button(QMessageBox::No)->text()), no);
        QCOMPARE(shown(box.button(QMessageBox::Cancel)->text()), cancel);
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(shown(buttons.button(QDialogButtonBox::Cancel)->text()), cancel);

        // The window's own texts stay those of its tables.
        QCOMPARE(w->ui().menu_file->title(), i18n::t(lang, QStringLiteral("menu.file")));
    }

    void the_catalogue_goes_with_the_window()
    {
        if (!QFile::exists(catalogue_file(QStringLiteral("it"))))
            QSKIP("Qt's translations are not installed (scripts/setup installs qt6-translations-l10n)");
        w->set_language(QStringLiteral("it"));
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"), QMessageBox::Yes);
        QCOMPARE(shown(box.button(QMessageBox::Yes)->text()), QString::fromUtf8("S\u00ec"));
        // Destroying the window has to take its catalogue away as well, so a box made afterwards
        // shows Qt's source text. The reset in cleanup then finds nothing to do.
        w.reset();
        QMessageBox after(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"), QMessageBox::Yes);
        QCOMPARE(shown(after.button(QMessageBox::Yes)->text()), QStringLiteral("Yes"));
    }
};

QTEST_MAIN(TestQtCatalogue)
#include "tst_qt_catalogue_widgets.moc"
