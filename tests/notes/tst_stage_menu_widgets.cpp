// The "Stage" menu of a note's number box: each choice one command, undone to the exact note.
#include "app/added_texts.h"
#include "shell/main_window.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/files.h"
#include "support/track_fixtures.h"
#include "ui/notes/note_row.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using Answers = std::vector<std::optional<QString>>;
// One entry for each box that opens, in order. An entry without a text stands for a box that was
// cancelled.
Q_DECLARE_METATYPE(Answers)

class TestStageMenu : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    // The window is built on paths inside the temporary directory, so it must go first. Members
    // are destroyed in reverse order, which would remove the directory before the window; cleanup
    // resets the window earlier for that reason.
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<QTemporaryDir> tmp;

    // This reads the document afresh on each call. The tests call it again after an edit and keep
    // dumped text, not the reference, when they need the earlier state.
    const Json &stage_of(int idx) const { return w->document().database_traccia()[size_t(idx)]->stage; }

    // The item of the menu whose text is the added text of the last key, through the submenus
    // the earlier keys name (a key without a text of its own is the item's text itself).
    QAction *item(QMenu &menu, const QStringList &path)
    {
        QMenu *m = &menu;
        QAction *found = nullptr;
        for (const QString &key : path) {
            QString label = i18n::added(w->current_lang(), key);
            found = nullptr;
            for (QAction *a : m->actions())
                if (a->text() == label)
                    found = a;
            // A key that matches nothing ends the search, so callers check the result before they
            // use it.
            if (!found)
                return nullptr;
            if (found->menu())
                m = found->menu();
        }
        return found;
    }

