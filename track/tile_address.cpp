// Offline base map: the tile address parser.
#include "track/tile_address.h"

#include <QStringList>

namespace offline_tiles {

std::optional<int> strict_int(QStringView s)
{
    // Eight digits at most keep the value within 99999999, which fits an int. "0" passes but "07"
    // does not, so each number has one spelling.
    if (s.isEmpty() || s.size() > 8 || (s.size() > 1 && s[0] == QLatin1Char('0')))
        return std::nullopt;
    int v = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

QString url_template()
{
    return QString::fromLatin1(SCHEME) + QStringLiteral("://") + HOST + QStringLiteral("/{z}/{x}/{y}");
}

std::optional<TileKey> parse_tile_url(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLatin1() != SCHEME || url.host() != HOST || url.port() != -1
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Kept encoded so that an escaped slash, %2F, is not taken for a separator.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Empty parts are kept: "/3/4/5/" splits into four and is refused.
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto z = strict_int(parts[0]), x = strict_int(parts[1]), y = strict_int(parts[2]);
    if (!z || !x || !y || *z > MAX_ZOOM)
        return std::nullopt;
    // The zoom check above bounds the shift. Zoom 3 gives 8 tiles a side, so x and y run from 0 to
    // 7; strict_int never yields a negative.
    const long long side = 1LL << *z;
    if (*x >= side || *y >= side)
        return std::nullopt;
    return TileKey{*z, *x, *y};
}

} // namespace offline_tiles
