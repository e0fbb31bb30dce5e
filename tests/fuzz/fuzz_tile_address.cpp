// Fuzz harness: the tile address reader takes a tile only from its one plain spelling, inside
// the zoom's grid.
#include "track/tile_address.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Tolerant mode repairs some malformed text while strict mode rejects it, so the same input
    // can give two different URLs, and an accepted one must pass every check in either mode.
    for (const QUrl::ParsingMode mode : {QUrl::TolerantMode, QUrl::StrictMode}) {
        const QUrl url(text, mode);
        const std::optional<offline_tiles::TileKey> key = offline_tiles::parse_tile_url(url);
        if (!key)
            continue;
        const offline_tiles::TileKey k = *key;
        // Rebuilt from the parsed numbers, so a second spelling shows up as a difference: if
        // "/03/1/2" were taken as 3/1/2, this would give "/3/1/2" and the comparison below would
        // fail.
        const QString path = QStringLiteral("/%1/%2/%3").arg(k.z).arg(k.x).arg(k.y);
        const QString canonical = QString::fromLatin1(offline_tiles::SCHEME) + QStringLiteral("://")
                                + offline_tiles::HOST + path;
        const auto again = offline_tiles::parse_tile_url(QUrl(canonical));
        // The zoom range comes first because the shifts are defined only for a zoom that is
        // neither negative nor too large. At zoom 3 the grid is 8 wide, so x and y run from 0 to
        // 7.
        const bool sound = k.z >= 0 && k.z <= offline_tiles::MAX_ZOOM && k.x >= 0 && k.y >= 0
                        && k.x < (1LL << k.z) && k.y < (1LL << k.z) && url.path(QUrl::FullyEncoded) == path
                        && url.host() == offline_tiles::HOST && url.query().isEmpty()
                        && url.fragment().isEmpty() && url.userInfo().isEmpty() && url.port() == -1
                        && again && *again == k;
        if (!sound) {
            std::fprintf(stderr, "taken: %s as %d/%d/%d\n", qPrintable(url.toString()), k.z, k.x, k.y);
            __builtin_trap();
        }
    }
    return 0;
}
