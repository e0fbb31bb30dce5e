// The mark of a note's stage data in its row's column A, worked out by hand for each kind of key.
#include "app/added_texts.h"
#include "ui/notes/stage_mark.h"

#include <QtTest>

// Checks the short text that stage_mark() makes from a note's stage data, given as JSON. Each
// table row names a language, the data and the expected mark. The test parses the data and passes
// a lookup bound to that language, so the translated abbreviations come from the same texts the
// application uses. No widget is created.
class TestStageMark : public QObject {
    Q_OBJECT

private slots:
    void mark_text_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("mark");
        const QString dot = QStringLiteral(" \u00b7 ");
        // The data goes through UTF-8 and the name must be a literal or otherwise outlive the
        // call, since only its pointer is handed on here.
        const auto row = [](const char *name, const char *lang, const char *data, const QString &mark) {
            QTest::newRow(name) << QString::fromLatin1(lang) << QString::fromUtf8(data) << mark;
        };
        row("none", "en", "null", "");
        row("empty object", "en", "{}", "");
        row("new waypoint type", "en", R"({"wpm": {"open": 800, "clear": 90}})", "WPM 90");
        row("waypoint without radius", "en", R"({"wpe": {"name": "x"}})", "WPE");
        row("speed zone from the menu", "en", R"({"dz": {}, "speed": 50})", "DZ 50");
        // When both are present the speed wins over the radius: 30 is shown, not 90. The next row
        // falls back to the radius.
        row("speed zone limit over its radius", "en", R"({"dz": {"clear": 90}, "speed": 30})", "DZ 30");
        row("speed zone without limit", "en", R"({"dz": {"clear": 70}})", "DZ 70");
        row("speed alone", "en", R"({"speed": 110})", "110 km/h");
        row("zone end", "en", R"({"fz": {}})", "FZ");
        row("check point", "en", R"({"checkpoint": {"clear": 200}})", "CP 200");
        row("danger 1", "en", R"({"danger": 1})", "!");
        row("danger 3", "en", R"({"danger": 3})", "!!!");
        row("reset", "en", R"({"reset": 12.3})", "R 12.30");
        // 7.125 is exact in binary, so this is a true tie, and it goes to the even digit: 7.12,
        // not 7.13.
        row("reset rounded", "en", R"({"reset": 7.125})", "R 7.12");
        row("reset to zero", "en", R"({"reset": 0})", "R 0.00");
        row("stop in minutes", "en", R"({"stop": 90})", "STOP 1:30");
        // 3725 s = 1 * 3600 + 2 * 60 + 5. The hours appear only when there are any, as the 90 s
        // stop shows.
        row("neutralisation over an hour", "en", R"({"neutralization": 3725})", "NEUT 1:02:05");
        row("neutralisation in Italian", "it", R"({"neutralization": 600})", "NEUTR 10:00");
        row("time control", "en", R"({"timecontrol": {"allowed": 15}})", "TC 15'");
        row("time control in Spanish", "es", R"({"timecontrol": {}})", "CH");
        row("markers", "en", R"({"fuel": true, "medical": true})", "FUEL" + dot + "MED");
        row("fuel in Italian", "it", R"({"fuel": true})", "CARB");
        // Written order, whatever the order in the file.
        row("several", "en", R"({"reset": 3.5, "danger": 2, "dss": {}, "wps": {"clear": 30}})", "WPS 30" + dot + "DSS" + dot + "!!" + dot + "R 3.50");
        row("unknown keys add nothing", "en", R"({"x-org": [1], "fz": {}})", "FZ");
        // Values out of range, zero, false or of the wrong type give an empty mark rather than an
        // error.
        row("wrong values add nothing", "en", R"({"danger": 5, "speed": 0, "fuel": false, "wpm": 3})", "");
    }

    void mark_text()
    {
        QFETCH(QString, lang);
        QFETCH(QString, data);
        QFETCH(QString, mark);
        const Json stage = Json::parse(data.toStdString());
        QCOMPARE(stage_mark(stage, [&lang](const QString &key) { return i18n::added(lang, key); }), mark);
    }
};

// The mark is plain text, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestStageMark)
#include "tst_stage_mark.moc"
