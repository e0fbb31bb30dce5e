// GPX reading and writing, the start store of a load, the map payload and the distance formula.
#include "support/files.h"
#include "support/hostile.h"
#include "track/geo.h"
#include "track/gpx.h"
#include "track/gpx_fast.h"
#include "track/map_bridge.h"

#include <QDir>
#include <QProcess>

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <tuple>

// Checks the track code from bytes to map: GPX text is parsed by the quick scanner and the full
// XML reader, points become a store, the store is written back as GPX or sent to the page as
// script text. Qt Test runs the class's private slots in declaration order, and a slot with a
// matching "_data" slot runs once for each row that one adds. The helpers above the class supply
// fixture paths, shared documents and the comparison of both readers. QVERIFY and QCOMPARE return
// from the slot on failure, so each test puts back global state such as the locale before its
// later checks.
static QString fixture(const char *name)
{
    return QStringLiteral(QV_TEST_DATA_DIR "/gpx/") + QLatin1String(name);
}

// The quick scanner and the full XML reader must agree on every input: same verdict, same
// points, same message.
static bool same_result(const QByteArray &doc, QString *why)
{
    // Auto is the reader that may settle the document with the quick scanner; Full goes through
    // the XML reader. Asking both about the same bytes makes the full reader the reference, so no
    // expected result has to be written down per document.
    const gpx::ReadResult a = gpx::parse(doc, gpx::Reader::Auto);
    const gpx::ReadResult b = gpx::parse(doc, gpx::Reader::Full);
    bool same = a.ok == b.ok && a.error == b.error && a.points.size() == b.points.size()
             && a.piece_starts == b.piece_starts;
    // The loop runs while the results still match, so the point counts are known to be equal
    // before both vectors are indexed. Coordinates are compared with plain equality: one digit
    // parsed differently counts as a disagreement, while 0.0 and -0.0 count as the same.
    for (size_t i = 0; same && i < a.points.size(); ++i)
        same = a.points[i].lat == b.points[i].lat && a.points[i].lon == b.points[i].lon;
    // The description is built on disagreement and when the caller passed somewhere to put it. The
    // last two values go in through a single arg call, so a percent sign in the error text is not
    // taken for the place of the document. The document is cut to 400 bytes to keep the log
    // readable.
    if (!same && why)
        *why = QStringLiteral("auto ok=%1 n=%2 pieces=%3 '%4' / full ok=%5 n=%6 pieces=%7 '%8' for: %9")
                   .arg(a.ok).arg(a.points.size()).arg(a.piece_starts.size()).arg(a.error)
                   .arg(b.ok).arg(b.points.size()).arg(b.piece_starts.size())
                   .arg(b.error, QString::fromUtf8(doc.left(400)));
    return same;
}

// A plain document with the constructs the scanner handles itself.
static const QByteArray RICH_DOC =
    "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone=\"no\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"track.xsl\"?>\n"
    "<!-- recorded -->\n"
    "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\" xmlns:x=\"urn:x\" version=\"1.1\" creator='a &amp; b &#38; c'>\n"
    " <g:trk><g:name>Dune &lt;3&gt; caf\xC3\xA9 caf&#233; caf&#xE9;</g:name><g:desc><![CDATA[a <b> & ]] c]]></g:desc><?garmin v=\"2\"?><g:trkseg>\n"
    "  <g:trkpt lat=\"45.5\" lon=\"-7.25\" x:id=\"1\"><g:ele>100</g:ele><x:v>a&quot;b</x:v></g:trkpt>\n"
    "  <trkpt lat=\"1\" lon=\"2\"/>\n"
    "  <g:trkpt lat='-0.000001' lon='179.9999999' xml:lang=\"it\" />\n"
    "  <x:trkpt lat=\"3\" lon=\"4\"/><!-- a - b -->\n"
    "  <g:trkpt lat=\"10\" lon=\"20\"><g:extensions><e xmlns=\"http://www.topografix.com/GPX/1/1\"><trkpt lat=\"11\" lon=\"21\"/></e></g:extensions></g:trkpt>\n"
    " </g:trkseg></g:trk>\n"
    "</g:gpx>\n<!-- end --><?done?>\n";

// Markup whose text holds what looks like tags, attributes and quotes: none of it may count
// as markup. `crowd` is an element with more attributes than the limits allow, so a reader
// that takes it for one refuses the document. Each row: name, document, points it holds.
struct MarkupRow {
    // The name becomes the tag of a test row in two different tables, so it has to be unique
    // within each of them for a failure to be found.
    const char *name;
    QByteArray doc;
    // Used where the points are counted. The table that compares the two readers takes just the
    // name and the document.
    int points;
};
static std::vector<MarkupRow> markup_rows()
{
    const QByteArray head = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
    const QByteArray tail = "</trkseg></trk></gpx>";
    const QByteArray pt = "<trkpt lat=\"1\" lon=\"2\"/>";
    // The loop bound is inclusive, so this makes 301 attributes, a0 to a300. Their names differ,
    // which leaves the number of attributes as the thing to refuse rather than a duplicate. The
    // tag is not closed by an end tag either, so taking it for an element would also unbalance the
    // document.
    QByteArray crowd = "<x";
    for (int i = 0; i <= 300; ++i)
        crowd += " a" + QByteArray::number(i) + "=\"\"";
    crowd += ">";
    // The same single point without a namespace, for the rows that put a doctype in front of the
    // root.
    const QByteArray doctype_gpx = "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    // The rows turn on where a construct's closing mark may begin. In XML "<!--" is complete after
    // four characters, so in "<!--> ... -->" the first ">" is already content, and a search that
    // reused the opening hyphens would end the comment too early. "<!---->" is the shortest
    // comment. CDATA and instructions have the same trap with "]" and "?".
    return {
        // The fuzz campaign's input: "<!-->" opens a comment that runs to the "-->" after it.
        {"comment opening with >", head + "<!--> " + crowd + " -->" + pt + tail, 1},
        {"comment opening with ->", head + "<!---> " + crowd + " -->" + pt + tail, 1},
        {"empty comment", head + "<!---->" + pt + tail, 1},
        {"comment holding markup", head + "<!-- <trkpt lat=\"5\" lon=\"6\"/> a='b' \"q\" = > ]]> ?> -->" + pt + tail, 1},
        {"comment before the root", "<!--> " + crowd + " -->" + head + pt + tail, 1},
        {"cdata holding markup", head + "<trkpt lat=\"1\" lon=\"2\"><![CDATA[<trkpt lat=\"5\" lon=\"6\"/> ' \" = > <!-- <?p?> ]]></trkpt>" + tail, 1},
        {"cdata holding a crowd", head + "<trkpt lat=\"1\" lon=\"2\"><![CDATA[" + crowd + "]]></trkpt>" + tail, 1},
        {"cdata opening with ]", head + "<trkpt lat=\"1\" lon=\"2\"><![CDATA[]>" + crowd + "]]]></trkpt>" + tail, 1},
        {"instruction holding markup", head + "<?pi <trkpt lat='5' lon=\"6\"/> = > <!-- ]]> ?>" + pt + tail, 1},
        {"instruction holding a crowd", head + "<?pi " + crowd + "?>" + pt + tail, 1},
        {"instruction opening with >", head + "<?pi > " + crowd + " ?>" + pt + tail, 1},
        {"attribute holding markup", head + "<trkpt lat=\"1\" lon=\"2\" n='!-- \" > = ' m=\"?> ]]> '\"/>" + tail, 1},
        // The scanner leaves documents with a doctype to the full reader: only the limits pass
        // and the full reader meet these.
        {"doctype comment holding a bracket", "<!DOCTYPE gpx [<!-- ] > " + crowd + " -->]>" + doctype_gpx, 1},
        {"doctype instruction holding a bracket", "<!DOCTYPE gpx [<?pi ] > " + crowd + " ?>]>" + doctype_gpx, 1},
        {"doctype comment holding a quote", "<!DOCTYPE gpx [<!-- don't --><!ATTLIST gpx v CDATA \"] >\">]>" + doctype_gpx, 1},
        {"doctype literal holding markup", "<!DOCTYPE gpx SYSTEM \"a>b[\" [<!ENTITY e '<!-- ]>'>]>" + doctype_gpx, 1},
    };
}

