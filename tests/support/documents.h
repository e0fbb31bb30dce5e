// How a test gives a window (or a bare document) its document: the track store is built first,
// as a local value, then handed over with the document's own function, the way a GPX load or a
// roadbook open hands it over; the window then shows it as it shows an opened roadbook. Nothing
// here writes the document's state itself.
#pragma once

#include "document/roadbook_document.h"
#include "shell/main_window.h"
#include "track/store.h"

#include <QString>

#include <utility>

namespace documents {

// A new, unmodified document over `store`, its notes counted as a load counts them.
inline void start(RoadbookDocument &doc, TrackStore store, const QString &title = QStringLiteral("Giro"),
                  const QString &gpx_name = QStringLiteral("giro"))
{
    const int notes = store::count_waypoints(store);
    doc.start_new(std::move(store), gpx_name, title, notes);
}

// The same for the window's document, then the window shown over it: title field and window
// title, totals, menus, the track sent to the map, the note rows.
inline void open(MainWindow &w, TrackStore store, const QString &title = QStringLiteral("Giro"),
                 const QString &gpx_name = QStringLiteral("giro"))
{
    start(w.document(), std::move(store), title, gpx_name);
    w.show_new_document(title);
}

// A document with one unsaved change, made by the title command (the title gets `suffix`).
inline void modify(RoadbookDocument &doc, const QString &suffix = QStringLiteral(" (2)"))
{
    doc.set_title(doc.titolo() + suffix, QStringLiteral("Title"));
}

} // namespace documents
