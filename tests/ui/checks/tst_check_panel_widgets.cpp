// "Check roadbook" in the window: its key outside the menus, the panel it fills, a click on a
// problem making its note current, and the question the OpenRally export asks on errors.
#include "app/added_texts.h"
#include "shell/main_window.h"
#include "support/actions.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/window_in_folder.h"
#include "support/track_fixtures.h"
#include "ui/checks/check_panel.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// 301 points 10 m apart along a meridian; notes at 0, 1000, 2000 and 3000 m. The speed zone of
// note 2 has no limit and no end before the finish, and note 3's CAP header is 400.
TrackStore faulty_stage()
{
    TrackStore db = fixtures::track(301, {0, 100, 200, 300}, [](int i) {
        return gpx::LatLon{45.0 + i * 10.0 / 6371000.0 * (180.0 / M_PI), 7.0};
    });
    db[0]->stage = Json::parse(R"({"dss": {}})");
    db[100]->stage = Json::parse(R"({"dz": {}})");
    db[200]->cap_hdr = 400.0;
    db[300]->stage = Json::parse(R"({"ass": {}})");
    return db;
}

} // namespace

class TestCheckPanel : public QObject, WindowInFolder {
    Q_OBJECT



    // Each row of the panel as "note rule".
    QStringList rows() const
    {
        QStringList out;
        QTreeWidget *list = w->check_panel()->list();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + QLatin1Char(' ') + list->topLevelItem(i)->text(1);
        return out;
    }
    const QStringList faulty_rows = {"2 dz-without-speed", "2 dz-not-closed", "3 cap-range"};

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init() { open_window(faulty_stage(), QStringLiteral("Prova cronometrata")); }
    void cleanup() { close_window(); }

    // A window key of its own, on no menu, taken by no other action; it fills the panel.
    void key_outside_the_menus()
    {
        QAction *act = w->ui().act_check_roadbook;
        const QString why = not_a_key_of_its_own(*w, act, QKeySequence(QStringLiteral("Ctrl+Shift+K")));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(act->text(), w->tx(QStringLiteral("check.title")));

        QVERIFY(!w->check_panel());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w->check_panel());
        QVERIFY(w->check_panel()->isVisible());
        QCOMPARE(rows(), faulty_rows);
        QCOMPARE(w->check_panel()->summary()->text(), w->tx(QStringLiteral("check.summary"),
                                                            {{QStringLiteral("e"), 3}, {QStringLiteral("w"), 0}}));

