// Offline base map: the addresses the map page asks tiles by, read strictly.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace offline_tiles {

// The scheme and the one host the page may ask: quorveltiles://offline/{z}/{x}/{y}. The
// address names no file: the handler serves the configured file and nothing else.
inline const QByteArray SCHEME = QByteArrayLiteral("quorveltiles");
inline const QString HOST = QStringLiteral("offline");
// Deepest zoom served; 2^24 tiles a side is far below any raster file anyone keeps.
constexpr int MAX_ZOOM = 24;

// The page's tile address template.
QString url_template();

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

// A plain decimal integer: ASCII digits only, no sign, no leading zero, at most 8 digits
// (2^24 has 8). Anything looser would let "+1", "1e3", "0x10" or " 1" through.
std::optional<int> strict_int(QStringView s);

} // namespace offline_tiles
