// Offline base map: raster tiles of an MBTiles file, served to the map page under the program's own URL scheme.
#pragma once

#include "track/mbtiles.h"
#include "track/tile_address.h"

#include <QWebEngineUrlSchemeHandler>

#include <memory>

namespace offline_tiles {

// Registers the scheme with the web engine. Must run before the QApplication exists.
void register_scheme();
bool scheme_registered();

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
