// The diagram tools wired into a real main window: the bar's presses, the canvases' presses, the
// rows the CAP and text tools show, the status line, and the selection the window's other parts
// change. Their logic over a bare document is tst_diagram_tools_widgets.
#include "shell/main_window.h"
#include "tests/support/documents.h"
#include "ui/diagram/diagram_tools.h"
#include "diagram/toolbar_config.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Points going north along a meridian, 0.01° apart; the listed positions are the waypoints.
TrackStore track(int n, const std::vector<int> &wps)
{
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.01, 7.0 + (i % 2) * 0.004}; });
}

Json branch(double x, double y, double th = 2.0)
{
    return Json{{"pivot", {0.0, 0.0}}, {"punta", {x, y}}, {"th", th}};
}

} // namespace

class TstToolbarWidgets : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

    void make(const QString &program_dir = QString())
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams(program_dir));
    }
    // A window showing the notes of `db`; `shown` lays the rows out at their real sizes.
    void load(TrackStore db, bool shown = false)
    {
        make();
        documents::start(w->document(), std::move(db));
        w->show_new_document(w->document().titolo());
        w->rebuild_notes_from_db();
        w->document().mark_saved();
        if (shown) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
    }
    TrackPoint &note_point(int num) { return *w->database_traccia()[size_t(w->note_list().idx_by_num().at(num))]; }
    VectorCanvas *canvas(int num) { return w->note_list().rows_by_num().at(num)->canvasB(); }
    QString status() const { return w->statusBar()->currentMessage(); }
    // The action part of the permanent status line.
    QString action() const { return status().section(QString::fromUtf8(" \u2014 "), 2); }

