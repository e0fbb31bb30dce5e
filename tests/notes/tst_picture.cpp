// A drawing another editor made, kept on a note: where the roadbook writes it, how it reads it
// back and refuses it, the pack's copy, and its removal as one undoable command.
#include "document/roadbook_document.h"
#include "notes/export_pack.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "support/track_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the drawing kept in a point's picture field along its whole way: built into the roadbook
// JSON, turned to text, parsed and read back into a store, refused when malformed, carried into an
// export pack, and set or removed by an undoable command. The tests start from the same five-point
// track, and most go through document_of() to get the JSON. The drawing goes on point 2, the
// second note, so it is found at index 2 in a store but at notes[1] in a document. Registering
// Json as a metatype lets the data rows carry JSON values.
Q_DECLARE_METATYPE(Json)

namespace {

// Five points with notes on 0, 2 and 4, so a point's index and its place among the notes differ:
// point 2 is notes[1].
TrackStore three_notes()
{
    return fixtures::track(5, {0, 2, 4}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; });
}

Json document_of(const TrackStore &db)
{
    return roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("t"));
}

// Returns the keys in the object's own order, so a test can check where a key was written and not
// only that it is there.
std::vector<std::string> keys_of(const Json &o)
{
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it)
        k.push_back(it.key());
    return k;
}

} // namespace

class TestPicture : public QObject {
    Q_OBJECT

private slots:
    // Written last, after "stage" or after "icons", only when there is one; "tulip" before "notes".
    void written_in_place_data()
    {
        QTest::addColumn<Json>("stage");
        QTest::addColumn<Json>("picture");
        // The last three keys of the note, joined by spaces; "written" is the dump of the picture,
        // or empty when the key must be absent.
        QTest::addColumn<QString>("last_keys");
        QTest::addColumn<QString>("written");
        QTest::newRow("after the stage") << Json{{"fuel", true}} << Json{{"tulip", "data:image/png;base64,AA=="}}
                                         << "icons stage picture" << "{\"tulip\":\"data:image/png;base64,AA==\"}";
        // The members are given with "notes" first and expected with "tulip" first, so the order
        // comes from the writer and not from whoever set the picture.
        QTest::newRow("after the icons") << Json() << Json{{"notes", "<svg/>"}, {"tulip", "<svg>t</svg>"}}
                                         << "bivio icons picture" << "{\"tulip\":\"<svg>t</svg>\",\"notes\":\"<svg/>\"}";
        QTest::newRow("none") << Json() << Json() << "road_type_out bivio icons" << "";
        // An object whose only text is empty counts as no picture: the key is left out altogether.
        QTest::newRow("empty texts are none") << Json() << Json{{"tulip", ""}} << "road_type_out bivio icons" << "";
    }
    void written_in_place()
    {
        QFETCH(Json, stage);
        QFETCH(Json, picture);
        QFETCH(QString, last_keys);
        QFETCH(QString, written);
        TrackStore db = three_notes();
        db[2]->stage = stage;
        db[2]->picture = picture;
        const Json doc = document_of(db);
        const Json &note = doc["notes"][1];
        const std::vector<std::string> k = keys_of(note);
        // The subtraction is unsigned, so this needs a note with at least three keys, as the
        // expected values imply.
        QCOMPARE(QString::fromStdString(k[k.size() - 3] + " " + k[k.size() - 2] + " " + k.back()), last_keys);
        QCOMPARE(QString::fromStdString(note.contains("picture") ? jsonutil::dump(note["picture"]) : std::string()), written);
        // The first note has no picture, and its key must be absent, not written as null.
        QVERIFY(!doc["notes"][0].contains("picture"));

        // And it reads back as it was written, the text form included.
        const std::string text = roadbook::to_text(doc);
        const roadbook::OpenedRoadbook opened =
            roadbook::read_document(roadbook::parse_text(QByteArray::fromStdString(text)), QStringLiteral("t.json"));
        // A null picture is compared as an empty text, so the row with the empty "tulip" must come
        // back as null and not as an object.
        QCOMPARE(QString::fromStdString(opened.store[2]->picture.is_null() ? std::string() : jsonutil::dump(opened.store[2]->picture)),
                 written);
        // Building the document again from the store just read must give the same text, so a cycle
        // of open and save does not alter the file.
        QCOMPARE(roadbook::to_text(document_of(opened.store)), text);
    }

