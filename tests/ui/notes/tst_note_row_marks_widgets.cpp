// The stage mark in a note row's column A: shown under the number box when the note has stage
// data, following every change of it (undo included), and nothing else of the row moves.
#include "shell/main_window.h"
#include "ui/notes/note_row.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QLabel>
#include <QScrollArea>
#include <QtTest>

#include <memory>

namespace {

constexpr int COL_A_W = 120;

TrackStore straight_track()
{
    TrackStore db = fixtures::track(20, {0, 5, 10, 15}, [](int i) { return gpx::LatLon{45.0 + i * 0.002, 7.0}; });
    db[5]->testo = QStringLiteral("Bivio");
    return db;
}

// Pixels that differ between two pictures of one size, inside and outside column A.
struct Diff {
    int in_a = 0, beside = 0;
};
Diff differing(const QImage &a, const QImage &b)
{
    Diff d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                (x < COL_A_W ? d.in_a : d.beside) += 1;
    return d;
}

} // namespace

class TestNoteRowMarks : public QObject {
    Q_OBJECT

    FakeSeams fs;
    std::unique_ptr<MainWindow> w;

    NoteRow *row(int num) { return w->note_list().rows_by_num().at(num); }
    QImage shot(int num)
    {
        NoteRow *r = row(num);
        w->ui().note_scroll->ensureWidgetVisible(r, 0, 0);
        QTest::qWait(20);
        return r->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        w = std::make_unique<MainWindow>(fs.seams());
        w->resize(1400, 1000);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void init()
    {
        documents::start(w->document(), straight_track());
        w->show_new_document(QStringLiteral("Giro"));
        QTRY_COMPARE(int(w->note_list().rows_by_num().size()), 4);
        QTRY_VERIFY(w->ui().note_root->isVisible());
    }

    void cleanupTestCase() { w.reset(); }

    void mark_follows_stage_changes_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("mark");
        const auto row = [](const char *name, const char *data, const QString &mark) {
            QTest::newRow(name) << QString::fromUtf8(data) << mark;
        };
        row("waypoint", "{\"wpm\": {\"open\": 800, \"clear\": 90}}", QStringLiteral("WPM 90"));
        row("speed zone", "{\"dz\": {}, \"speed\": 50}", QStringLiteral("DZ 50"));
        row("danger", "{\"danger\": 2}", QStringLiteral("!!"));
        row("several", "{\"wps\": {\"clear\": 30}, \"danger\": 3, \"reset\": 12.3}",
            QStringLiteral("WPS 30 \u00b7 !!! \u00b7 R 12.30"));
    }

    // The note's stage data set as the Stage menu sets it, one command; undone, the row is again
    // pixel for pixel the row without a mark.
    void mark_follows_stage_changes()
    {
        QFETCH(QString, data);
        QFETCH(QString, mark);
        const QImage before = shot(2);
        QVERIFY(!row(2)->stage_mark_lbl());

        QVERIFY(w->document().set_stage(5, Json::parse(data.toStdString()), QStringLiteral("stage")));
        QTRY_COMPARE(row(2)->stage_mark_text(), mark);
        QVERIFY(row(2)->stage_mark_lbl());
        QCOMPARE(row(2)->stage_mark_lbl()->text(), mark);
        QVERIFY(row(2)->stage_mark_lbl()->isVisible());
        const QImage marked = shot(2);
        QCOMPARE(marked.size(), before.size());
        const Diff d = differing(marked, before);
        QCOMPARE(d.beside, 0);
        QVERIFY2(d.in_a > 30, qPrintable(QString::number(d.in_a)));
        // The mark sits under the number box, inside column A.
        QLabel *box = row(2)->box_num();
        const QRect mark_at(row(2)->stage_mark_lbl()->mapTo(row(2), QPoint(0, 0)), row(2)->stage_mark_lbl()->size());
        QVERIFY(mark_at.top() >= box->mapTo(row(2), QPoint(0, box->height())).y());
        QVERIFY(mark_at.right() < COL_A_W);
        int red = 0;
        for (int y = mark_at.top(); y <= mark_at.bottom(); ++y)
            for (int x = mark_at.left(); x <= mark_at.right(); ++x) {
                const QColor c = marked.pixelColor(x, y);
                red += c.red() > 120 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            }
        QVERIFY2(red > 5, qPrintable(QString::number(red)));
        // The other rows show no mark.
        QVERIFY(!row(1)->stage_mark_lbl());
        QVERIFY(!row(3)->stage_mark_lbl());

        w->document().undo();
        QTRY_VERIFY(row(2)->stage_mark_lbl()->isHidden());
        const Diff back = differing(shot(2), before);
        QCOMPARE(back.in_a + back.beside, 0);
        w->document().redo();
        QTRY_COMPARE(row(2)->stage_mark_lbl()->text(), mark);
        QVERIFY(row(2)->stage_mark_lbl()->isVisible());
        QCOMPARE(differing(shot(2), marked).in_a, 0);
    }
};

QTEST_MAIN(TestNoteRowMarks)
#include "tst_note_row_marks_widgets.moc"