        // Put right, checked again: nothing left.
        w->document().set_stage(100, Json::parse(R"({"dz": {}, "speed": 50})"), QStringLiteral("s"));
        w->document().set_stage(300, Json::parse(R"({"fz": {}, "ass": {}})"), QStringLiteral("s"));
        w->document().set_cap(200, Json(90.0), Json(), false, QStringLiteral("c"));
        QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(rows(), QStringList());
        QCOMPARE(w->check_panel()->summary()->text(), w->tx(QStringLiteral("check.none")));
    }

    void click_selects_the_note_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("note");
        QTest::addColumn<int>("position");
        QTest::newRow("first problem, note 2") << 0 << 2 << 100;
        QTest::newRow("last problem, note 3") << 2 << 3 << 200;
    }
    void click_selects_the_note()
    {
        QFETCH(int, row);
        QFETCH(int, note);
        QFETCH(int, position);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->check_roadbook();
        QTreeWidget *list = w->check_panel()->list();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        w->selection().set_current_note(std::nullopt);
        fakes.map->scripts.clear();

        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QVERIFY(!r.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(w->selection().current_note(), std::optional<int>(note));
        QVERIFY(w->note_list().row_of(note)->is_selected());
        QVERIFY2(fakes.map->ran(QStringLiteral("var idx=%1;").arg(position)), qPrintable(fakes.map->scripts.join('\n')));
    }

    // The open panel follows edits and undo without the key pressed again, and keeps the
    // problem the user picked.
    void follows_the_edits()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->check_roadbook();
        QCOMPARE(rows(), faulty_rows);
        QTreeWidget *list = w->check_panel()->list();
        list->setCurrentItem(list->topLevelItem(2));

        w->document().set_cap(200, Json(90.0), Json(), false, QStringLiteral("c"));
        QTRY_COMPARE(rows(), (QStringList{"2 dz-without-speed", "2 dz-not-closed"}));
        w->document().undo();
        QTRY_COMPARE(rows(), faulty_rows);

        // The picked row stays picked while rows before it go.
        list->setCurrentItem(list->topLevelItem(2));
        w->document().set_stage(100, Json::parse(R"({"dz": {}, "speed": 50})"), QStringLiteral("s"));
        QTRY_COMPARE(rows(), (QStringList{"2 dz-not-closed", "3 cap-range"}));
        QVERIFY(list->currentItem() && list->currentItem()->isSelected());
        QCOMPARE(list->currentItem()->text(0) + ' ' + list->currentItem()->text(1), QStringLiteral("3 cap-range"));
        QCOMPARE(w->check_panel()->summary()->text(), w->tx(QStringLiteral("check.summary"),
                                                            {{QStringLiteral("e"), 2}, {QStringLiteral("w"), 0}}));
    }

    // A closed panel checks nothing; shown again, it catches up.
    void hidden_panel_does_not_run()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->check_roadbook();
        w->check_panel()->close();
        QVERIFY(w->check_panel()->isHidden());
        w->document().set_cap(200, Json(90.0), Json(), false, QStringLiteral("c"));
        QTest::qWait(3 * CheckPanel::REFRESH_DELAY_MS);
        QCOMPARE(rows(), faulty_rows);

        w->check_panel()->show();
        QTRY_COMPARE(rows(), (QStringList{"2 dz-without-speed", "2 dz-not-closed"}));
    }

    // A burst of edits costs one run, and a run shows what the source gave at that time.
    void burst_of_edits_runs_once()
    {
        int runs = 0;
        std::vector<checks::Problem> now = {{4, QStringLiteral("cap-range"), QStringLiteral("x"), checks::Severity::Error}};
        CheckPanel panel(nullptr, [](const QString &key, const I18nArgs &) { return key; }, {});
        panel.set_source([&] {
            ++runs;
            return now;
        });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        for (int i = 0; i < 20; ++i)
            panel.refresh_soon();
        now.clear();  // the state the edits left
        QTRY_COMPARE(runs, 1);
        QTest::qWait(3 * CheckPanel::REFRESH_DELAY_MS);
        QCOMPARE(runs, 1);
        QCOMPARE(panel.list()->topLevelItemCount(), 0);
        QCOMPARE(panel.summary()->text(), QStringLiteral("check.none"));
    }

    // The actions outside the menus take each language's names in turn, as the menus do.
    void actions_follow_the_language_data()
    {
        QTest::addColumn<QStringList>("langs");
        QTest::newRow("Spanish, then Italian") << QStringList{"es", "it"};
        QTest::newRow("English, then Spanish") << QStringList{"en", "es"};
        QTest::newRow("Italian, then English") << QStringList{"it", "en"};
    }
    void actions_follow_the_language()
    {
        QFETCH(QStringList, langs);
        for (const QString &lang : langs) {
            w->set_language(lang);
            QCOMPARE(w->ui().act_check_roadbook->text(), i18n::added(lang, QStringLiteral("check.title")));
            QCOMPARE(w->ui().act_esporta_openrally->text(), i18n::added(lang, QStringLiteral("openrally.title")));
            QCOMPARE(w->ui().act_importa_openrally->text(), i18n::added(lang, QStringLiteral("import.title")));
        }
    }

    // Errors shown, then asked about: yes exports, no does not and says why.
    void export_question_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("exported");
        QTest::newRow("yes: exported anyway") << QMessageBox::Yes << true;
        QTest::newRow("no: not exported") << QMessageBox::No << false;
    }
    void export_question()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, exported);
        ask().answers.push_back(answer);
        ask().files.push_back(path(QStringLiteral("out.gpx")));
        w->esporta_openrally();

        QCOMPARE(ask().count(QStringLiteral("question")), 1);
        const auto *q = ask().last(QStringLiteral("question"));
        QCOMPARE(q->title, w->tx(QStringLiteral("openrally.title")));
        QCOMPARE(q->text, w->tx(QStringLiteral("check.ask"), {{QStringLiteral("n"), 3}}));
        QCOMPARE(q->def, QMessageBox::No);
        QVERIFY(w->check_panel() && !w->check_panel()->isHidden());
        QCOMPARE(rows(), faulty_rows);

        QCOMPARE(ask().count(QStringLiteral("save_file")), exported ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.gpx"))), exported);
        if (!exported)
            QCOMPARE(w->statusBar()->currentMessage(),
                     w->tx(QStringLiteral("check.export_stopped"), {{QStringLiteral("n"), 3}}));
    }
};

QTEST_MAIN(TestCheckPanel)
#include "tst_check_panel_widgets.moc"
