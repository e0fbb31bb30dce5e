// What the map's context menu hands to other viewers: the KML document for Google Earth Pro,
// the ArcGIS Wayback and Google Maps addresses, and the clipboard text.
#pragma once

#include "track/map_bridge.h"

#include <QString>
#include <QUrl>

namespace extview {

// A reply value in the shortest decimal form that reads back the same; a whole number keeps
// no decimal point (7, 45), whether the reply wrote it as 7 or 7.0.
QString number_text(const Json &v);

// The six-line KML document placing "Cursor" at the point.
QString kml_text(const mapbridge::LngLat &c);

// <base>/wayback/#mapCenter=<lon>%2C<lat>%2C17
QUrl wayback_url(const QString &base, const mapbridge::LngLat &c);

// <base>/maps/search/?api=1&query=<lat>,<lon>
QUrl gmaps_url(const QString &base, const mapbridge::LngLat &c);

// "<lat>,<lon>" with six decimals each.
QString clipboard_text(const mapbridge::LngLat &c);

// Writes the KML to a new uniquely named rb_cursor_*.kml in the temporary folder and returns
// its path, or an empty text when the file cannot be written. The file is kept.
QString write_kml_temp(const mapbridge::LngLat &c);

} // namespace extview
