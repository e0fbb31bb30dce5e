#include "ui/map/stage_layers.h"

#include "document/roadbook_document.h"
#include "ui/map/map_controller.h"

#include <QString>
#include <QTimer>

StageLayers::StageLayers(MapController &map, RoadbookDocument &document, QObject *parent)
    : QObject(parent), _map(map), _document(&document)
{
    // A freshly loaded page shows no stage data.
    _circles.emplace();
    _zones.emplace();
    _numbers.emplace();
    connect(&document, &QObject::destroyed, this, [this] { _document = nullptr; });
    connect(&document, &RoadbookDocument::trackReplaced, this, [this] { _schedule(); });
    connect(&document, &RoadbookDocument::pointsChanged, this, [this] { _schedule(); });
    connect(&document, &RoadbookDocument::pointsReshaped, this, [this] { _schedule(); });
}

void StageLayers::_schedule()
{
    // After the event that made the edit, so the edits of one drag or key go as one.
    if (_scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        flush();
    });
}

void StageLayers::send_all()
{
    _circles.reset();
    _zones.reset();
    _numbers.reset();
    // After what the caller sends next (a recentring, a selection), which acts on the track.
    _schedule();
}

void StageLayers::flush()
{
    if (!_document || !_map.has_page())
        return;
    const TrackStore &store = _document->database_traccia();
    // Gathering visits the notes the document's index names, not every point; the GeoJSON is
    // made only for a part that changed, so an edit away from any stage data sends nothing.
    const std::vector<int> &marked = _document->index().marked();
    Json parts = Json::object();
    auto circles = stage_overlay::circles(store, marked);
    if (!_circles || *_circles != circles) {
        parts["circles"] = stage_overlay::circle_features(circles);
        _circles = std::move(circles);
    }
    auto zones = stage_overlay::zones(store, marked);
    if (!_zones || *_zones != zones) {
        parts["zones"] = stage_overlay::zone_features(zones);
        _zones = std::move(zones);
    }
    auto numbers = stage_overlay::numbers(store, marked);
    if (!_numbers || *_numbers != numbers) {
        parts["numbers"] = stage_overlay::number_features(numbers);
        _numbers = std::move(numbers);
    }
    if (parts.empty())
        return;
    _map.page().runJavaScript(QStringLiteral("window.setStageOverlay&&window.setStageOverlay(")
                              + QString::fromStdString(parts.dump(-1, ' ', false, Json::error_handler_t::replace)) + QStringLiteral(")"));
}