private slots:
    void initTestCase() { isolate_user_settings(); }

    // Qt Test runs this before each test function and each data row, so no row sees the edits,
    // undo steps or queued answers of another.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        const QString prog = tmp->filePath(QStringLiteral("prog")), user = tmp->filePath(QStringLiteral("user"));
        QDir().mkpath(prog + QStringLiteral("/Icons"));
        QDir().mkpath(user);
        // QV_PROGRAM_DIR is a string literal set by the build, joined to the file name when
        // compiled.
        QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/mappa.html"), prog + QStringLiteral("/mappa.html"));
        // Fresh fakes start with no answers waiting and no calls recorded. The window is built
        // from them on the next line, so this has to come first.
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams(prog, user));
        // Six points, 0.001 degrees of latitude apart, which is about 111 m. The edits below are
        // made to point 2, while 0 and 5 serve as the notes that must stay untouched.
        documents::open(*w, fixtures::track(6, {0, 2, 5}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; }),
                        QStringLiteral("Giro"), QString());
    }
    void cleanup() { w.reset(); }

    // The menu opened on a number box is drawn as a menu of the window, not with the row's own
    // looks (column A paints itself transparent, or blue on a short row).
    void menu_drawn_as_a_window_menu_data()
    {
        QTest::addColumn<int>("note");
        QTest::newRow("a plain row") << 2;
        QTest::newRow("the start, a short row") << 1;
    }
    void menu_drawn_as_a_window_menu()
    {
        QFETCH(int, note);
        w->resize(1400, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The row may appear only after some turns of the event loop, so this retries. The row is
        // tested before its box is asked for, as it can still be null.
        QTRY_VERIFY(w->note_list().row_of(note) && w->note_list().row_of(note)->box_num());
        QLabel *box = w->note_list().row_of(note)->box_num();

        // The pattern to compare with: the same items in a menu without a parent, which therefore
        // inherits no style sheet from a row.
        QMenu alone;
        w->fill_stage_menu_for(note, alone);
        alone.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&alone));
        const QImage expected = alone.grab().toImage();
        // Closed before the second menu opens, so that the active popup found below is the one of
        // the number box.
        alone.close();

        QImage shown;
        // The timer is set before the request because the menu is expected to hold control until
        // it closes. It fires while the menu is open, takes the picture and closes it, which lets
        // the emit below return.
        QTimer::singleShot(50, this, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                shown = popup->grab().toImage();
                popup->close();
            }
        });
        emit box->customContextMenuRequested(QPoint(4, 4));
        // Still null if no popup was open when the timer fired.
        QVERIFY(!shown.isNull());
        // Equal sizes also make the point chosen from the expected picture valid in the shown one.
        QCOMPARE(shown.size(), expected.size());
        // A pixel of the menu's own background, right of the items' texts.
        const QPoint at(expected.width() - 6, expected.height() / 2);
        QCOMPARE(QColor(shown.pixel(at)).name(), QColor(expected.pixel(at)).name());
    }

    // The path leads to the item and the answers feed the boxes it opens. An empty expected text
    // means that the choice must change nothing, which differs from "null", the text of a note
    // without stage data.
    void each_choice_is_one_command_data()
    {
        QTest::addColumn<QByteArray>("given");     // note 2's stage data before
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<Answers>("answers");      // to the boxes that ask a value
        QTest::addColumn<QByteArray>("expected");  // empty: no command
        QTest::newRow("waypoint type") << QByteArray("null") << QStringList{"stage.type", "WPS"} << Answers{}
                                       << QByteArray(R"({"wps":{"open":800,"clear":90}})");
        QTest::newRow("type none") << QByteArray(R"({"wpm": {"open": 500}, "fuel": true})")
                                   << QStringList{"stage.type", "stage.none"} << Answers{} << QByteArray(R"({"fuel":true})");
        QTest::newRow("start of the selective section") << QByteArray("null") << QStringList{"stage.dss"} << Answers{}
                                                        << QByteArray(R"({"dss":{}})");
        QTest::newRow("finish taken away") << QByteArray(R"({"ass": {}, "danger": 1})") << QStringList{"stage.ass"} << Answers{}
                                           << QByteArray(R"({"danger":1})");
        // Spaces around the number are accepted: " 50 " is stored as 50.
        QTest::newRow("speed zone start asks the limit") << QByteArray("null") << QStringList{"stage.dz"}
                                                         << Answers{QStringLiteral(" 50 ")} << QByteArray(R"({"dz":{},"speed":50})");
        QTest::newRow("speed limit refused") << QByteArray("null") << QStringList{"stage.dz"}
                                             << Answers{QStringLiteral("fast")} << QByteArray();
        // Zero is a number but no valid limit, so it is refused like the word in the row above.
        QTest::newRow("speed limit zero refused") << QByteArray("null") << QStringList{"stage.dz"}
                                                  << Answers{QStringLiteral("0")} << QByteArray();
        QTest::newRow("speed limit cancelled") << QByteArray("null") << QStringList{"stage.dz"} << Answers{std::nullopt}
                                               << QByteArray();
        QTest::newRow("speed zone end") << QByteArray("null") << QStringList{"stage.fz"} << Answers{} << QByteArray(R"({"fz":{}})");
        QTest::newRow("danger !!") << QByteArray(R"({"danger": 3})") << QStringList{"stage.danger", "!!"} << Answers{}
                                   << QByteArray(R"({"danger":2})");
        // A decimal comma is read as a point, and 12,5 is stored as 12.5.
        QTest::newRow("odometer reset with a comma") << QByteArray("null") << QStringList{"stage.reset"}
                                                     << Answers{QStringLiteral("12,5")} << QByteArray(R"({"reset":12.5})");
        QTest::newRow("neutralisation") << QByteArray(R"({"fuel": true})") << QStringList{"stage.neutralization"}
                                        << Answers{QStringLiteral("900")} << QByteArray(R"({"neutralization":900,"fuel":true})");
        QTest::newRow("fuel") << QByteArray("null") << QStringList{"stage.fuel"} << Answers{} << QByteArray(R"({"fuel":true})");
        // Two boxes in turn, the open radius first and the clear radius second. The name is not
        // asked for and stays.
        QTest::newRow("radii") << QByteArray(R"({"wpm": {"open": 800, "clear": 90, "name": "A"}})") << QStringList{"stage.radii"}
                               << Answers{QStringLiteral("1000"), QStringLiteral("50")}
                               << QByteArray(R"({"wpm":{"open":1000,"clear":50,"name":"A"}})");
        // The first answer is good and the second is not. Nothing is applied then, not even the
        // open radius of 1000.
        QTest::newRow("clear radius refused") << QByteArray(R"({"wpm": {"open": 800}})") << QStringList{"stage.radii"}
                                              << Answers{QStringLiteral("1000"), QStringLiteral("-5")} << QByteArray();
    }
    void each_choice_is_one_command()
    {
        QFETCH(QByteArray, given);
        QFETCH(QStringList, path);
        QFETCH(Answers, answers);
        QFETCH(QByteArray, expected);
        RoadbookDocument &d = w->document();
        // A new note has no stage data, so the "null" rows need no preparation.
        if (given != "null")
            QVERIFY(d.set_stage(2, Json::parse(given.constData()), QStringLiteral("before")));
        // Counted after the preparation, whose own command must not be taken for that of the menu.
        const int steps = d.undo_stack().count();
        const std::string before = jsonutil::dump(stage_of(2));
        // Queued before the item is triggered, since the boxes take their answers during the
        // trigger.
        for (const auto &a : answers)
            fakes.prompter->texts.push_back(a);

        QMenu menu;
        // Filled after the preparation, so the items are made for the given data.
        w->fill_stage_menu_for(2, menu);
        QAction *a = item(menu, path);
        QVERIFY2(a, qPrintable(path.join(QLatin1Char('/'))));
        a->trigger();

        // Each queued answer must have been used. One left over means that a box the row counts on
        // never opened.
        QVERIFY(fakes.prompter->texts.empty());
        if (expected.isEmpty()) {
            QCOMPARE(d.undo_stack().count(), steps);
            QCOMPARE(jsonutil::dump(stage_of(2)), before);
            return;
        }
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(stage_of(2))), expected);
        // One step even when the choice writes two keys, as with dz and speed, or asks for two
        // radii.
        QCOMPARE(d.undo_stack().count(), steps + 1);
        QVERIFY(!d.undo().isEmpty());
        // The undone note must match its earlier text exactly, order of keys included.
        QCOMPARE(jsonutil::dump(stage_of(2)), before);
        QVERIFY(!d.redo().isEmpty());
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(stage_of(2))), expected);
        // The other notes keep none.
        QVERIFY(stage_of(0).is_null() && stage_of(5).is_null());
    }

    // A refused value is said, not dropped silently.
    void a_refused_value_is_said()
    {
        fakes.prompter->texts.push_back(QStringLiteral("-3"));
        QMenu menu;
        w->fill_stage_menu_for(2, menu);
        QAction *a = item(menu, {QStringLiteral("stage.neutralization")});
        QVERIFY(a);
        a->trigger();
        QVERIFY(!fakes.prompter->calls.empty());
        // The box that asked comes first among the calls, so the warning has to be the last one.
        QCOMPARE(fakes.prompter->calls.back().kind, QStringLiteral("warning"));
        // The warning repeats what was typed, so the user sees which value was refused.
        QVERIFY(fakes.prompter->calls.back().text.contains(QStringLiteral("-3")));
        QVERIFY(stage_of(2).is_null());
    }

    // The radii belong to a waypoint type: without one there is nothing to set.
    void radii_need_a_type()
    {
        QMenu menu;
        w->fill_stage_menu_for(2, menu);
        QAction *a = item(menu, {QStringLiteral("stage.radii")});
        // The item must be there but disabled. The note starts without stage data, hence without a
        // type.
        QVERIFY(a);
        QVERIFY(!a->isEnabled());
    }
};

// Real windows, menus and popups are used here, so the tests need a full QApplication.
QTEST_MAIN(TestStageMenu)
#include "tst_stage_menu_widgets.moc"