private slots:
    void initTestCase() { isolate_user_settings(); }
    void cleanup() { w.reset(); }

    // ---------------------------------------------------------------- the bar and the canvases

    void release_runs_the_action()
    {
        make();
        QToolButton *b = w->diagram_tools().bar_buttons.at("delete_push_button");
        QTest::mousePress(b, Qt::LeftButton);
        QVERIFY(!action().contains("delete_push_button"));
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(action(), QStringLiteral("delete_push_button"));
    }

    // The window's language reaches the bar's tooltips and the tabs' titles.
    void language_change_relabels_the_tools()
    {
        make();
        w->set_language(QStringLiteral("it"));
        QCOMPARE(w->diagram_tools().bar_buttons.at("cap_push_button")->toolTip(),
                 i18n::t(QStringLiteral("it"), QStringLiteral("tip.insert_cap")));
        QCOMPARE(w->ui().tabs->tabText(0), QStringLiteral("TERRENO"));
        w->set_language(QStringLiteral("en"));
        QCOMPARE(w->ui().tabs->tabText(4), QStringLiteral("SIGNS"));
        QCOMPARE(w->diagram_tools().bar_buttons.at("off_road_type")->toolTip(), w->t("tip.offroad"));
    }

    void press_on_canvas_centre_selects_out()
    {
        load(track(6, {0, 2, 4, 5}));
        w->on_click_vector_out(1);
        VectorCanvas *c = canvas(3);
        QTest::mousePress(c, Qt::LeftButton, {}, QPoint(c->width() / 2, c->height() / 2));
        QCOMPARE(w->selection().vector_out(), std::optional<int>(3));
        QVERIFY(c->is_selected);
        QVERIFY(!canvas(1)->is_selected);
    }

    void toolbar_press_keeps_out_selection()
    {
        load(track(5, {0, 2, 4}), true);
        w->on_click_vector_out(2);
        QTest::mouseClick(w->diagram_tools().bar_buttons.at("off_road_type"), Qt::LeftButton);
        QCOMPARE(note_point(2).road_type_out, Json(4));
        QCOMPARE(note_point(3).road_type_in, Json(4));
        QCOMPARE(w->selection().vector_out(), std::optional<int>(2));
        // A press elsewhere in the roadbook column ends it.
        QTest::mouseClick(w->note_list().rows_by_num().at(1)->cap_small(), Qt::LeftButton);
        QVERIFY(!w->selection().vector_out());
        QVERIFY(!canvas(2)->is_selected);
    }

    void cap_on_and_off()
    {
        load(track(5, {0, 2, 4}));
        w->selection().set_current_note(2);
        NoteRow *row = w->note_list().rows_by_num().at(2);
        w->_on_toolbar_click("cap_push_button");
        // Notes 2 and 3 share their longitude: heading due north, 0.02° of latitude.
        TrackPoint &p = note_point(2);
        QCOMPARE(p.cap_hdr, Json(0.0));
        QVERIFY(qAbs(p.cap_km.get<double>() - 6371.0 * 0.02 * M_PI / 180.0) < 1e-9);
        QVERIFY(p.hide_cap_btm);
        QCOMPARE(row->cap_hdr()->text(), QString::fromUtf8("CAP 0º  km 2.22"));
        QVERIFY(row->cap_hdr()->isVisibleTo(row));
        QVERIFY(!row->cap_small()->isVisibleTo(row));
        QVERIFY(w->file_modificato_flag());

        w->document().mark_saved();
        w->_on_toolbar_click("cap_push_button");
        QVERIFY(p.cap_hdr.is_null());
        QVERIFY(p.cap_km.is_null());
        QVERIFY(!p.hide_cap_btm);
        QVERIFY(row->cap_hdr()->text().isEmpty());
        QVERIFY(!row->cap_hdr()->isVisibleTo(row));
        QVERIFY(row->cap_small()->isVisibleTo(row));
        QVERIFY(w->file_modificato_flag());
    }

    void cap_header_heading_text()
    {
        // Due east along the equator: heading 90, one degree of longitude.
        TrackStore db = track(2, {0, 1});
        db[0]->lat_trackpoint = 0.0;
        db[0]->lon_trackpoint = 0.0;
        db[1]->lat_trackpoint = 0.0;
        db[1]->lon_trackpoint = 1.0;
        load(std::move(db));
        w->selection().set_recent_note(1);
        w->_on_toolbar_click("cap_push_button");
        QCOMPARE(w->note_list().rows_by_num().at(1)->cap_hdr()->text(), QString::fromUtf8("CAP 90º  km 111.19"));
        QCOMPARE(note_point(1).cap_hdr, Json(90.0));
    }

    void cap_refusals_data()
    {
        QTest::addColumn<int>("note");  // 0: no current note
        QTest::addColumn<QString>("text");
        QTest::newRow("no note") << 0 << "Seleziona una nota (colonna A).";
        QTest::newRow("unknown note") << 9 << "Nota non trovata.";
        QTest::newRow("last note") << 3 << "Nessun waypoint successivo.";
    }
    void cap_refusals()
    {
        QFETCH(int, note);
        QFETCH(QString, text);
        load(track(5, {0, 2, 4}));
        if (note)
            w->selection().set_current_note(note);
        w->_on_toolbar_click("cap_push_button");
        QCOMPARE(action(), text);
        QVERIFY(!w->file_modificato_flag());
        for (const auto &p : w->database_traccia())
            QVERIFY(p->cap_hdr.is_null());
    }

    // A GPX load or a roadbook open forgets the selection before the rows are rebuilt: the
    // canvases that showed it let it go.
    void new_document_drops_the_highlight()
    {
        load(track(6, {0, 2, 4, 5}));
        w->on_click_vector_out(2);
        w->on_click_bivio(3);
        QVERIFY(canvas(2)->is_selected);
        QVERIFY(canvas(3)->bivio_selected);
        w->_forget_document_state();
        QVERIFY(!w->selection().vector_out());
        QVERIFY(!w->selection().branch());
        for (const auto &[num, row] : w->note_list().rows_by_num()) {
            QVERIFY2(!row->canvasB()->is_selected, qPrintable(QString::number(num)));
            QVERIFY2(!row->canvasB()->bivio_selected, qPrintable(QString::number(num)));
        }
    }

    // ---------------------------------------------------------------- text

    void text_tool()
    {
        load(track(5, {0, 2, 4}));
        w->_on_toolbar_click("text_push_button");
        QCOMPARE(action(), QStringLiteral("Seleziona una nota (colonna A)."));
        QTextEdit *ed = w->note_list().rows_by_num().at(2)->desc_edit();
        QVERIFY(ed->isReadOnly());
        w->selection().set_recent_note(2);
        w->_on_toolbar_click("text_push_button");
        QVERIFY(!ed->isReadOnly());
    }

    // ---------------------------------------------------------------- add branch

    void add_branch_at_track_end_points_down_left()
    {
        load(track(3, {0, 2}), true);
        w->selection().set_current_note(1);
        w->_on_toolbar_click("bivio_push_button");
        QCOMPARE(action(), QStringLiteral("Bivio aggiunto"));
        // The tip is placed on the canvas as the row lays it out.
        QCOMPARE(canvas(1)->size(), QSize(220, 159));
        const Json &nb = note_point(1).bivio[0];
        QVERIFY(nb["punta"][0].get<double>() < -36.4);
        QVERIFY(nb["punta"][1].get<double>() > 36.4);
    }

    // ---------------------------------------------------------------- branch drags

    void branch_drag_is_stored()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(10, -10), branch(-10, -10)});
        db[4]->bivio = branch(3, 3);
        load(std::move(db));

        VectorCanvas *c = canvas(2);
        c->bivio = c->bivi_slot(0);
        const Json before = *c->bivi_lista;
        (*c->current_bivio())["punta"] = Json::array({20.0, -5.0});
        // As the end of a drag reports it: the branches before and after.
        c->on_edited({VectorCanvas::Edit::Kind::BranchMove, before, *c->bivi_lista});
        const Json &list = note_point(2).bivio;
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0]["punta"], Json::array({20.0, -5.0}));
        QCOMPARE(list[1], branch(-10, -10));
        QCOMPARE(c->current_bivio(), &list[0]);
        QVERIFY(w->file_modificato_flag());

        const Json moved = branch(7, 7, 4.0);
        w->on_bivio_changed(3, moved);
        QCOMPARE(note_point(3).bivio, moved);
        QCOMPARE(*canvas(3)->current_bivio(), moved);

        // A note without a track position is left alone.
        w->document().mark_saved();
        w->on_bivio_changed(9, moved);
        QVERIFY(!w->file_modificato_flag());
    }

    // Repeated H keys on a canvas are one gesture: one undo step, and undo puts the list back
    // into the very record the canvas works on.
    void canvas_key_steps_are_one_undo_step()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->icone = Json::array({Json{{"file", "a.png"}, {"flipX", false}, {"angle", 10.0}}});
        load(std::move(db));
        const Json before = note_point(2).icone;
        VectorCanvas *c = canvas(2);
        c->icon_selected_idx = 0;
        for (int k = 0; k < 3; ++k)
            QTest::keyClick(c, Qt::Key_H);
        QCOMPARE(note_point(2).icone[0]["flipX"], Json(true));
        QCOMPARE(w->document().undo_stack().count(), 1);
        QCOMPARE(w->document().undo_stack().undoText(), w->tx(QStringLiteral("undo.cmd.icon_flip"), {{QStringLiteral("n"), 2}}));
        w->document().undo();
        QCOMPARE(note_point(2).icone, before);
        QCOMPARE(&c->icon_list(), &note_point(2).icone);
        w->document().redo();
        QCOMPARE(c->icon_list()[0]["flipX"], Json(true));
    }
};

QTEST_MAIN(TstToolbarWidgets)
#include "tst_toolbar_widgets.moc"
