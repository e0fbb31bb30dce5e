// The stage layers against a scripted page: an edit sends the page only the parts of the stage
// drawing it changed, never the track.
#include "ui/map/stage_layers.h"

#include "document/roadbook_document.h"
#include "notes/stage.h"
#include "ui/map/map_controller.h"

#include "shell/main_window.h"  // the Seams bundle fake_seams.h builds; no window is made
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QTest>
#include <QWidget>

namespace {

const QString kEntry = QStringLiteral("window.setStageOverlay(");

gpx::LatLon at_of(int i) { return {45.0 + 0.001 * i, 7.0 + 0.0005 * i}; }

// Ten points, notes at 0, 3, 5, 8 and 9: a WPM at 3, a speed zone from 5 to 8.
TrackStore stage_track()
{
    TrackStore db = fixtures::track(10, {0, 3, 5, 8, 9}, at_of);
    db[3]->stage = Json::parse(R"({"wpm":{"open":800,"clear":90}})");
    db[5]->stage = Json::parse(R"({"dz":{},"speed":50})");
    db[8]->stage = Json::parse(R"({"fz":{}})");
    return db;
}

// The parts each overlay script the page got carries, in the order they came.
QStringList parts_sent(const QStringList &scripts)
{
    QStringList out;
    for (const QString &s : scripts) {
        const int at = s.indexOf(kEntry);
        if (at < 0)
            continue;
        const QString body = s.mid(at + kEntry.size(), s.size() - at - kEntry.size() - 1);
        const Json parts = Json::parse(body.toStdString());
        QStringList names;
        for (const char *name : {"circles", "zones", "numbers"})
            if (parts.contains(name))
                names << QString::fromLatin1(name);
        out << names.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

class TestStageLayers : public QObject {
    Q_OBJECT

private slots:
    void an_edit_sends_the_parts_it_changed_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("expected");  // one entry per script: its parts
        QTest::newRow("plain point moved outside the zone") << "move 1" << QStringList{};
        QTest::newRow("point inside the zone moved") << "move 6" << QStringList{"zones"};
        QTest::newRow("waypoint moved") << "move 3" << QStringList{"circles numbers"};
        QTest::newRow("note text changed") << "text 3" << QStringList{};
        QTest::newRow("waypoint type given") << "type 9" << QStringList{"circles"};
        QTest::newRow("zone left open") << "clear 8" << QStringList{"zones"};
        QTest::newRow("note added") << "add 1" << QStringList{"numbers"};
        QTest::newRow("point deleted inside the zone") << "delete 7" << QStringList{"zones"};
        QTest::newRow("page set again") << "resend" << QStringList{"circles zones numbers"};
    }
    void an_edit_sends_the_parts_it_changed()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, expected);
        QWidget window;
        auto page = std::make_shared<FakeMapPage>();
        MapController map(&window);
        map.set_page(page);
        RoadbookDocument doc;
        StageLayers layers(map, doc, &window);
        documents::start(doc, stage_track());
        QTest::qWait(0);
        // The new document's drawing went, in one script.
        QCOMPARE(page->scripts.size(), 1);
        QCOMPARE(parts_sent(page->scripts), QStringList{"circles zones numbers"});
        page->scripts.clear();

        const QString verb = edit.section(QLatin1Char(' '), 0, 0);
        const int idx = edit.section(QLatin1Char(' '), 1).toInt();
        const TrackPoint &p = *doc.database_traccia()[size_t(idx)];
        if (verb == QLatin1String("move"))
            doc.move_point(idx, p.lat_trackpoint + 0.0002, p.lon_trackpoint, QStringLiteral("Move"));
        else if (verb == QLatin1String("text"))
            QVERIFY(doc.set_note_text(idx, QStringLiteral("bivio"), QStringLiteral("Text")));
        else if (verb == QLatin1String("type"))
            QVERIFY(doc.set_stage(idx, stage::with_type(p.stage, "wps"), QStringLiteral("Stage")));
        else if (verb == QLatin1String("clear"))
            QVERIFY(doc.set_stage(idx, Json(), QStringLiteral("Stage")));
        else if (verb == QLatin1String("add"))
            doc.add_waypoint(idx, QStringLiteral("Add"));
        else if (verb == QLatin1String("delete"))
            doc.delete_point(idx, QStringLiteral("Delete"));
        else if (verb == QLatin1String("resend"))
            layers.send_all();
        QTest::qWait(0);
        // Nothing else went: the page's track is the controller's.
        QCOMPARE(page->scripts.size(), expected.size());
        QCOMPARE(parts_sent(page->scripts), expected);

        // Undone, the page gets back what it had, in the same parts.
        if (verb == QLatin1String("resend"))
            return;
        page->scripts.clear();
        doc.undo();
        QTest::qWait(0);
        QCOMPARE(parts_sent(page->scripts), expected);
    }
};

QTEST_MAIN(TestStageLayers)
#include "tst_stage_layers_widgets.moc"