// Whether xmllint takes the document as well-formed XML; nullopt without xmllint.
static std::optional<bool> xmllint_well_formed(const QByteArray &doc)
{
    QProcess p;
    // The lone hyphen makes xmllint read standard input, so no temporary file is needed. It prints
    // no tree and fetches nothing from the network; the exit code carries the answer.
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("-")});
    if (!p.waitForStarted(10000))
        return std::nullopt;
    p.write(doc);
    // Closing the channel gives xmllint its end of input. Without it the program would go on
    // waiting for more bytes and the wait below would run into its time limit.
    p.closeWriteChannel();
    // A run that takes longer than 30 seconds also yields no answer instead of "not well-formed",
    // so a slow machine does not turn into a failed row.
    if (!p.waitForFinished(30000))
        return std::nullopt;
    // A crash is reported as a refusal: the exit code means something just after a normal exit, so
    // both are asked.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The tests share no members; each builds its own stores and temporary folders, so one can be run
// alone by name. The class is declared in a source file, which is why the generated moc text is
// included at the very end.
class TestGpx : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a file, its number of points and the coordinates at both ends. With the count
    // and both ends fixed, points dropped, added or taken from the wrong element at either end
    // show up without listing the whole track.
    void read_data()
    {
        // A column's name and type must match the QFETCH that reads it, and the values streamed
        // into a row must have exactly these types. That is why whole degrees are written as 20.0
        // and not as 20.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("first_lat");
        QTest::addColumn<double>("first_lon");
        QTest::addColumn<double>("last_lat");
        QTest::addColumn<double>("last_lon");

        // Waypoints, routes and foreign-namespace elements are not track points.
        QTest::newRow("gpx 1.1") << fixture("gpx11.gpx") << 3 << 45.1234567 << 7.654321 << -33.5 << -70.25;
        QTest::newRow("gpx 1.0") << fixture("gpx10.gpx") << 2 << 31.5 << -4.25 << 31.6 << -4.3;
        QTest::newRow("no namespace") << fixture("no_namespace.gpx") << 2 << 1.5 << 2.5 << 1.6 << 2.6;
        QTest::newRow("foreign namespace skipped") << fixture("foreign_namespace.gpx") << 2 << 20.0 << 30.0 << 20.5 << 30.5;
        QTest::newRow("plain root skips namespaced") << fixture("no_namespace_root_ignores_namespaced.gpx") << 1 << 6.0 << 6.0 << 6.0 << 6.0;
        QTest::newRow("tracks and segments joined") << fixture("two_segments.gpx") << 5 << 24.0 << 12.0 << 24.004 << 12.004;
        QTest::newRow("one point") << fixture("one_point.gpx") << 1 << 23.5 << 5.5 << 23.5 << 5.5;
        QTest::newRow("byte order mark") << fixture("bom.gpx") << 2 << 3.0 << 4.0 << 3.5 << 4.5;
        // The zeros here just fill the columns: the test returns before it fetches any coordinates
        // when the count is 0. A file without track points is a successful read, not an error.
        QTest::newRow("no track points") << fixture("no_points.gpx") << 0 << 0.0 << 0.0 << 0.0 << 0.0;
        // The sample shipped for new users: a closed loop.
        QTest::newRow("shipped sample") << QStringLiteral(QV_PROGRAM_DIR "/samples/anello_erg.gpx") << 49
                                        << 31.118 << -3.96496 << 31.118 << -3.96496;
    }

    void read()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        const gpx::ReadResult r = gpx::read_file(file);
        // The reader's own message is printed on failure, which says more than the bare condition
        // would.
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(int(r.points.size()), count);
        // front() and back() on an empty vector are undefined, so a row without points has to stop
        // here.
        if (count == 0)
            return;
        QFETCH(double, first_lat);
        QFETCH(double, first_lon);
        QFETCH(double, last_lat);
        QFETCH(double, last_lon);
        // QCOMPARE on doubles allows a tiny relative difference, about one part in 10^12, far
        // finer than the seven decimals in the fixtures.
        QCOMPARE(r.points.front().lat, first_lat);
        QCOMPARE(r.points.front().lon, first_lon);
        QCOMPARE(r.points.back().lat, last_lat);
        QCOMPARE(r.points.back().lon, last_lon);
    }

    // The reasons are fragments of the messages the user sees, in Italian. They pin the cause and,
    // in several rows, the point and line number, and leave the rest of the wording free to
    // change.
    void refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");

        QTest::newRow("missing file") << fixture("does_not_exist.gpx") << QStringLiteral("non si può aprire");
        QTest::newRow("not utf-8") << fixture("latin1.gpx") << QStringLiteral("UTF-8");
        // The fragment stops before the column number, so the row fixes the line of the error
        // without depending on where in that line the XML reader notices it.
        QTest::newRow("broken xml") << fixture("broken.gpx") << QStringLiteral("XML non valido alla riga 5, colonna");
        QTest::newRow("lat not a number") << fixture("bad_lat.gpx") << QStringLiteral("il punto 2 della traccia (riga 5)");
        QTest::newRow("lon missing") << fixture("missing_lon.gpx") << QStringLiteral("il punto 1 della traccia (riga 4)");
        QTest::newRow("lat out of range") << fixture("out_of_range.gpx") << QStringLiteral("il punto 2 della traccia");
    }

    void refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const gpx::ReadResult r = gpx::read_file(file);
        QVERIFY(!r.ok);
        // A refusal gives back no points at all. The rows that blame the second point matter here:
        // a caller must not receive the part of the track that came before it.
        QVERIFY(r.points.empty());
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    }

    // Small documents given as bytes, where the refusal matters and the wording does not. "inf"
    // and "nan" are here because common number parsers accept both as valid doubles, so they must
    // be turned away on purpose. "45,5" must not be read as 45 with the rest ignored.
    void refused_bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("infinite lat") << QByteArray("<gpx><trk><trkseg><trkpt lat=\"inf\" lon=\"1\"/></trkseg></trk></gpx>");
        QTest::newRow("nan lon") << QByteArray("<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"nan\"/></trkseg></trk></gpx>");
        QTest::newRow("comma decimal") << QByteArray("<gpx><trk><trkseg><trkpt lat=\"45,5\" lon=\"7\"/></trkseg></trk></gpx>");
        QTest::newRow("undeclared prefix") << QByteArray("<gpx><x:trkpt lat=\"1\" lon=\"1\"/></gpx>");
        QTest::newRow("two roots") << QByteArray("<gpx/><gpx/>");
    }

    void refused_bytes()
    {
        QFETCH(QByteArray, bytes);
        // No reader is named, so this goes through the default choice of parse.
        const gpx::ReadResult r = gpx::parse(bytes);
        QVERIFY(!r.ok);
        QVERIFY(r.points.empty());
        QVERIFY(!r.error.isEmpty());
    }

    void quick_scanner_takes_plain_files()
    {
        // The speed of a long load rests on the scanner settling the usual files itself.
        for (const char *name : {"gpx11.gpx", "gpx10.gpx", "no_namespace.gpx", "foreign_namespace.gpx",
                                 "two_segments.gpx", "one_point.gpx", "bom.gpx", "no_points.gpx"}) {
            // The scanner works on raw begin and end pointers, so the bytes are held in a named
            // array that outlives the call.
            const QByteArray doc = read_all(fixture(name));
            std::vector<gpx::LatLon> pts;
            // Calling scan directly is the point of this test. Through parse, a document the
            // scanner gave up on would still be read by the full reader, and the loss of speed
            // would pass unseen.
            QVERIFY2(gpx::fast::scan(doc.constData(), doc.constData() + doc.size(), pts), name);
        }
        // Files from GPS software carry CDATA, character references and instructions.
        for (const char *inner : {"<name><![CDATA[Dune & <erg>]]></name>", "<name>caf&#233; caf&#xE9;</name>",
                                  "<?garmin x?>", "<!-- c -->"}) {
            // Each construct is placed inside the track, before its segment, and an instruction
            // also stands before the root, so both places are covered in every round.
            const QByteArray doc = QByteArray("<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a.xsl\"?>"
                                              "<gpx><trk>") + inner + "<trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
            // A new vector for each document, so the count below cannot include points of an
            // earlier round.
            std::vector<gpx::LatLon> pts;
            QVERIFY2(gpx::fast::scan(doc.constData(), doc.constData() + doc.size(), pts), inner);
            QCOMPARE(pts.size(), size_t(1));
        }
        std::vector<gpx::LatLon> pts;
        // Six elements in this document are called trkpt and have a lat and lon, and four count.
        // The plain one at 1, 2 has no namespace and x:trkpt belongs to another. The one at 11, 21
        // counts although it is nested in extensions, because its parent sets the GPX namespace as
        // the default.
        QVERIFY(gpx::fast::scan(RICH_DOC.constData(), RICH_DOC.constData() + RICH_DOC.size(), pts));
        QCOMPARE(pts.size(), size_t(4));
        // Index 1 is the third trkpt in the text, since the one without a namespace between them
        // is skipped. Index 3 is the nested point, which comes after the 10, 20 point that
        // contains it.
        QCOMPARE(pts[1].lat, -0.000001);
        QCOMPARE(pts[3].lon, 21.0);
    }

    // Where segments and tracks meet: the first point of each piece after the first, the same
    // from the quick scanner and from the full reader.
    void piece_starts_data()
    {
        // A start is the index, in the joined list of points, at which a new piece begins. The
        // first piece would give 0 and is left out, so an unbroken track has an empty list.
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QList<int>>("starts");
        const QByteArray head = "<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/1\">";
        const QByteArray pt = "<trkpt lat=\"1\" lon=\"2\"/>";
        QTest::newRow("one segment") << head + "<trk><trkseg>" + pt + pt + pt + "</trkseg></trk></gpx>" << QList<int>{};
        // Pieces of 2, 1 and 2 points: the second begins at index 2 and the third at 2 + 1 = 3.
        QTest::newRow("three segments") << head + "<trk><trkseg>" + pt + pt + "</trkseg><trkseg>" + pt
                                               + "</trkseg><trkseg>" + pt + pt + "</trkseg></trk></gpx>"
                                        << QList<int>{2, 3};
        QTest::newRow("two tracks") << head + "<trk><trkseg>" + pt + "</trkseg></trk><trk><trkseg>" + pt + pt
                                           + "</trkseg></trk></gpx>"
                                    << QList<int>{1};
        // Just two of these pieces hold a point. The first point opens the track at index 0 and
        // gives no entry; the empty segment after it gives none; the next track's point gives 1.
        // The empty track at the end must not add a start of 2, which would lie past the last
        // point.
        QTest::newRow("empty pieces join nothing")
            << head + "<trk/><trk><trkseg/><trkseg>" + pt + "</trkseg><trkseg></trkseg></trk><trk><trkseg>" + pt
                   + "</trkseg></trk><trk><trkseg></trkseg></trk></gpx>"
            << QList<int>{1};
        // The x:trkseg between the points is not a GPX segment, so the two points stay in one
        // piece.
        QTest::newRow("a segment of another namespace") << head + "<trk><trkseg>" + pt
                                                               + "<x:trkseg xmlns:x=\"urn:x\"/>" + pt
                                                               + "</trkseg></trk></gpx>"
                                                        << QList<int>{};
        QTest::newRow("no namespace") << QByteArray("<gpx><trk><trkseg>") + pt + "</trkseg><trkseg>" + pt
                                             + "</trkseg></trk></gpx>"
                                      << QList<int>{1};
        QTest::newRow("fixture") << read_all(fixture("three_segments.gpx")) << QList<int>{2, 4};
        // The full reader alone: a DOCTYPE is beyond the scanner.
        QTest::newRow("full reader") << QByteArray("<!DOCTYPE gpx><gpx><trk><trkseg>") + pt + "</trkseg><trkseg>"
                                            + pt + "</trkseg></trk></gpx>"
                                     << QList<int>{1};
    }

    void piece_starts()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QList<int>, starts);
        for (const gpx::Reader reader : {gpx::Reader::Auto, gpx::Reader::Full}) {
            const gpx::ReadResult r = gpx::parse(doc, reader);
            QVERIFY2(r.ok, qPrintable(r.error));
            // The result holds std::size_t values and the rows hold int, so the starts are copied
            // into a list of the row's type; QCOMPARE needs both sides alike.
            QList<int> got;
            for (const std::size_t k : r.piece_starts)
                got.push_back(static_cast<int>(k));
            QCOMPARE(got, starts);
        }
        // The plain rows are settled by the scanner itself, so both readers were asked above.
        std::vector<gpx::LatLon> pts;
        std::vector<std::size_t> scanned;
        const bool plain = !doc.contains("<!DOCTYPE");
        // The returned flag is compared with whether the row has no doctype, so the test fails
        // both if the scanner gives up on a plain row and if it claims one with a doctype.
        QCOMPARE(gpx::fast::scan(doc.constData(), doc.constData() + doc.size(), pts, &scanned), plain);
        // The starts are looked at just when the scanner settled the document; after it gives up,
        // what it left in the vector is not a result.
        if (plain)
            QCOMPARE(QList<int>(scanned.begin(), scanned.end()), starts);
    }

    void readers_agree_on_every_fixture()
    {
        const QDir dir(QStringLiteral(QV_TEST_DATA_DIR "/gpx"));
        // The folder is listed instead of naming files, so a new fixture is compared without
        // adding a row. Damaged fixtures take part too: for them both readers must give the same
        // error text.
        for (const QString &name : dir.entryList({QStringLiteral("*.gpx")})) {
            QString why;
            QVERIFY2(same_result(read_all(dir.filePath(name)), &why), qPrintable(name + QStringLiteral(": ") + why));
        }
    }

    // These rows carry no expected outcome. Each is a document at an edge of the XML rules or of
    // the number format, and the test asks just that both readers treat it alike, whether they
    // accept or refuse it.
    void readers_agree_on_tricky_input_data()
    {
        QTest::addColumn<QByteArray>("doc");
        const QByteArray head = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
        const QByteArray tail = "</trkseg></trk></gpx>";
        // Puts the fragment inside a segment in the GPX namespace, so a row shows just the part
        // that matters. The fragment is a C string and would end at a zero byte, which is why the
        // row about a NUL writes it as a character reference.
        const auto wrap = [&](const char *inner) { return head + inner + tail; };
        QTest::newRow("rich") << RICH_DOC;
        QTest::newRow("plus sign") << wrap("<trkpt lat=\"+1\" lon=\"2\"/>");
        QTest::newRow("blank around number") << wrap("<trkpt lat=\" 1 \" lon=\"2\"/>");
        QTest::newRow("exponent") << wrap("<trkpt lat=\"1e1\" lon=\"2\"/>");
        QTest::newRow("leading dot") << wrap("<trkpt lat=\".5\" lon=\"2\"/>");
        // The reference stands for the digit 1, so after expansion this is an ordinary latitude.
        // The next row expands to "1&", which is not a number.
        QTest::newRow("char reference in number") << wrap("<trkpt lat=\"&#49;\" lon=\"2\"/>");
        QTest::newRow("entity in number") << wrap("<trkpt lat=\"1&amp;\" lon=\"2\"/>");
        QTest::newRow("duplicate attribute") << wrap("<trkpt lat=\"1\" lat=\"2\" lon=\"2\"/>");
        QTest::newRow("no blank between attributes") << wrap("<trkpt lat=\"1\"lon=\"2\"/>");
        QTest::newRow("mismatched end") << wrap("<trkpt lat=\"1\" lon=\"2\"></trkpoint>");
        QTest::newRow("undeclared prefix") << wrap("<q:trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("undeclared attribute prefix") << wrap("<trkpt q:a=\"1\" lat=\"1\" lon=\"2\"/>");
        // Both prefixes are bound to the same namespace, so a:x and b:x are one attribute given
        // twice, even though the names differ as written. Finding it takes the resolved names, not
        // the text.
        QTest::newRow("same expanded attribute") << wrap("<trkpt xmlns:a=\"u\" xmlns:b=\"u\" a:x=\"1\" b:x=\"2\" lat=\"1\" lon=\"2\"/>");
        QTest::newRow("unknown entity") << wrap("<trkpt lat=\"1\" lon=\"2\">&nbsp;</trkpt>");
        QTest::newRow("bare ampersand") << wrap("<trkpt lat=\"1\" lon=\"2\">a & b</trkpt>");
        QTest::newRow("less-than in attribute") << wrap("<trkpt lat=\"1\" lon=\"2\" n=\"a<b\"/>");
        QTest::newRow("cdata end in text") << wrap("<trkpt lat=\"1\" lon=\"2\">]]></trkpt>");
        QTest::newRow("cdata section") << wrap("<trkpt lat=\"1\" lon=\"2\"><![CDATA[x]]></trkpt>");
        QTest::newRow("control character") << wrap("<trkpt lat=\"1\" lon=\"2\">\x01</trkpt>");
        // The three bytes are valid UTF-8, but U+FFFF is not a character XML allows, so checking
        // the encoding alone is not enough.
        QTest::newRow("U+FFFF") << wrap("<trkpt lat=\"1\" lon=\"2\">\xEF\xBF\xBF</trkpt>");
        QTest::newRow("double hyphen in comment") << wrap("<!-- a -- b --><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("comment ending in hyphen") << wrap("<!-- a ---><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction") << wrap("<?pi x?><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("doctype") << QByteArray("<!DOCTYPE gpx><gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>");
        QTest::newRow("entity from doctype") << QByteArray("<!DOCTYPE gpx [<!ENTITY a \"1\">]><gpx><trkpt lat=\"&a;\" lon=\"2\"/></gpx>");
        // An XML declaration may stand just at the very first byte. The single blank before it
        // turns it into an instruction with a reserved name.
        QTest::newRow("declaration late") << QByteArray(" <?xml version=\"1.0\"?><gpx/>");
        QTest::newRow("declaration version 1.1") << QByteArray("<?xml version=\"1.1\"?><gpx><trkpt lat=\"1\" lon=\"2\"/></gpx>");
        QTest::newRow("declaration other encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><trkpt lat=\"1\" lon=\"2\"/></gpx>");
        QTest::newRow("declaration bad standalone") << QByteArray("<?xml version=\"1.0\" standalone=\"maybe\"?><gpx/>");
        QTest::newRow("text after root") << QByteArray("<gpx/>x");
        QTest::newRow("second root") << QByteArray("<gpx/><gpx/>");
        QTest::newRow("unclosed root") << QByteArray("<gpx><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("empty root") << QByteArray("<gpx/>");
        QTest::newRow("non-ascii name") << QByteArray("<gpx><caf\xC3\xA9/><trkpt lat=\"1\" lon=\"2\"/></gpx>");
        QTest::newRow("empty prefix binding") << wrap("<a xmlns:p=\"\"/><trkpt lat=\"1\" lon=\"2\"/>");
        // An empty xmlns takes the default namespace away inside e, so the point at 5, 6 is
        // outside GPX while the one at 1, 2 after the end tag is inside again. A reader that
        // failed to restore the namespace at that end tag would lose the second point.
        QTest::newRow("default namespace undone") << wrap("<e xmlns=\"\"><trkpt lat=\"5\" lon=\"6\"/></e><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("xml prefix bound") << wrap("<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>");
        QTest::newRow("cdata unterminated") << wrap("<trkpt lat=\"1\" lon=\"2\"><![CDATA[x]></trkpt>");
        QTest::newRow("cdata with control character") << wrap("<trkpt lat=\"1\" lon=\"2\"><![CDATA[\x02]]></trkpt>");
        QTest::newRow("cdata before root") << QByteArray("<![CDATA[x]]><gpx/>");
        QTest::newRow("cdata nearly") << wrap("<![CDAT[x]]><trkpt lat=\"1\" lon=\"2\"/>");
        // Decimal and hexadecimal forms, leading zeros, and U+10FFFF, the highest code point there
        // is. Tab and carriage return are allowed as references although they are control
        // characters.
        QTest::newRow("char references") << wrap("<trkpt lat=\"1\" lon=\"2\" n=\"&#65;&#x41;&#x10FFFF;&#0065;\">&#9;&#xd;&#x1f600;</trkpt>");
        QTest::newRow("char reference to nul") << wrap("<trkpt lat=\"1\" lon=\"2\">&#0;</trkpt>");
        QTest::newRow("char reference to control") << wrap("<trkpt lat=\"1\" lon=\"2\">&#x1;</trkpt>");
        QTest::newRow("char reference to surrogate") << wrap("<trkpt lat=\"1\" lon=\"2\">&#xD800;</trkpt>");
        QTest::newRow("char reference to U+FFFE") << wrap("<trkpt lat=\"1\" lon=\"2\">&#xFFFE;</trkpt>");
        // One above the highest code point, 0x10FFFF.
        QTest::newRow("char reference too large") << wrap("<trkpt lat=\"1\" lon=\"2\">&#x110000;</trkpt>");
        // This number is larger than 64 bits can hold (about 1.8 × 10^19). A reader that summed
        // the digits without a bound could wrap around to a value that looks valid.
        QTest::newRow("char reference huge") << wrap("<trkpt lat=\"1\" lon=\"2\">&#99999999999999999999;</trkpt>");
        QTest::newRow("char reference upper X") << wrap("<trkpt lat=\"1\" lon=\"2\">&#X41;</trkpt>");
        QTest::newRow("char reference empty") << wrap("<trkpt lat=\"1\" lon=\"2\">&#;&#x;</trkpt>");
        QTest::newRow("char reference unterminated") << wrap("<trkpt lat=\"1\" lon=\"2\">&#65</trkpt>");
        QTest::newRow("char reference in namespace") << wrap("<e xmlns:p=\"u&#58;v\"/><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("char reference in lat") << wrap("<trkpt lat=\"&#x31;\" lon=\"2\"/>");
        QTest::newRow("processing instruction bare") << wrap("<?pi?><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction no blank") << wrap("<?pi?x?><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction target xml") << wrap("<?xml x?><trkpt lat=\"1\" lon=\"2\"/>");
        // XML reserves the target "xml" in any mix of cases. Names that merely begin with it, as
        // in the next row, are a different matter.
        QTest::newRow("processing instruction target XmL") << wrap("<?XmL x?><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction target xml-like") << wrap("<?xml-x a?><?xmlfoo?><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction with colon") << wrap("<?a:b x?><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction unterminated") << wrap("<?pi x><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("processing instruction first") << QByteArray("<?xml-stylesheet href=\"a\"?><gpx><trkpt lat=\"1\" lon=\"2\"/></gpx>");
        QTest::newRow("declaration after instruction") << QByteArray("<?pi?><?xml version=\"1.0\"?><gpx/>");
        QTest::newRow("instruction after root") << QByteArray("<gpx><trkpt lat=\"1\" lon=\"2\"/></gpx><?end x?>");
        // Just past 90, to catch a range check that rounds first. The next row sits on the limits
        // themselves, -90 and 180.
        QTest::newRow("lat out of range") << wrap("<trkpt lat=\"90.0000001\" lon=\"2\"/>");
        QTest::newRow("lon at the limit") << wrap("<trkpt lat=\"-90\" lon=\"180\"/>");
        // The shared rows are used again here, where their point count is not needed; the tags
        // must not clash with the ones above.
        for (const MarkupRow &row : markup_rows())
            QTest::newRow(row.name) << row.doc;
        // The first closing mark ends the construct; what follows is text.
        QTest::newRow("second comment end") << wrap("<trkpt lat=\"1\" lon=\"2\"><!-- a --> b --></trkpt>");
        QTest::newRow("second instruction end") << wrap("<trkpt lat=\"1\" lon=\"2\"><?pi a ?> b ?></trkpt>");
        QTest::newRow("second cdata end") << wrap("<trkpt lat=\"1\" lon=\"2\"><![CDATA[ a ]]> b ]]></trkpt>");
        // No "-->" follows the opening, so the rest of the document, end tags included, lies
        // inside the comment. A reader that took "<!-->" for a whole comment would find a valid
        // track here.
        QTest::newRow("comment never closed") << wrap("<!--><trkpt lat=\"1\" lon=\"2\"/>");
        QTest::newRow("instruction never closed") << wrap("<?pi ><trkpt lat=\"1\" lon=\"2\"/>");
    }

    void readers_agree_on_tricky_input()
    {
        QFETCH(QByteArray, doc);
        QString why;
        QVERIFY2(same_result(doc, &why), qPrintable(why));
    }

    // Text that only looks like markup is never refused: both readers read the points.
    void markup_in_text_is_not_counted_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<int>("points");
        for (const MarkupRow &row : markup_rows())
            QTest::newRow(row.name) << row.doc << row.points;
    }
    void markup_in_text_is_not_counted()
    {
        // This is stronger than comparing the readers with each other: two readers that made the
        // same mistake would agree, but here the document must be accepted with the stated number
        // of points.
        QFETCH(QByteArray, doc);
        QFETCH(int, points);
        // The rows themselves are checked against an XML parser of another make.
        if (const auto wf = xmllint_well_formed(doc))
            QVERIFY2(*wf, "xmllint refuses the row");
        for (const gpx::Reader reader : {gpx::Reader::Auto, gpx::Reader::Full}) {
            const gpx::ReadResult r = gpx::parse(doc, reader);
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.points.size(), size_t(points));
        }
    }

    // Past a limit both readers refuse, naming the line, before the XML reader's checks (whose
    // time grows with the square of attributes and namespaces) can run.
    void beyond_limits_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("reason");  // empty: read
        const QByteArray head = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><trkseg>\n";
        const QByteArray tail = "</trkseg></trk></gpx>";
        // Makes n attributes with distinct names and a leading blank each, so the result can be
        // appended straight after a tag name or another attribute.
        const auto attributes = [](int n) {
            QByteArray a;
            for (int i = 0; i < n; ++i)
                a += " a" + QByteArray::number(i) + "=\"v\"";
            return a;
        };
        // Makes n elements, each inside the one before. The attribute text gets the level's number
        // appended: " n" gives n0, n1 and so on, plain attributes, while " xmlns:p" gives a new
        // namespace prefix at every level.
        const auto nested = [](int n, const QByteArray &attr) {
            QByteArray open, close;
            for (int i = 0; i < n; ++i) {
                open += "<e" + attr + QByteArray::number(i) + "=\"urn:" + QByteArray::number(i) + "\">";
                close += "</e>";
            }
            return open + close;
        };
        const QByteArray pt = "<trkpt lat=\"1\" lon=\"2\"/>";
        // The trkpt's own lat and lon count: these are the limit and one past it.
        QTest::newRow("attributes at the limit") << head + "<trkpt lat=\"1\" lon=\"2\"" + attributes(gpx::MAX_ATTRIBUTES - 2) + "/>" + tail << QString();
        // With lat and lon the element has MAX_ATTRIBUTES - 1 + 2, one more than the limit. The
        // row above has exactly the limit and must be read, so the pair pins the comparison to the
        // exact count.
        QTest::newRow("attributes past the limit") << head + "<trkpt lat=\"1\" lon=\"2\"" + attributes(gpx::MAX_ATTRIBUTES - 1) + "/>" + tail << "riga 3: più attributi";
        QTest::newRow("100,000 attributes") << head + "<trkpt lat=\"1\"\n lon=\"2\"" + attributes(100000) + "/>" + tail << "riga 4: più attributi";
        // gpx, trk, trkseg are open around the nested elements.
        QTest::newRow("depth at the limit") << head + nested(gpx::MAX_DEPTH - 3, " n") + pt + tail << QString();
        // 3 + (MAX_DEPTH - 2) is one level too deep; the row above reaches MAX_DEPTH exactly. The
        // nested elements are closed again before the point, so the point itself adds no depth
        // there.
        QTest::newRow("depth past the limit") << head + nested(gpx::MAX_DEPTH - 2, " n") + pt + tail << "riga 3: più elementi annidati";
        // This document grows in depth and in namespaces at once, so the expected text stops
        // before naming which limit was reached first.
        QTest::newRow("100,000 nested namespaces") << head + nested(100000, " xmlns:p") + pt + tail << "riga 3: più";
        QTest::newRow("namespaces past the limit")
            << head + "<a" + attributes(0) + ">" + [] {
                   QByteArray x;
                   // Five nested elements with 250 declarations each leave 1,250 prefixes in scope
                   // at the innermost one. They are spread out so that no single element has too
                   // many attributes, which would be refused with a different message. All
                   // prefixes share one address, so what counts is the declarations, not the
                   // distinct namespaces.
                   for (int e = 0; e < 5; ++e) {
                       x += "<e";
                       for (int i = 0; i < 250; ++i)
                           x += " xmlns:p" + QByteArray::number(e) + "_" + QByteArray::number(i) + "=\"u\"";
                       x += ">";
                   }
                   return x + "</e></e></e></e></e>";
               }() + "</a>" + pt + tail
            << "riga 3: più dichiarazioni di namespace";
        // What follows a doctype whose comment holds a quote is still looked at.
        QTest::newRow("past the limit after a doctype comment with a quote")
            << "<!DOCTYPE gpx [<!-- don't -->]>\n" + head + "<trkpt lat=\"1\" lon=\"2\"" + attributes(gpx::MAX_ATTRIBUTES - 1) + "/>" + tail
            << "riga 4: più attributi";
        QTest::newRow("past the limit after a comment opening with >")
            << head + "<!--> -->\n<trkpt lat=\"1\" lon=\"2\"" + attributes(gpx::MAX_ATTRIBUTES - 1) + "/>" + tail
            << "riga 4: più attributi";
    }
    void beyond_limits()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QString, reason);
        // The limits must hold however the document is read, so both readers have to give the same
        // refusal, not just the one chosen by default.
        for (const gpx::Reader reader : {gpx::Reader::Auto, gpx::Reader::Full}) {
            const gpx::ReadResult r = gpx::parse(doc, reader);
            if (reason.isEmpty()) {
                QVERIFY2(r.ok, qPrintable(r.error));
                QCOMPARE(r.points.size(), size_t(1));
            } else {
                QVERIFY(!r.ok);
                QVERIFY(r.points.empty());
                // The start of the message fixes the line and the kind of limit. What follows is
                // left open, so the limits can change without touching the rows.
                QVERIFY2(r.error.startsWith(QStringLiteral("il file supera i limiti di lettura alla ") + reason),
                         qPrintable(r.error));
            }
        }
    }

    void readers_agree_on_damaged_files()
    {
        // Thousands of small damages to a rich document: wherever the scanner answers, it must
        // answer as the full reader does.
        std::mt19937 rng(20240314);
        // Mostly characters that mean something in XML, so that a single edit often breaks or
        // opens a construct. The byte C3 begins a two-byte UTF-8 character, and standing alone it
        // makes the encoding invalid.
        const QByteArray alphabet = "<>&/\"'=:!?-x; \n#]\xC3";
        int scanner_answered = 0;
        for (int i = 0; i < 3000; ++i) {
            QByteArray doc = RICH_DOC;
            // One to three edits. More would make nearly every document broken in the same obvious
            // way.
            const int edits = 1 + int(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                // The position is drawn from the current size, as earlier edits may have made the
                // document shorter or longer. Plain remainders are used because mt19937 gives the
                // same numbers on every platform for a seed, so a failing document comes back on
                // the next run.
                const int pos = int(rng() % uint(doc.size()));
                switch (rng() % 3) {
                case 0: doc.remove(pos, 1); break;
                case 1: doc.insert(pos, alphabet[int(rng() % uint(alphabet.size()))]); break;
                default: doc[pos] = alphabet[int(rng() % uint(alphabet.size()))]; break;
                }
            }
            std::vector<gpx::LatLon> pts;
            // The scanner is asked separately because same_result does not tell whether it settled
            // the document or passed it on.
            scanner_answered += gpx::fast::scan(doc.constData(), doc.constData() + doc.size(), pts) ? 1 : 0;
            QString why;
            QVERIFY2(same_result(doc, &why), qPrintable(why));
        }
        QVERIFY(scanner_answered > 100);  // the comparison covered the scanner's own verdicts
    }

    void start_store_numbers_the_ends()
    {
        TrackStore db = gpx::make_store({{1, 2}, {3, 4}, {5, 6}});
        QCOMPARE(db.size(), size_t(3));
        // The first point gets note 1 and the last note 2; those between stay null, which means no
        // waypoint. The positions count from 0.
        QCOMPARE(db[0]->waypoint_nota, Json(1));
        QVERIFY(db[1]->waypoint_nota.is_null());
        QCOMPARE(db[2]->waypoint_nota, Json(2));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(db[i]->indice, i);
            QVERIFY(db[i]->waypoint.is_null());
            QCOMPARE(db[i]->road_type_in, Json(0));
            QCOMPARE(db[i]->road_type_out, Json(0));
        }
        QCOMPARE(db[2]->lat_trackpoint, 5.0);
        QCOMPARE(db[2]->lon_trackpoint, 6.0);

        TrackStore one = gpx::make_store({{1, 2}});
        QCOMPARE(one.size(), size_t(1));
        // A lone point is both first and last. It keeps the 1 of the first and is not overwritten
        // with 2.
        QCOMPARE(one[0]->waypoint_nota, Json(1));
    }

    void written_text()
    {
        // Chosen for rounding to six decimals: 45.1234567 becomes 45.123457, -33.0000004 drops to
        // -33.000000, and -70.9999996 carries over into -71.000000. The name holds the characters
        // that must be escaped in XML text.
        TrackStore db = gpx::make_store({{45.1234567, 7.0}, {-33.0000004, -70.9999996}});
        const QByteArray text = gpx::to_gpx(db, QStringLiteral("Erg & <Dune>"));
        QCOMPARE(text, QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"Brantel\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
            "<trk><name>Erg &amp; &lt;Dune&gt;</name><trkseg>"
            "<trkpt lat=\"45.123457\" lon=\"7.000000\"/>"
            "<trkpt lat=\"-33.000000\" lon=\"-71.000000\"/>"
            "</trkseg></trk></gpx>"));
        // An empty name is replaced by a default one, so the element is not left empty.
        QVERIFY(gpx::to_gpx(db, QString()).contains("<name>traccia</name>"));
    }

    // Under a locale with a decimal comma the file is the same and reads back. When the whole
    // suite runs with LC_ALL=it_IT.UTF-8, the application object has already applied it.
    void written_and_read_under_a_comma_locale()
    {
        const QByteArray wanted = qgetenv("LC_ALL");
        if (wanted.startsWith("it_IT"))
            QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        // Copied into a string, because the text setlocale points to may be overwritten by the
        // next call.
        const std::string before = std::setlocale(LC_ALL, nullptr);
        // A failed setlocale leaves the locale as it was, so the test can be skipped here with
        // nothing to put back.
        if (!std::setlocale(LC_ALL, "it_IT.UTF-8"))
            QSKIP("the it_IT.UTF-8 locale is not installed (scripts/setup generates it)");
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        TrackStore db = gpx::make_store({{45.1234567, 7.5}, {-33.25, -70.125}});
        const QByteArray text = gpx::to_gpx(db, QStringLiteral("t"));
        const gpx::ReadResult quick = gpx::parse(text, gpx::Reader::Auto);
        const gpx::ReadResult full = gpx::parse(text, gpx::Reader::Full);
        // The locale goes back before the results are looked at. A failed check leaves the
        // function at once, and the tests that follow would otherwise run with a decimal comma.
        std::setlocale(LC_ALL, before.c_str());
        QVERIFY(text.contains("<trkpt lat=\"45.123457\" lon=\"7.500000\"/><trkpt lat=\"-33.250000\" lon=\"-70.125000\"/>"));
        for (const gpx::ReadResult *r : {&quick, &full}) {
            QVERIFY2(r->ok, qPrintable(r->error));
            QCOMPARE(r->points.size(), size_t(2));
            // The value is the one rounded to six decimals when written, not the 45.1234567 that
            // went in. A reader that followed the locale would stop at the point and find 45.
            QCOMPARE(r->points[0].lat, 45.123457);
            QCOMPARE(r->points[1].lon, -70.125);
        }
    }

    void written_file_reads_back()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.gpx"));
        // A longer file is already there: the save must replace it whole.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 10,000 bytes are more than the three points need. If the save wrote over the file
            // without cutting it, a tail of x would remain and the comparison of bytes below would
            // fail. The inner scope closes the file before the save.
            f.write(QByteArray(10000, 'x'));
        }
        TrackStore db = gpx::make_store({{24.5, 12.25}, {24.6, 12.35}, {24.7, 12.45}});
        QString error;
        QVERIFY2(gpx::save_file(path, db, QStringLiteral("Dune àé"), &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes, gpx::to_gpx(db, QStringLiteral("Dune àé")));
        const gpx::ReadResult r = gpx::parse(bytes);
        QVERIFY(r.ok);
        QCOMPARE(r.points.size(), size_t(3));
        QCOMPARE(r.points[2].lat, 24.7);
        QCOMPARE(r.points[2].lon, 12.45);
    }

    void write_failure_is_reported()
    {
        QTemporaryDir dir;
        TrackStore db = gpx::make_store({{1, 2}, {3, 4}});
        QString error;
        // The folder does not exist and the save is not to create it; it must fail and say so.
        QVERIFY(!gpx::save_file(dir.filePath(QStringLiteral("missing/folder/out.gpx")), db, {}, &error));
        QVERIFY(!error.isEmpty());
    }

    // Part-way through (the file-size limit standing in for a full disk): the old file stays, no
    // temporary is left and the message is the system's reason. A short track stays in the
    // file's write buffer until the end, where only the last flush can fail.
    void write_failure_says_why_data()
    {
        QTest::addColumn<int>("points");
        // Each point takes 38 bytes, so 5,000 points come to about 190,000 bytes and 200 points to
        // about 7,600. Both are over the limit of 4,096 set in the test.
        QTest::newRow("larger than the write buffer") << 5000;
        QTest::newRow("within the write buffer") << 200;
    }
    void write_failure_says_why()
    {
        QFETCH(int, points);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.gpx"));
        put(path, "old");
        // All points are the same, as just the size of the text matters.
        const TrackStore db = gpx::make_store(std::vector<gpx::LatLon>(size_t(points), gpx::LatLon{1.5, 2.5}));
        const qint64 limit = 4096;
        const qint64 size = gpx::to_gpx(db, {}).size();
        // Guards the test itself: if the output ever became shorter than the limit, the save would
        // succeed and the test would prove nothing.
        QVERIFY(size > limit);
        QString error;
        {
            // The inner scope ends the guard's life right after the save, before the checks read
            // files.
            FileSizeLimit guard(rlim_t{limit});
            QVERIFY(!gpx::save_file(path, db, {}, &error));
        }
        // EFBIG is the error a write gets when it passes the file-size limit. The exact text is
        // compared, so the error number has to survive whatever cleaning up the save does before
        // it reports.
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(read_all(path), QByteArray("old"));
        // Hidden files are listed as well, since a temporary left behind may have a name that
        // begins with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.gpx")});
    }

    void haversine_figures()
    {
        // One degree of a great circle on a sphere of radius 6,371 km is 6371 × π / 180 = 111.1949
        // km. At the equator a degree of longitude is as long as a degree of latitude, so both
        // calls expect the same figure; swapped arguments would not show here. The tolerance of
        // 1e-9 km is a thousandth of a millimetre.
        QVERIFY(std::abs(geo::haversine_km(0, 0, 0, 1) - 111.19492664455873) < 1e-9);
        QVERIFY(std::abs(geo::haversine_km(0, 0, 1, 0) - 111.19492664455873) < 1e-9);
        // A fuzzy comparison with zero accepts nothing but zero, so the formula must give exactly
        // 0 for equal points, without a rounding rest.
        QCOMPARE(geo::haversine_km(45, 7, 45, 7), 0.0);
        TrackStore db = gpx::make_store({{0, 0}, {0, 1}, {0, 2}});
        // Three points make two legs of one degree each. A single point has no leg, so its length
        // is 0.
        QVERIFY(std::abs(geo::track_length_km(db) - 2 * 111.19492664455873) < 1e-9);
        QCOMPARE(geo::track_length_km(gpx::make_store({{0, 0}})), 0.0);
    }

    void map_change_data()
    {
        // The script's arguments are the index where the change starts, how many of the page's
        // points go, and the points that come in their place. An insertion removes 0, a deletion
        // sends an empty list, and appending starts at the old size, 5.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("script");
        QTest::newRow("flag set") << "flag 2" << 2 << 1 << 1
                                  << "window.updateTrack(2,1,[{\"lat\":45.3,\"lon\":7.2,\"flag\":true}])";
        QTest::newRow("moved") << "move 1" << 1 << 1 << 1
                               << "window.updateTrack(1,1,[{\"lat\":46.0,\"lon\":8.0,\"flag\":false}])";
        QTest::newRow("inserted") << "insert 2" << 2 << 0 << 1
                                  << "window.updateTrack(2,0,[{\"lat\":46.0,\"lon\":8.0,\"flag\":false}])";
        QTest::newRow("deleted") << "delete 3" << 3 << 1 << 0 << "window.updateTrack(3,1,[])";
        QTest::newRow("deleted first") << "delete 0" << 0 << 1 << 0 << "window.updateTrack(0,1,[])";
        QTest::newRow("appended") << "append" << 5 << 0 << 1
                                  << "window.updateTrack(5,0,[{\"lat\":46.0,\"lon\":8.0,\"flag\":false}])";
        // A point moved back where its neighbour is: the run still starts at the first difference.
        QTest::newRow("same as neighbour") << "copy 3 to 2" << 2 << 1 << 1
                                           << "window.updateTrack(2,1,[{\"lat\":45.4,\"lon\":7.3,\"flag\":false}])";
        QTest::newRow("minus zero") << "minus zero" << 0 << 1 << 1
                                    << "window.updateTrack(0,1,[{\"lat\":-0.0,\"lon\":7.0,\"flag\":false}])";
    }

    // What the page is sent after an edit: the one run of points that differs, written as a
    // load writes them.
    void map_change()
    {
        QFETCH(QString, edit);
        QFETCH(int, start);
        QFETCH(int, removed);
        QFETCH(int, added);
        QFETCH(QString, script);
        TrackStore db = gpx::make_store({{45.1, 7.0}, {45.2, 7.1}, {45.3, 7.2}, {45.4, 7.3}, {45.5, 7.4}});
        // make_store marks both ends as waypoints. Clearing the notes makes all flags start as
        // false, so the flag row is the one place where true is expected.
        db[0]->waypoint_nota = Json();
        db[4]->waypoint_nota = Json();
        // The zero has to be in place before the snapshot is taken, so that the later edit changes
        // nothing but the sign.
        if (edit == "minus zero")
            db[0]->lat_trackpoint = 0.0;
        // The snapshot must hold values of its own. The store keeps shared pointers and some edits
        // below change a point in place, which would otherwise alter both sides of the comparison.
        const auto before = mapbridge::sent_points(db);
        auto fresh = std::make_shared<TrackPoint>();
        fresh->lat_trackpoint = 46.0;
        fresh->lon_trackpoint = 8.0;
        if (edit == "flag 2")
            db[2]->waypoint_nota = 3;
        else if (edit == "move 1")
            db[1]->lat_trackpoint = 46.0, db[1]->lon_trackpoint = 8.0;
        else if (edit == "insert 2")
            db.insert(db.begin() + 2, fresh);
        else if (edit == "delete 3")
            db.erase(db.begin() + 3);
        else if (edit == "delete 0")
            db.erase(db.begin());
        else if (edit == "append")
            db.push_back(fresh);
        else if (edit == "copy 3 to 2")
            db[2]->lat_trackpoint = 45.4, db[2]->lon_trackpoint = 7.3;
        else if (edit == "minus zero")
            db[0]->lat_trackpoint = -0.0;
        // For "insert 2" the old track has 5 points and the new one 6: the first two agree and so
        // do the last three, which leaves start 2, removed 0, added 1. In the minus zero row 0.0
        // == -0.0 holds in C++, so a plain comparison of the numbers would find no change.
        const auto change = mapbridge::track_change(before, mapbridge::sent_points(db));
        QVERIFY(change);
        QCOMPARE(change->start, start);
        QCOMPARE(change->removed, removed);
        QCOMPARE(change->added, added);
        QCOMPARE(mapbridge::update_track_script(*change, db), script);
        // Two equal snapshots give no change at all, so there is nothing to send to the page.
        QVERIFY(!mapbridge::track_change(mapbridge::sent_points(db), mapbridge::sent_points(db)));
    }

    // The page's copy in blocks against a plain list, over replacements of every size: inside
    // one block, across several, at both ends, most of the track, all of it, from empty.
    void sent_track_follows_replacements_data()
    {
        // The type is unsigned, so the rows write 1u and not 1; the streamed type must match the
        // column.
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("points");
        QTest::newRow("a few blocks") << 1u << 20000;
        QTest::newRow("one block") << 2u << 300;
        QTest::newRow("from empty") << 3u << 0;
        QTest::newRow("many blocks") << 4u << 60000;
    }
    void sent_track_follows_replacements()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, points);
        std::mt19937 random(seed);
        // Both bounds are included. The standard does not fix how a distribution uses the
        // generator, so the sequence for a seed may differ between standard libraries, but it
        // repeats on the same one.
        const auto pick = [&random](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(random); };
        int made = 0;
        // The counter gives every point its own coordinates: the first is 40.000001, 6.9999999. A
        // point that is lost, doubled or shifted by one therefore cannot look like its neighbour.
        // Every third point carries a note, which mixes set and unset flags within each stretch.
        const auto fresh = [&made] {
            auto p = std::make_shared<TrackPoint>();
            p->lat_trackpoint = 40.0 + ++made * 1e-6;
            p->lon_trackpoint = 7.0 - made * 1e-7;
            if (made % 3 == 0)
                p->waypoint_nota = made;
            return p;
        };
        TrackStore db;
        for (int i = 0; i < points; ++i)
            db.push_back(fresh());
        mapbridge::SentTrack sent;
        sent.assign(db);
        // The model: what each record drew when it was put in.
        std::vector<std::tuple<double, double, bool>> model;
        // The model keeps copies of the values in a flat list, simple enough to be right by
        // inspection, and goes through the same edits as the blocks.
        for (const TrackPointPtr &p : db)
            model.emplace_back(p->lat_trackpoint, p->lon_trackpoint, !p->waypoint_nota.is_null());
        for (int step = 0; step < 300; ++step) {
            const size_t n = db.size();
            // The position may be equal to the size, which stands for appending. With an empty
            // track it is the one choice.
            const size_t at = pick(0, n);
            const int kind = int(pick(0, 9));
            // At the end nothing can be removed; elsewhere the bound is the smaller of what is
            // left and the kind's limit. Kinds 0 to 6 remove up to 3 points, like edits by hand,
            // and the others up to 9,000, enough to span blocks.
            size_t removed = at == n ? 0 : pick(0, std::min<size_t>(n - at, kind < 7 ? 3 : 9000));
            if (kind == 9)
                removed = n - at;  // everything to the end
            // Kind 8 brings in up to 12,000 points at once, which makes the track grow again after
            // large removals; the other kinds add up to 3.
            const size_t added = kind == 8 ? pick(0, 12000) : pick(0, 3);
            TrackStore came;
            for (size_t k = 0; k < added; ++k)
                came.push_back(fresh());
            // Erase first, then insert at the same index: the new points take the place of the
            // removed ones. The model is changed in the same order.
            db.erase(db.begin() + std::ptrdiff_t(at), db.begin() + std::ptrdiff_t(at + removed));
            db.insert(db.begin() + std::ptrdiff_t(at), came.begin(), came.end());
            model.erase(model.begin() + std::ptrdiff_t(at), model.begin() + std::ptrdiff_t(at + removed));
            for (size_t k = 0; k < added; ++k)
                model.emplace(model.begin() + std::ptrdiff_t(at + k), came[k]->lat_trackpoint, came[k]->lon_trackpoint,
                              !came[k]->waypoint_nota.is_null());
            // Called after the store has changed. The removed count refers to the track as the
            // page had it, while the added points are read from the new store, beginning at the
            // same index.
            sent.replace(at, removed, db, added);
            QCOMPARE(sent.size(), model.size());
            QCOMPARE(sent.empty(), model.empty());
            const std::vector<mapbridge::SentPoint> all = sent.points();
            QCOMPARE(all.size(), model.size());
            // The whole track is compared after every step and without tolerance, as the
            // coordinates of neighbours differ by just a millionth of a degree. An error is then
            // reported at the step that caused it.
            for (size_t i = 0; i < model.size(); ++i) {
                const auto &[lat, lon, flag] = model[i];
                if (all[i].lat != lat || all[i].lon != lon || all[i].flag != flag)
                    QFAIL(qPrintable(QStringLiteral("step %1, point %2").arg(step).arg(i)));
            }
            // Reached one by one, near the replacement and anywhere.
            for (const size_t i : {at, at + 1, at ? at - 1 : 0, pick(0, n), size_t(0), model.size() - 1})
                if (i < model.size())
                    QCOMPARE(sent[i].lat, std::get<0>(model[i]));
        }
    }

    void map_payload()
    {
        TrackStore db = gpx::make_store({{45.1234567, 7.0}, {45.2, 7.1}, {45.3, 7.2}, {45.4, 7.3}});
        db[1]->waypoint_nota = 0;      // being marked: not a waypoint yet for the page
        db[2]->waypoint_nota = "7";    // as a roadbook may hold it
        // The payload is one flat list of three numbers per point: lat, lon and 1 or 0 for a
        // waypoint. The ends are 1 through the notes that make_store gave them, the note 0 gives
        // 0, and the text "7" counts as a note. Whole numbers keep their ".0".
        QCOMPARE(QString::fromStdString(mapbridge::load_track_payload(db)),
                 QStringLiteral("[45.1234567,7.0,1,45.2,7.1,0,45.3,7.2,1,45.4,7.3,1]"));
        // The payload rides in the script as a single-quoted literal (the page test runs it).
        const QString script = mapbridge::load_track_script(db);
        QVERIFY(script.startsWith(QLatin1String("window.loadTrack(")));
        // The payload stands in the script unchanged. It consists of digits, signs, commas and
        // brackets, with no quote or backslash that would need escaping inside the literal.
        QVERIFY(script.endsWith(QStringLiteral("JSON.parse('%1')))").arg(QString::fromStdString(mapbridge::load_track_payload(db)))));
        // Full double precision, read back exactly.
        db[0]->lat_trackpoint = 0.1 + 0.2;
        // The sum is 0.30000000000000004 and differs from the double nearest to 0.3, so it takes
        // 17 digits to write it.
        const Json back = Json::parse(mapbridge::load_track_payload(db));
        QCOMPARE(back[0].get<double>(), 0.1 + 0.2);
    }

    void payload_numbers_data()
    {
        QTest::addColumn<double>("value");
        // These are not real coordinates; they exercise how a number is spelled: a whole number, a
        // negative zero, sizes at which the notation may switch to an exponent, and 5e-324, the
        // smallest positive double.
        for (double v : {7.0, 45.1234567, -0.0, 1e-7, 0.0001, 123456789.0, 0.1 + 0.2, 1e21, -179.999999, 5e-324})
            QTest::addRow("%.17g", v) << v;
    }

    void payload_numbers()
    {
        // Same text as the JSON writer gives, and the same double read back.
        QFETCH(double, value);
        TrackStore db = gpx::make_store({{value, value}});
        const std::string text = mapbridge::load_track_payload(db);
        const std::string num = Json(value).dump();
        // One point serves as both lat and lon, and the final 1 is the note of a store with a
        // single point.
        QCOMPARE(QString::fromStdString(text), QString::fromStdString("[" + num + "," + num + ",1]"));
        const Json back = Json::parse(text);
        QCOMPARE(back[0].get<double>(), value);
        // The comparison above treats 0.0 and -0.0 as equal, so the sign needs a check of its own.
        QCOMPARE(std::signbit(back[0].get<double>()), std::signbit(value));
    }

    // The page's answer counts as a selection when it is a real number. The text "3" and the value
    // true are refused even though QVariant would convert both to a number, and NaN is refused
    // although it is a double.
    void selection_reply_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("has");
        QTest::addColumn<double>("value");
        QTest::newRow("double") << QVariant(3.0) << true << 3.0;
        QTest::newRow("int") << QVariant(12) << true << 12.0;
        QTest::newRow("fraction") << QVariant(2.5) << true << 2.5;
        QTest::newRow("none") << QVariant() << false << 0.0;
        QTest::newRow("text") << QVariant(QStringLiteral("3")) << false << 0.0;
        QTest::newRow("nan") << QVariant(std::nan("")) << false << 0.0;
        QTest::newRow("bool") << QVariant(true) << false << 0.0;
    }

    void selection_reply()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, has);
        QFETCH(double, value);
        const auto v = mapbridge::selection_from_reply(reply);
        QCOMPARE(bool(v), has);
        // Without a value there is nothing to dereference, so the column's 0.0 is ignored in those
        // rows.
        if (has)
            QCOMPARE(*v, value);
    }

    // The position arrives as JSON text holding exactly two numbers, longitude first. A missing
    // value, the word null, a wrong count, an object or text that breaks off gives no position
    // instead of a partial one.
    void lnglat_reply_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("has");
        QTest::newRow("array") << QVariant(QStringLiteral("[7.5,45.25]")) << true;
        QTest::newRow("integers") << QVariant(QStringLiteral("[7, 45]")) << true;
        QTest::newRow("null") << QVariant(QStringLiteral("null")) << false;
        QTest::newRow("no value") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("three numbers") << QVariant(QStringLiteral("[1,2,3]")) << false;
        QTest::newRow("one number") << QVariant(QStringLiteral("[1]")) << false;
        QTest::newRow("text inside") << QVariant(QStringLiteral("[\"7\",45]")) << false;
        QTest::newRow("object") << QVariant(QStringLiteral("{\"lng\":7,\"lat\":45}")) << false;
        QTest::newRow("garbage") << QVariant(QStringLiteral("[7.5,")) << false;
        // The numbers are right but the reply is a list and not text, so it is refused too.
        QTest::newRow("not text") << QVariant(QVariantList{7.5, 45.25}) << false;
    }

    void lnglat_reply()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, has);
        // Just the presence of a position is checked here, not the two numbers in it.
        QCOMPARE(bool(mapbridge::lnglat_from_reply(reply)), has);
    }
};

// Supplies main with an application object, which the tests that start a process or depend on the
// locale run under. The moc text comes last because it needs the full class declaration above it.
QTEST_MAIN(TestGpx)
#include "tst_gpx.moc"