    // A picture no reader should hold is refused, as a stage value of the wrong kind is.
    void refused_data()
    {
        QTest::addColumn<Json>("picture");
        QTest::addColumn<QString>("says");
        QTest::newRow("not an object") << Json(5) << "not an object";
        QTest::newRow("a member of another kind") << Json{{"tulip", 3}} << "\"tulip\" is not a text";
        QTest::newRow("a member of another name") << Json{{"map", "x"}} << "\"map\"";
        // One character over the limit: 2 * 1024 * 1024 + 1 = 2097153.
        QTest::newRow("over 2 MB") << Json{{"notes", std::string(2 * 1024 * 1024 + 1, 'A')}} << "over 2 MB";
    }
    void refused()
    {
        QFETCH(Json, picture);
        QFETCH(QString, says);
        Json doc = document_of(three_notes());
        // The value is put straight into the finished JSON, so the refusal has to come from
        // reading, not from building the document.
        doc["notes"][1]["picture"] = picture;
        try {
            roadbook::read_document(doc, QStringLiteral("t.json"));
            // Reached only if the reader threw nothing.
            QFAIL("read");
        } catch (const roadbook::FileError &e) {
            const QString what = QString::fromUtf8(e.what());
            // The message counts notes from 1, so notes[1] is reported as "note 2".
            QVERIFY2(what.startsWith(QStringLiteral("note 2: ")), qPrintable(what));
            QVERIFY2(what.contains(says), qPrintable(what));
        }
    }

    // Exactly 2 MB is still a drawing.
    void two_megabytes_are_kept()
    {
        Json doc = document_of(three_notes());
        doc["notes"][1]["picture"] = Json{{"tulip", std::string(2 * 1024 * 1024, 'A')}};
        const roadbook::OpenedRoadbook opened = roadbook::read_document(doc, QStringLiteral("t.json"));
        QCOMPARE(opened.store[2]->picture["tulip"].get<std::string>().size(), size_t(2 * 1024 * 1024));
    }

    // The pack's rb.json is the roadbook's document: the drawing travels in it.
    void the_pack_carries_it()
    {
        QTemporaryDir tmp;
        TrackStore db = three_notes();
        db[2]->picture = Json{{"tulip", "data:image/png;base64,AA=="}};
        // The pack leaves a folder as well as the archive; rb.json is read from that folder below.
        const exportpack::PackResult r =
            exportpack::make_pack(document_of(db), tmp.filePath(QStringLiteral("p.zip")), {}, 0);
        QFile f(r.folder + QStringLiteral("/rb.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json rb = roadbook::parse_text(f.readAll());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(rb["notes"][1]["picture"], (Json{{"tulip", "data:image/png;base64,AA=="}}));
    }

    // Removed in one command; undo puts it back, redo takes it away again.
    void removal_is_one_command()
    {
        RoadbookDocument doc;
        TrackStore db = three_notes();
        const Json kept{{"tulip", "<svg/>"}, {"notes", "data:image/png;base64,AA=="}};
        db[2]->picture = kept;
        // The picture is set before the document takes the store, so it is part of the starting
        // state and not an entry on the undo stack.
        doc.start_new(std::move(db), QStringLiteral("g"), QStringLiteral("t"), 3);
        QVERIFY(!doc.set_picture(2, Json{{"tulip", 1}}, QStringLiteral("bad")));  // refused: no command
        QVERIFY(!doc.set_picture(2, kept, QStringLiteral("same")));               // no change: no command
        QCOMPARE(doc.undo_stack().count(), 0);
        // A null Json is the removal, the same value a point without a drawing holds.
        QVERIFY(doc.set_picture(2, Json(), QStringLiteral("remove")));
        QCOMPARE(doc.undo_stack().count(), 1);
        QVERIFY(doc.database_traccia()[2]->picture.is_null());
        QVERIFY(doc.file_modificato_flag());
        doc.undo_stack().undo();
        // The whole object returns, both members included.
        QCOMPARE(doc.database_traccia()[2]->picture, kept);
        doc.undo_stack().redo();
        QVERIFY(doc.database_traccia()[2]->picture.is_null());
    }
};

// Runs without a GUI application, since nothing here creates a widget.
QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
