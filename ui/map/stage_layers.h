// The map's stage layers as the program keeps them: after each edit, undo or redo the document
// names, the circles, the speed zones and the note numbers are gathered again, and only the
// parts that differ from what the page was last given go to it, through the map controller's
// page. The track's own sources are the controller's and are never touched here.
#pragma once

#include "track/stage_overlay.h"

#include <QObject>

#include <optional>
#include <vector>

class MapController;
class RoadbookDocument;

class StageLayers : public QObject {
    Q_OBJECT

public:
    StageLayers(MapController &map, RoadbookDocument &document, QObject *parent);

    // Every part sent again once the current event is over: the page is new, or was given a
    // new track.
    void send_all();
    // The parts that changed since the last send, sent now (nothing when none did).
    void flush();

private:
    void _schedule();

    MapController &_map;
    RoadbookDocument *_document;
    // What the page holds; nothing when it is not known (every part goes then).
    std::optional<std::vector<stage_overlay::Circle>> _circles;
    std::optional<std::vector<stage_overlay::Zone>> _zones;
    std::optional<std::vector<stage_overlay::NumberMark>> _numbers;
    bool _scheduled = false;
};
