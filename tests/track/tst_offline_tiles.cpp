// The offline base map's reader: strict tile addresses and MBTiles rows as the file stores them.
#include "support/mbtiles.h"
#include "track/mbtiles.h"

#include <QFile>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using offline_tiles::TileKey;

// Bytes this process has read from files and pipes so far (Linux); nothing elsewhere.
static std::optional<qint64> bytes_read_so_far()
{
    // The kernel's rchar counter adds up what read calls returned, including data served from the
    // page cache, so a file written a moment earlier still counts when it is read back.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    // For a line such as "rchar: 4096", mid(6) drops the six characters of the label and trimmed()
    // the space after it, leaving 4096.
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return std::nullopt;
}

// Each test with a _data twin runs once per row of that table. The files go into one temporary
// directory shared by all the tests and removed with this object, so each test builds file names
// that differ from row to row.
class TestOfflineTiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void parse_tile_url_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        // z, x and y are compared only on rows where ok is true; the zeros on refused rows are
        // fillers.
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("plain") << "quorveltiles://offline/10/531/368" << true << 10 << 531 << 368;
        QTest::newRow("zoom 0") << "quorveltiles://offline/0/0/0" << true << 0 << 0 << 0;
        // Columns and rows at zoom z run from 0 to 2^z - 1; 2^24 is 16777216, so 16777215 is the
        // last of both.
        QTest::newRow("last tile of zoom 24") << "quorveltiles://offline/24/16777215/16777215" << true << 24 << 16777215 << 16777215;
        // Zoom 3 has eight columns, 0 to 7, so 8 is the first one outside.
        QTest::newRow("x past the row") << "quorveltiles://offline/3/8/0" << false << 0 << 0 << 0;
        QTest::newRow("y past the column") << "quorveltiles://offline/3/0/8" << false << 0 << 0 << 0;
        // Column 0 and row 0 are in range at any zoom, so only the zoom itself can get this
        // address refused.
        QTest::newRow("zoom 25") << "quorveltiles://offline/25/0/0" << false << 0 << 0 << 0;
        QTest::newRow("negative") << "quorveltiles://offline/3/-1/0" << false << 0 << 0 << 0;
        // QString::toInt would take "+1" and "01" as 1, so a plain conversion is not enough to
        // refuse this row and the next.
        QTest::newRow("plus sign") << "quorveltiles://offline/3/+1/0" << false << 0 << 0 << 0;
        QTest::newRow("leading zero") << "quorveltiles://offline/3/01/0" << false << 0 << 0 << 0;
        QTest::newRow("decimal") << "quorveltiles://offline/3/1.0/0" << false << 0 << 0 << 0;
        QTest::newRow("hex") << "quorveltiles://offline/3/0x1/0" << false << 0 << 0 << 0;
        // The number does not fit a 32-bit int and must be refused, not wrapped round to some
        // other column.
        QTest::newRow("huge") << "quorveltiles://offline/3/99999999999/0" << false << 0 << 0 << 0;
        QTest::newRow("extension") << "quorveltiles://offline/3/1/0.png" << false << 0 << 0 << 0;
        QTest::newRow("a fourth part") << "quorveltiles://offline/3/1/0/1" << false << 0 << 0 << 0;
        // Whether or not the encoded slashes are decoded, the first part is no zoom number.
        QTest::newRow("a file path") << "quorveltiles://offline/..%2F..%2Fetc%2Fpasswd/1/0" << false << 0 << 0 << 0;
        QTest::newRow("empty part") << "quorveltiles://offline/3//0" << false << 0 << 0 << 0;
        // From here to the end of the table the path, 3/1/0, is a valid tile; each row spoils one
        // other part of the address, and that alone must refuse it.
        QTest::newRow("query") << "quorveltiles://offline/3/1/0?file=/tmp/x.mbtiles" << false << 0 << 0 << 0;
        QTest::newRow("fragment") << "quorveltiles://offline/3/1/0#x" << false << 0 << 0 << 0;
        QTest::newRow("other host") << "quorveltiles://other/3/1/0" << false << 0 << 0 << 0;
        QTest::newRow("port") << "quorveltiles://offline:80/3/1/0" << false << 0 << 0 << 0;
        QTest::newRow("user") << "quorveltiles://me@offline/3/1/0" << false << 0 << 0 << 0;
        QTest::newRow("other scheme") << "https://offline/3/1/0" << false << 0 << 0 << 0;
    }

    void parse_tile_url()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        const auto key = offline_tiles::parse_tile_url(QUrl(url));
        QCOMPARE(key.has_value(), ok);
        if (ok) {
            QFETCH(int, z);
            QFETCH(int, x);
            QFETCH(int, y);
            QCOMPARE(*key, (TileKey{z, x, y}));
        }
    }

    void rows_as_the_file_stores_them_data()
    {
        QTest::addColumn<bool>("xyz");
        // TMS counts rows from the south: row 368 from the north at zoom 10 is stored as 1023 -
        // 368 = 655.
        QTest::newRow("tms rows (the format's rule)") << false;
        QTest::newRow("xyz rows said by the metadata") << true;
    }

    void rows_as_the_file_stores_them()
    {
        QFETCH(bool, xyz);
        const QString path = dir.filePath(xyz ? "xyz.mbtiles" : "tms.mbtiles");
        // Two tiles one above the other: a row read the wrong way finds neither.
        QVERIFY(mbtiles_fixture::write(path, {{10, 531, 368, Qt::red, "PNG"}, {10, 531, 369, Qt::blue, "JPEG"}}, xyz));
        offline_tiles::MbtilesFile f;
        QString error;
        QVERIFY2(f.open(path, &error), qPrintable(error));
        QCOMPARE(f.xyz_rows(), xyz);
        QCOMPARE(f.minzoom(), 10);
        QCOMPARE(f.maxzoom(), 10);

        // Tiles are asked for by rows counted from the north in both kinds of file; any flip is
        // the reader's work.
        const QByteArray north = f.tile({10, 531, 368});
        const QByteArray south = f.tile({10, 531, 369});
        QCOMPARE(offline_tiles::image_type(north), QByteArray("image/png"));
        QCOMPARE(offline_tiles::image_type(south), QByteArray("image/jpeg"));
        QCOMPARE(QImage::fromData(north).pixelColor(128, 128), QColor(Qt::red));
        // JPEG is lossy, so the blue is checked within a margin where the PNG's red is compared
        // exactly.
        const QColor s = QImage::fromData(south).pixelColor(128, 128);
        QVERIFY2(s.blue() > 230 && s.red() < 25 && s.green() < 25, qPrintable(s.name()));
        // Missing tiles, at the same zoom and at others, are simply empty.
        QVERIFY(f.tile({10, 531, 370}).isEmpty());
        // Row 655 is the mirror of 368: a reader that tried both row orders would wrongly find the
        // red tile here.
        QVERIFY(f.tile({10, 531, 1023 - 368}).isEmpty());
        // This is the tile one zoom up that covers both stored ones (531 / 2 = 265, 368 / 2 =
        // 184): nothing is made up from its children.
        QVERIFY(f.tile({9, 265, 184}).isEmpty());
    }

    // A tile past the limit is refused on its stored length: its bytes are never read, so a
    // file of huge tiles costs no memory. Tile data stored as text is no image either, and
    // its length could only be had by reading it.
    void oversized_tiles_are_refused_unread_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("served");
        QTest::newRow("the largest served") << "BLOB" << qint64(offline_tiles::MAX_TILE_BYTES) << true;
        QTest::newRow("one byte more") << "BLOB" << qint64(offline_tiles::MAX_TILE_BYTES + 1) << false;
        QTest::newRow("20 MB") << "BLOB" << qint64(20000000) << false;
        QTest::newRow("20 MB of text") << "TEXT" << qint64(20000000) << false;
    }
    void oversized_tiles_are_refused_unread()
    {
        QFETCH(QString, type);
        QFETCH(qint64, length);
        QFETCH(bool, served);
        // Two rows of the table share the length 20000000, so the type is in the name too.
        const QString path = dir.filePath(QStringLiteral("big-%1-%2.mbtiles").arg(type).arg(length));
        QVERIFY(mbtiles_fixture::write(path, {{1, 0, 0, Qt::red, "PNG"}}, false));
        {
            // The inner block ends the life of the query and the connection handle before
            // removeDatabase, which otherwise warns that the connection is still in use. The next
            // row then adds the same name again.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("big-writer"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // A PNG signature and zeros, made by SQLite itself: column 1, row 0 from the north
            // (row 1 as TMS counts at zoom 1).
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO tiles VALUES (1, 1, 1, CAST(x'89504E470D0A1A0A' "
                                             "|| zeroblob(?) AS %1))").arg(type)));
            // The signature takes 8 bytes of the wanted length: for 20000000 the blob is 19999992
            // zeros.
            q.addBindValue(length - 8);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            // SQLite's length() of a text stops at the first NUL, which here would give 8, so the
            // value is cast to a blob to count its bytes.
            QVERIFY(q.exec(QStringLiteral("SELECT typeof(tile_data), length(CAST(tile_data AS BLOB)) FROM tiles "
                                          "WHERE tile_column = 1")) && q.next());
            QCOMPARE(q.value(0).toString(), type.toLower());
            QCOMPARE(q.value(1).toLongLong(), length);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("big-writer"));

        offline_tiles::MbtilesFile f;
        QString error;
        QVERIFY2(f.open(path, &error), qPrintable(error));
        // Counted from after the open, so that what opening the file reads is left out.
        const auto before = bytes_read_so_far();
        const QByteArray tile = f.tile({1, 1, 0});
        const auto after = bytes_read_so_far();
        if (served) {
            QCOMPARE(tile.size(), length);
            // The type can come only from the signature, as the zeros after it are no picture.
            QCOMPARE(offline_tiles::image_type(tile), QByteArray("image/png"));
        } else {
            // Checked before the skip, so the refusal itself is tested even where reads cannot be
            // counted.
            QVERIFY(tile.isEmpty());
            if (!before || !after)
                QSKIP("no read counter on this system: the bytes read cannot be counted");
            // The row's first page and little more, not the tile.
            QVERIFY2(*after - *before < 1024 * 1024, qPrintable(QString::number(*after - *before)));
        }
        // The file still serves its other tiles.
        QCOMPARE(QImage::fromData(f.tile({1, 0, 0})).pixelColor(128, 128), QColor(Qt::red));
    }

    void files_that_are_no_raster_mbtiles_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not sqlite") << "text";
        QTest::newRow("no tiles table") << "empty db";
        QTest::newRow("vector tiles") << "pbf";
    }

    void files_that_are_no_raster_mbtiles_are_refused()
    {
        QFETCH(QString, kind);
        // "missing" has no branch below, so nothing exists at its path.
        const QString path = dir.filePath(kind + ".mbtiles");
        if (kind == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // SQLite looks at a file's header only when it first reads it, so connecting to this
            // file can succeed and the refusal has to come from a query.
            f.write("this is not a database, just a few words long enough to look like a file\n");
        } else if (kind == "empty db") {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "empty-writer");
                db.setDatabaseName(path);
                QVERIFY(db.open());
                // The query is a temporary, gone at the end of the statement and so before the
                // connection closes.
                QVERIFY(QSqlQuery(db).exec("CREATE TABLE metadata (name text, value text)"));
                db.close();
            }
            QSqlDatabase::removeDatabase("empty-writer");
        } else if (kind == "pbf") {
            // The tile's bytes are a PNG all the same: only the "pbf" given for the file sets it
            // apart from one that opens.
            QVERIFY(mbtiles_fixture::write(path, {{0, 0, 0, Qt::red, "PNG"}}, false, "pbf"));
        }
        offline_tiles::MbtilesFile f;
        QString error;
        QVERIFY(!f.open(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!f.is_open());
        // The "pbf" file does hold this tile, so an empty answer shows that a refused file is not
        // read from afterwards.
        QVERIFY(f.tile({0, 0, 0}).isEmpty());
    }

    void the_empty_tile_is_transparent()
    {
        const QImage img = QImage::fromData(offline_tiles::empty_tile_png());
        QCOMPARE(img.size(), QSize(256, 256));
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(img.pixelColor(255, 255).alpha(), 0);
    }
};

// QImage works without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestOfflineTiles)
#include "tst_offline_tiles.moc"
