// Offline base map: the MBTiles reader and the image checks of its tiles.
#include "track/mbtiles.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

namespace offline_tiles {

// Reads raster tiles out of an SQLite file and lets through only data that starts like a PNG or
// JPEG. Opening prepares two queries, one for a tile's length and one for its content, then
// settles row order, zoom range and bounds from the metadata. A tile request runs the length query
// first and the content query after it. Both queries live on a named Qt SQL connection owned by
// the object, so they must be gone before that connection is removed.
QByteArray image_type(const QByteArray &data)
{
    // Only the leading signature is compared; the image itself is not decoded.
    if (data.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QByteArrayLiteral("image/png");
    if (data.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QByteArrayLiteral("image/jpeg");
    return {};
}

const QByteArray &empty_tile_png()
{
    // Drawn and encoded on the first call, then kept for the whole run, so the returned reference
    // stays valid.
    static const QByteArray png = [] {
        QImage img(256, 256, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, so the fill is what makes it transparent.
        img.fill(Qt::transparent);
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return out;
    }();
    return png;
}

// ------------------------------------------------------------------------- MbtilesFile

MbtilesFile::MbtilesFile()
{
    // Qt keeps connections in one list by name; the atomic counter gives each object its own name,
    // even when objects are made on several threads.
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("quorvel-mbtiles-%1").arg(counter++);
}

MbtilesFile::~MbtilesFile() { close(); }

void MbtilesFile::close()
{
    // The queries go first: Qt warns when a connection is removed while a query still uses it.
    m_query.reset();
    m_length_query.reset();
    // The test lets this run on a file that was never opened, or twice in a row.
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool MbtilesFile::open(const QString &path, QString *error)
{
    // A second open reuses the same connection name, so the earlier connection must go first.
    close();
    // Closed on failure only once the database handles below are gone.
    struct CloseUnlessOpened {
        MbtilesFile *file;
        bool opened = false;
        ~CloseUnlessOpened()
        {
            if (!opened)
                file->close();
        }
    } guard{this};
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no such file"));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("the SQLite driver of Qt SQL is not installed"));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            return fail(db.lastError().text());

        // The tiles table (or view) is the one thing a file must have; a file that is not
        // SQLite fails here too, as SQLite reads nothing before the first statement.
        auto query = std::make_unique<QSqlQuery>(db);
        if (!query->prepare(QStringLiteral(
                "SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?")))
            return fail(query->lastError().text());
        // The length of a blob is in its record's header: SQLite answers length() and typeof()
        // of a column without reading the content. A text's length would need the whole
        // text, so only blobs are measured.
        auto length_query = std::make_unique<QSqlQuery>(db);
        // The -1 given for anything but a blob is refused by the length test in tile().
        if (!length_query->prepare(QStringLiteral(
                "SELECT CASE WHEN typeof(tile_data) = 'blob' THEN length(tile_data) ELSE -1 END "
                "FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?")))
            return fail(length_query->lastError().text());

        std::map<QString, QString> meta;
        {
            // Metadata is optional: if this query fails the map stays empty and the defaults below
            // apply. Of two rows whose names match after trimming and lowercasing, the later one
            // read wins.
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT name, value FROM metadata")))
                while (q.next())
                    meta[q.value(0).toString().trimmed().toLower()] = q.value(1).toString().trimmed();
        }
        auto value = [&meta](const char *key) {
            const auto it = meta.find(QString::fromLatin1(key));
            return it == meta.end() ? QString() : it->second;
        };

        const QString format = value("format").toLower();
        // A missing format is accepted, since tile() checks the signature of each image anyway.
        if (!format.isEmpty() && format != QLatin1String("png") && format != QLatin1String("jpg")
            && format != QLatin1String("jpeg"))
            return fail(QStringLiteral("its tiles are '") + format.left(20) + QStringLiteral("', not PNG or JPEG"));

        m_xyz = value("scheme").compare(QLatin1String("xyz"), Qt::CaseInsensitive) == 0;

        std::optional<int> minz = strict_int(value("minzoom")), maxz = strict_int(value("maxzoom"));
        // When the declared range is missing, reversed or too high, the zoom levels really stored
        // are used instead.
        if (!minz || !maxz || *minz > *maxz || *maxz > MAX_ZOOM) {
            QSqlQuery q(db);
            // MIN over an empty table still returns one row, holding NULL, hence the null test.
            if (q.exec(QStringLiteral("SELECT MIN(zoom_level), MAX(zoom_level) FROM tiles")) && q.next()
                && !q.value(0).isNull()) {
                minz = q.value(0).toInt();
                maxz = q.value(1).toInt();
            } else {
                minz = 0;
                maxz = MAX_ZOOM;
            }
        }
        m_minzoom = std::clamp(*minz, 0, MAX_ZOOM);
        // Clamped from m_minzoom upwards, so the range can't end up reversed.
        m_maxzoom = std::clamp(*maxz, m_minzoom, MAX_ZOOM);

        m_bounds.reset();
        const QStringList b = value("bounds").split(QLatin1Char(','));
        if (b.size() == 4) {
            std::array<double, 4> v{};
            bool ok = true;
            for (int i = 0; i < 4 && ok; ++i) {
                v[static_cast<size_t>(i)] = b[i].trimmed().toDouble(&ok);
                ok = ok && std::isfinite(v[static_cast<size_t>(i)]);
            }
            // Order is west, south, east, north. "7,44,9,46" is kept; "170,-20,-170,-10", which
            // crosses the 180th meridian, is dropped because 170 is not below -170.
            if (ok && -180.0 <= v[0] && v[0] < v[2] && v[2] <= 180.0 && -90.0 <= v[1] && v[1] < v[3]
                && v[3] <= 90.0)
                m_bounds = v;
        }
        m_attribution = value("attribution").left(200);
        // Set only after the last check that can fail, because is_open() goes by m_query.
        m_query = std::move(query);
        m_length_query = std::move(length_query);
    }
    m_path = path;
    guard.opened = true;
    return true;
}

// Although const, this rebinds and runs the object's two shared queries, so calls must not
// overlap.
QByteArray MbtilesFile::tile(const TileKey &key) const
{
    // The zoom limit also keeps the shift below in range.
    if (!m_query || key.z < 0 || key.z > MAX_ZOOM)
        return {};
    const long long side = 1LL << key.z;
    if (key.x < 0 || key.y < 0 || key.x >= side || key.y >= side)
        return {};
    // At zoom 3 a side has 8 tiles, so y = 2 from the north is row 5 from the south, or stays 2 in
    // an xyz file.
    const long long row = m_xyz ? key.y : side - 1 - key.y;
    // A file's tile may be any size: its length is asked first, so a huge one costs nothing.
    m_length_query->bindValue(0, key.z);
    m_length_query->bindValue(1, key.x);
    m_length_query->bindValue(2, row);
    if (!m_length_query->exec() || !m_length_query->next())
        return {};
    const qlonglong length = m_length_query->value(0).toLongLong();
    // Ends the read on the file and leaves the prepared query ready for the next tile.
    m_length_query->finish();
    if (length <= 0 || length > MAX_TILE_BYTES)
        return {};
    m_query->bindValue(0, key.z);
    m_query->bindValue(1, key.x);
    m_query->bindValue(2, row);
    if (!m_query->exec() || !m_query->next())
        return {};
    QByteArray data = m_query->value(0).toByteArray();
    m_query->finish();
    // The file may have changed between the two questions.
    if (data.size() > MAX_TILE_BYTES || image_type(data).isEmpty())
        return {};
    return data;
}

} // namespace offline_tiles
