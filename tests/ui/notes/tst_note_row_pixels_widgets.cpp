// The look of the note rows held to reference pictures taken from the rows as first built.
//
// The references in tests/data/rows/ were grabbed from the note list before its rows were made
// cheaper to build; a row must still show exactly those pixels, seen in the list or photographed
// out of view as the printer does. Run with QV_WRITE_ROW_REFERENCES=1 to write missing ones.
#include "shell/main_window.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

// Eight notes along a bending track, each showing other parts of a row: the short first note,
// a CAP header with and without km, two lines of text, a hidden small CAP, every road type,
// junction branches, an icon, the recent box and the selected row.
TrackStore varied_track()
{
    TrackStore db = fixtures::track(40, {0, 1, 6, 12, 19, 25, 33, 39}, [](int i) {
        return gpx::LatLon{45.0 + i * 0.002, 7.0 + (i % 7) * 0.0013 + (i / 10) * 0.004};
    });
    TrackPoint &n2 = *db[1];
    n2.testo = QStringLiteral("Bivio a destra");
    n2.road_type_out = 1;
    TrackPoint &n3 = *db[6];
    n3.cap_hdr = 275.4;
    n3.cap_km = 12.75;
    n3.testo = QStringLiteral("Pista sabbiosa, seguire le tracce verso la duna alta");
    n3.road_type_in = 1;
    n3.road_type_out = 4;
    TrackPoint &n4 = *db[12];
    n4.cap_hdr = 90;
    n4.hide_cap_btm = true;
    n4.road_type_in = 4;
    n4.road_type_out = 2;
    n4.bivio = Json::array({Json{{"pivot", {0.0, 0.0}}, {"punta", {-40.0, -30.0}}, {"th", 4.0}},
                            Json{{"pivot", {5.0, 10.0}}, {"punta", {45.0, 20.0}}}});
    TrackPoint &n5 = *db[19];
    n5.road_type_in = 2;
    n5.road_type_out = 3;
    n5.icone = Json::array({Json{{"file", QStringLiteral(QV_PROGRAM_DIR "/Icons/a04_bump.png").toStdString()},
                                 {"pos", {20.0, -60.0}}, {"angle", 30.0}, {"flipX", false}, {"size", 28}}});
    n5.testo = QStringLiteral("Attenzione dosso");
    TrackPoint &n6 = *db[25];
    n6.road_type_in = 3;
    n6.road_type_out = 0;
    return db;
}

QString reference_path(int num)
{
    return QStringLiteral(QV_TEST_DATA_DIR "/rows/row_%1.png").arg(num);
}

// Pixels that differ between two pictures of the same size.
int differing_pixels(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

} // namespace

class TestNoteRowPixels : public QObject {
    Q_OBJECT

    FakeSeams fs;
    std::unique_ptr<MainWindow> w;

    void compare_with_reference(int num, const QImage &shot, const char *seen)
    {
        const QString path = reference_path(num);
        QImage ref(path);
        if (ref.isNull() && qEnvironmentVariableIsSet("QV_WRITE_ROW_REFERENCES")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(shot.save(path));
            ref = shot;
        }
        QVERIFY2(!ref.isNull(), qPrintable(QStringLiteral("no reference picture %1").arg(path)));
        const QImage got = shot.convertToFormat(QImage::Format_RGB32);
        ref = ref.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(got.size(), ref.size());
        const int diff = differing_pixels(got, ref);
        if (diff != 0)
            got.save(QDir::temp().filePath(QStringLiteral("row_%1_%2.png").arg(QString::number(num), QString::fromLatin1(seen))));
        QVERIFY2(diff == 0, qPrintable(QStringLiteral("note %1 (%2): %3 pixels differ")
                                           .arg(QString::number(num), QString::fromLatin1(seen), QString::number(diff))));
    }

    // The varied track as a new document, note 5 the one added last, shown as an opened one.
    void build_list()
    {
        documents::start(w->document(), varied_track());
        w->selection().set_recent_note(5);
        w->show_new_document(QStringLiteral("Giro"));
        QTRY_COMPARE(int(w->note_list().rows_by_num().size()), 8);
        // The list shows again once the rebuild is over (only the rows near its viewport).
        QTRY_VERIFY(w->ui().note_root->isVisible());
        w->note_list().rows_by_num().at(6)->set_selected(true);
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        w = std::make_unique<MainWindow>(fs.seams());
        w->resize(1400, 1000);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        build_list();
    }

    void cleanupTestCase() { w.reset(); }

    void rows_look_as_before_data()
    {
        QTest::addColumn<int>("num");
        for (int n = 1; n <= 8; ++n)
            QTest::newRow(qPrintable(QStringLiteral("note %1").arg(n))) << n;
    }

    // Scrolled into the viewport, as the user sees it.
    void rows_look_as_before()
    {
        QFETCH(int, num);
        NoteRow *row = w->note_list().rows_by_num().at(num);
        w->ui().note_scroll->ensureWidgetVisible(row, 0, 0);
        QTest::qWait(30);
        QCOMPARE(row->visibleRegion().boundingRect().height(), row->height());
        compare_with_reference(num, row->grab().toImage(), "in_view");
    }

    // A row the viewport has not shown since the last rebuild is built when it is asked for,
    // out of view, and must look the same.
    void rows_out_of_view_photograph_alike_data() { rows_look_as_before_data(); }
    void rows_out_of_view_photograph_alike()
    {
        QFETCH(int, num);
        w->ui().note_scroll->verticalScrollBar()->setValue(w->ui().note_scroll->verticalScrollBar()->maximum());
        build_list();
        QTest::qWait(30);
        NoteRow *row = w->note_list().rows_by_num().at(num);
        row->ensure_built();
        compare_with_reference(num, row->grab().toImage(), "out_of_view");
    }
};

QTEST_MAIN(TestNoteRowPixels)
#include "tst_note_row_pixels_widgets.moc"
