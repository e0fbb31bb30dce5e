// Offline base map: the raster tiles of an MBTiles file, read with Qt SQL (no web engine).
#pragma once

#include "track/tile_address.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QSqlQuery;

namespace offline_tiles {

// The largest tile handed to the page; anything bigger is no tile of a raster map, and is
// refused on its stored length, before a byte of it is read.
constexpr qsizetype MAX_TILE_BYTES = 16 * 1024 * 1024;

// "image/png" or "image/jpeg" from the data's signature; empty for anything else.
QByteArray image_type(const QByteArray &data);

// A fully transparent 256 x 256 PNG: what the page gets where the file has no tile.
const QByteArray &empty_tile_png();

// An MBTiles file opened read-only.
class MbtilesFile {
public:
    MbtilesFile();
    ~MbtilesFile();
    MbtilesFile(const MbtilesFile &) = delete;
    MbtilesFile &operator=(const MbtilesFile &) = delete;

    // False with a reason when the file is missing, not SQLite, has no tiles table, or says
    // its tiles are not PNG or JPEG.
    bool open(const QString &path, QString *error);
    bool is_open() const { return m_query != nullptr; }

    // The stored image of a tile (PNG or JPEG), or empty when the file has none there. Tile
    // data that is no blob, or longer than MAX_TILE_BYTES, is no tile and is not read.
    QByteArray tile(const TileKey &key) const;

    QString path() const { return m_path; }
    int minzoom() const { return m_minzoom; }
    int maxzoom() const { return m_maxzoom; }
    // Rows counted from the north as the page counts them ("scheme" = "xyz" in the metadata);
    // otherwise the MBTiles rule: rows from the south (TMS).
    bool xyz_rows() const { return m_xyz; }
    // West, south, east, north in degrees, when the metadata gives sound bounds.
    std::optional<std::array<double, 4>> bounds() const { return m_bounds; }
    // The metadata's attribution as plain text (at most 200 characters).
    QString attribution() const { return m_attribution; }

private:
    void close();

    QString m_connection;
    QString m_path;
    std::unique_ptr<QSqlQuery> m_length_query;
    std::unique_ptr<QSqlQuery> m_query;
    int m_minzoom = 0;
    int m_maxzoom = MAX_ZOOM;
    bool m_xyz = false;
    std::optional<std::array<double, 4>> m_bounds;
    QString m_attribution;
};

} // namespace offline_tiles
