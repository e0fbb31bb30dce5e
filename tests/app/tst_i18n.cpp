// Translation table, placeholder filling and the choice of language at start.
#include "app/added_texts.h"
#include "app/i18n.h"

#include <QtTest>

// Checks the two text tables, the filling of placeholders and the choice of the start language.
// The table tests walk the data itself and take English as the reference for the other languages.
// The remaining tests are mostly driven by rows: a _data() function lists inputs with the expected
// text, and its partner fetches one row per run and compares. They call the i18n functions
// directly, so no window is needed.
class TestI18n : public QObject {
    Q_OBJECT
private slots:
    void everyKeyInEveryLanguage()
    {
        const auto &table = i18n::I18N();
        QCOMPARE(table.size(), size_t(3));
        const auto &en = table.at("en");
        // The count is pinned, so adding or removing a key in the table means changing this number
        // too.
        QCOMPARE(en.size(), size_t(61));
        for (const QString &lang : i18n::languages()) {
            const auto &sub = table.at(lang);
            // Equal sizes together with the lookup of each English key below prove that the key
            // sets are identical; the lookup alone would miss an extra key in the other language.
            QCOMPARE(sub.size(), en.size());
            for (const auto &kv : en) {
                QVERIFY2(sub.count(kv.first), qPrintable(lang + ": " + kv.first));
                QVERIFY(!sub.at(kv.first).isEmpty());
            }
        }
        // The second half of each pair is a key into the table, so a mistyped one is caught here
        // and not as a raw key on screen.
        for (const auto &kv : i18n::TAB_KEYS())
            QVERIFY(en.count(kv.second));
        for (const auto &kv : i18n::TOOLTIP_KEYS())
            QVERIFY(en.count(kv.second));
    }

    // The added texts are a table of their own: complete in the three languages and never
    // shadowing a key of the original table.
    void addedTextsComplete()
    {
        const auto &added = i18n::ADDED_TEXTS();
        const auto &en = added.at("en");
        const auto &original = i18n::I18N().at("en");
        for (const QString &lang : i18n::languages()) {
            const auto &sub = added.at(lang);
            QCOMPARE(sub.size(), en.size());
            for (const auto &kv : en) {
                QVERIFY2(sub.count(kv.first) && !sub.at(kv.first).isEmpty(), qPrintable(lang + ": " + kv.first));
                // One shared key is enough to fail: the two tables must stay disjoint.
                QVERIFY2(!original.count(kv.first), qPrintable(kv.first));
            }
        }
        QCOMPARE(i18n::added("it", "file.coords_skipped", {{"n", 3}}),
                 QString::fromUtf8("3 punti della traccia con coordinate fuori intervallo ignorati."));
        // Two placeholders in one text, with a count of 1: the wording stays plural, as there are
        // no singular forms here.
        QCOMPARE(i18n::added("en", "file.coords_notes_skipped", {{"n", 1}, {"notes", 1}}),
                 QString::fromUtf8("1 track points with out-of-range coordinates skipped, and 1 notes with them."));
    }

    // A value that itself holds a placeholder is not filled a second time.
    void placeholderInsideValue()
    {
        // Filling a and then b over the whole result would give "x%1y / %1". The value "%1" also
        // shows that QString::arg() markers inside values are left as they are.
        QCOMPARE(i18n::fill_placeholders("{a} / {b}", {{"a", "x{b}y"}, {"b", "%1"}}), QString("x{b}y / %1"));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("ellipsis") << "it" << "menu.open" << QString::fromUtf8("Apri\u2026");
        QTest::newRow("signs es") << "es" << "tab.signs" << QString::fromUtf8("SEÑALES");
        QTest::newRow("labels es") << "es" << "action.labels" << QString::fromUtf8("Satélit-->etiquetas on/off");
        QTest::newRow("outdoor en") << "en" << "action.map_outdoor" << "Outdoors";
        QTest::newRow("edit points es") << "es" << "menu.edit_points" << "Editar puntos";
        QTest::newRow("pdf working it") << "it" << "status.pdf_working"
                                        << QString::fromUtf8("Creazione PDF in corso\u2026 potrebbe richiedere ~20 secondi.");
        QTest::newRow("unknown language falls back to English") << "fr" << "menu.file" << "File";
        // The key itself comes back, so a forgotten text is visible and not blank.
        QTest::newRow("missing key shows the key") << "it" << "no.such.key" << "no.such.key";
    }
    void texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(i18n::t(lang, key), text);
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("values");  // name, value, name, value...
        QTest::addColumn<QString>("text");
        QTest::newRow("path") << "it" << "status.pdf_saved" << QVariantList{"path", "C:/rb/giro.pdf"}
                              << "PDF salvato in: C:/rb/giro.pdf";
        QTest::newRow("integer") << "es" << "status.notes" << QVariantList{"n", 12} << "Notas: 12";
        // A fractional value keeps its decimals: the number is not cut to an integer.
        QTest::newRow("double") << "en" << "status.notes" << QVariantList{"n", 2.5} << "Notes: 2.5";
        QTest::newRow("no values keeps braces") << "it" << "status.opened" << QVariantList{}
                                                << "Aperto: {name}";
        // A placeholder without a value of its name stays in the text, even when other values are
        // given.
        QTest::newRow("other name only") << "it" << "status.opened" << QVariantList{"path", "x"}
                                         << "Aperto: {name}";
        QTest::newRow("unused values ignored") << "en" << "status.opened"
                                               << QVariantList{"name", "giro", "n", 3} << "Opened: giro";
        QTest::newRow("error text") << "en" << "error.open" << QVariantList{"err", "bad JSON"}
                                    << "Error opening roadbook: bad JSON";
    }
    void placeholders()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QVariantList, values);
        QFETCH(QString, text);
        I18nArgs args;
        // The flat list is read in pairs: {"name", "giro", "n", 3} gives two arguments. The bound
        // i + 1 leaves out a last name that has no value.
        for (int i = 0; i + 1 < values.size(); i += 2)
            args.emplace_back(values[i].toString(), values[i + 1]);
        QCOMPARE(i18n::t(lang, key, args), text);
    }

    void startLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("lang");
        QTest::newRow("locale it_IT") << "" << "it_IT" << "it";
        QTest::newRow("locale es_MX") << "" << "es_MX" << "es";
        QTest::newRow("locale de_DE") << "" << "de_DE" << "en";
        // The language part is matched whatever its case, and the unexpected country does not
        // matter.
        QTest::newRow("locale upper case") << "" << "IT_ch" << "it";
        QTest::newRow("stored wins over locale") << "es" << "it_IT" << "es";
        // A stored value that is not supported leads to English; the Italian locale is not
        // consulted, since something was stored.
        QTest::newRow("stored fr is not a language") << "fr" << "it_IT" << "en";
    }
    void startLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        QFETCH(QString, lang);
        QCOMPARE(i18n::choose_language(stored, locale), lang);
    }
};

// Runs with a core application and no GUI, so it needs no display.
QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"
