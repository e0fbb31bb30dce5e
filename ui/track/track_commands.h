// The track commands: the Edit points menu (waypoint, move mode and what its target does,
// the two insertions, demotion, deletion) and the Track menu (GPX load, reduction, inversion,
// GPX save, the total length). They read the map's selection and cursor through the map
// controller, change the document through its commands and ask the window, through the hooks,
// for what only it shows: the status line, the labels, the note list, the edit's result.
#pragma once

#include "app/i18n.h"
#include "document/roadbook_document.h"
#include "ui/seams/progress.h"
#include "ui/seams/seams.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MapController;
class NoteSelection;
class QStatusBar;
class QWidget;

class TrackCommands : public QObject {
    Q_OBJECT

public:
    // What the commands need of the window that owns them.
    struct Hooks {
        // The text typed in an open editor goes into the document before a load.
        std::function<void()> commit_open_text;
        // The save-changes question: false when the user cancels (or the save did not happen).
        std::function<bool()> save_question;
        // The language of the interface's texts, as i18n names it.
        std::function<QString()> language;
        // The composed status line ("{file} — {n} punti — {action}").
        std::function<void(const QString &action)> status;
        // The menus enabled by the track's size and the modified flag.
        std::function<void()> menus;
        // The header's labels: the total length as text, the note count.
        std::function<void(const QString &km)> show_km;
        std::function<void(int notes)> show_notes;
        // A GPX load put a new track in the document; the title field takes `title`.
        std::function<void(const QString &title)> new_track;
        // The whole store sent to the map page (the map follows edits by itself).
        std::function<void()> send_track;
        // The note list built again over the store; `work` (may be null) is the long work
        // whose progress the rebuild reports. Then the note of the point selected on the map.
        std::function<void(LongWork *work)> rebuild_notes;
        std::function<void()> highlight_selected_note;
        // After an edit through the document: the note list and the map shown as it left them,
        // the row of `scroll_to_idx` made current.
        std::function<void(std::optional<int> scroll_to_idx)> show_edit_result;
        // The selected OUT vector let go (a new waypoint changes the vectors around it).
        std::function<void()> clear_vector_selection;
    };

    // `window` parents the boxes and owns the object; the status bar is the window's, for the
    // messages shown without the status line's prefix.
    TrackCommands(QWidget *window, RoadbookDocument &document, MapController &map, NoteSelection &selection,
                  QStatusBar &status_bar, std::shared_ptr<Prompter> prompter,
                  std::shared_ptr<ProgressView> progress, Hooks hooks);

    // A fixed tolerance in metres: the menu entry and the offer after a load both pass it.
    static constexpr double soglia_rdp_default = 10.0;

    // ---- Edit points
    void aggiungi_waypoint();
    void muovi_punto();
    // Nothing while move mode is off.
    void termina_muovi_punto();
    // The point the page selected moved to the target clicked in move mode; false when the
    // selection names no point.
    bool _move_point_to(std::optional<double> sel, double lat, double lon);
    void aggiungi_punto_intermedio();
    void aggiungi_punto_su_linea();
    void trasforma_waypoint_in_trackpoint();
    void cancella_punto();

    // ---- Track
    void riduci_punti_rdp(double soglia_rdp);
    // With a path (a dropped file) the file dialog is skipped; everything else is the same.
    void carica_gpx(const QString &given_path = QString());
    void aggiorna_km_totali();
    void inverti_gpx();
    void salva_gpx();

private:
    // What a command does when the page has no point selected.
    using NoSelection = std::function<void(TrackCommands &)>;
    static NoSelection say_in_status(const QString &text);
    static NoSelection say_in_box(const QString &title, const QString &text);
    // Reads the page's selection and runs `act` on it. The answer arrives later: by then the
    // window (and this object with it) may be gone, and then nothing runs.
    void with_selected_point(NoSelection none, std::function<void(TrackCommands &, double)> act);
    // The steps every edit ends with.
    void finish_edit(const QString &azione, std::optional<int> scroll_to_idx = std::nullopt);
    void refresh_note_count();

    QString tx(const QString &key) const;
    QString tx(const QString &key, const I18nArgs &values) const;
    Prompter &prompter() { return *_prompter; }
    ProgressView &progress_view() { return *_progress_view; }
    const TrackStore &store() const { return _document.database_traccia(); }

    QWidget *_window;
    RoadbookDocument &_document;
    MapController &_map;
    NoteSelection &_selection;
    QStatusBar &_status_bar;
    std::shared_ptr<Prompter> _prompter;
    std::shared_ptr<ProgressView> _progress_view;
    Hooks _hooks;
};
