// Offline base map: raster tiles of an MBTiles file, served to the map page under the program's own URL scheme.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <array>
#include <memory>
#include <optional>

class QSqlQuery;

namespace offline_tiles {

// The scheme and the one host the page may ask: quorveltiles://offline/{z}/{x}/{y}. The
// address names no file: the handler serves the configured file and nothing else.
inline const QByteArray SCHEME = QByteArrayLiteral("quorveltiles");
inline const QString HOST = QStringLiteral("offline");
// Deepest zoom served; 2^24 tiles a side is far below any raster file anyone keeps.
constexpr int MAX_ZOOM = 24;

// The page's tile address template.
QString url_template();

// Registers the scheme with the web engine. Must run before the QApplication exists.
void register_scheme();
bool scheme_registered();

struct TileKey {
    int z = 0;
    int x = 0;  // column, from the west
    int y = 0;  // row, from the north (XYZ, as the page asks)
    bool operator==(const TileKey &o) const { return z == o.z && x == o.x && y == o.y; }
};

// The tile an address asks for: exactly the scheme, the host, no port, user, query or
// fragment, and a path "/z/x/y" of plain decimal integers with 0 <= z <= MAX_ZOOM and
// 0 <= x, y < 2^z. Anything else is no tile.
std::optional<TileKey> parse_tile_url(const QUrl &url);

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

    // The stored image of a tile (PNG or JPEG), or empty when the file has none there.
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
    std::unique_ptr<QSqlQuery> m_query;
    int m_minzoom = 0;
    int m_maxzoom = MAX_ZOOM;
    bool m_xyz = false;
    std::optional<std::array<double, 4>> m_bounds;
    QString m_attribution;
};

// Answers the page's tile requests from one file: a malformed address fails, a tile the file
// lacks is the empty tile.
class TileSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    TileSchemeHandler(std::shared_ptr<MbtilesFile> file, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    std::shared_ptr<MbtilesFile> m_file;
};

} // namespace offline_tiles
