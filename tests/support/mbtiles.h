// Test MBTiles files: a few solid-colour tiles written with Qt SQL, rows stored TMS or XYZ.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <vector>

namespace mbtiles_fixture {

struct Tile {
    int z, x, y;          // y counted from the north, as map pages ask
    QColor color;
    const char *format;   // "PNG" or "JPEG"
};

inline QByteArray solid(const QColor &c, const char *format)
{
    QImage img(256, 256, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

// Writes `path`; xyz false stores rows from the south as the MBTiles format says, true stores
// them from the north and says so in the metadata.
inline bool write(const QString &path, const std::vector<Tile> &tiles, bool xyz,
                  const QString &format = QStringLiteral("png"))
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture-writer"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("CREATE TABLE metadata (name text, value text)"));
        ok = ok && q.exec(QStringLiteral("CREATE TABLE tiles (zoom_level integer, tile_column integer, "
                                         "tile_row integer, tile_data blob)"));
        int zmin = 99, zmax = -1;
        for (const Tile &t : tiles) {
            zmin = std::min(zmin, t.z);
            zmax = std::max(zmax, t.z);
            ok = ok && q.prepare(QStringLiteral("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
            q.addBindValue(t.z);
            q.addBindValue(t.x);
            q.addBindValue(xyz ? t.y : (1 << t.z) - 1 - t.y);
            q.addBindValue(solid(t.color, t.format));
            ok = ok && q.exec();
        }
        auto meta = [&](const QString &name, const QString &value) {
            ok = ok && q.prepare(QStringLiteral("INSERT INTO metadata VALUES (?, ?)"));
            q.addBindValue(name);
            q.addBindValue(value);
            ok = ok && q.exec();
        };
        meta(QStringLiteral("name"), QStringLiteral("fixture"));
        meta(QStringLiteral("format"), format);
        meta(QStringLiteral("minzoom"), QString::number(zmin));
        meta(QStringLiteral("maxzoom"), QString::number(zmax));
        if (xyz)
            meta(QStringLiteral("scheme"), QStringLiteral("xyz"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture-writer"));
    return ok;
}

} // namespace mbtiles_fixture
