// External viewers of a map position: KML text and file, web addresses, clipboard text.
#include "track/external_viewers.h"

#include "app/numbers.h"

#include <QDir>
#include <QTemporaryFile>

namespace extview {

QString number_text(const Json &v)
{
    // Only a value parsed as floating point needs the bare formatter; an integer is dumped as it
    // stands, so 45 stays 45.
    if (v.is_number_float())
        return QString::fromStdString(qv::format_double_bare(v.get<double>()));
    return QString::fromStdString(jsonutil::dump(v));
}

QString kml_text(const mapbridge::LngLat &c)
{
    // Formatted once, so the view centre and the placemark carry the same digits.
    const QString lon = number_text(c.lon), lat = number_text(c.lat);
    const QString ind = QStringLiteral("    ");
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    lines << ind + QStringLiteral("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>");
    lines << ind + QStringLiteral("<name>RB Cursor</name>");
    lines << ind + QStringLiteral("<LookAt><longitude>%1</longitude><latitude>%2</latitude>"
                                  "<range>2000</range><tilt>0</tilt><heading>0</heading></LookAt>")
                       .arg(lon, lat);
    // KML coordinates run longitude, latitude, altitude: lon 7.5 and lat 45 give "7.5,45,0".
    lines << ind + QStringLiteral("<Placemark><name>Cursor</name><Point><coordinates>%1,%2,0"
                                  "</coordinates></Point></Placemark>")
                       .arg(lon, lat);
    lines << ind + QStringLiteral("</Document></kml>");
    return lines.join(QLatin1Char('\n'));
}

static QString without_trailing_slash(QString base)
{
    // Every trailing slash goes, so the callers can append a path that starts with one; an empty
    // base stays empty.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl wayback_url(const QString &base, const mapbridge::LngLat &c)
{
    // Longitude comes first here, the reverse of gmaps_url() and clipboard_text(). The commas are
    // already percent-encoded: lon 7.5 and lat 45 end in "7.5%2C45%2C17".
    return QUrl(without_trailing_slash(base) + QStringLiteral("/wayback/#mapCenter=")
                + number_text(c.lon) + QStringLiteral("%2C") + number_text(c.lat)
                + QStringLiteral("%2C17"));
}

QUrl gmaps_url(const QString &base, const mapbridge::LngLat &c)
{
    return QUrl(without_trailing_slash(base) + QStringLiteral("/maps/search/?api=1&query=")
                + number_text(c.lat) + QLatin1Char(',') + number_text(c.lon));
}

QString clipboard_text(const mapbridge::LngLat &c)
{
    // QString::number ignores the user's locale, so the decimal mark stays a point and the comma
    // can only be the separator.
    return QString::number(c.lat_deg(), 'f', 6) + QLatin1Char(',')
         + QString::number(c.lon_deg(), 'f', 6);
}

QString write_kml_temp(const mapbridge::LngLat &c)
{
    QTemporaryFile f(QDir(QDir::tempPath()).filePath(QStringLiteral("rb_cursor_XXXXXX.kml")));
    // The object is destroyed on return and would otherwise delete the file before a viewer could
    // open it.
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    const QByteArray text = kml_text(c).toUtf8();
    // write() may only fill the buffer, so a full disk can first show in flush().
    const bool ok = f.write(text) == text.size() && f.flush();
    const QString path = f.fileName();
    f.close();
    // With automatic removal off, a half-written file has to be deleted here.
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

} // namespace extview
