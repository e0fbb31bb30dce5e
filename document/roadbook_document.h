// The roadbook document: the track store, the values beside it and the undo stack of its edits.
#pragma once

#include "notes/metrics.h"
#include "track/track_point.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <vector>

// The document values that travel with every edit, restored exactly by undo and redo.
struct DocumentValues {
    QString titolo;
    int num_punti_traccia = 0;
    double km_totali = 0.0;
    int note_totali = 0;
};

// Owns the store and the document values; every edit is one command on its undo stack, and
// listeners learn what changed through the signals below, for the first edit and for every undo
// and redo alike.
//
// Records keep their identity: undo and redo assign the saved contents back into the very
// TrackPoint objects, so a canvas holding a point (or an alias of its bivio/icone) stays valid.
// Edits are recorded by comparing the store with a copy taken after the last command, which is
// how a drag that moved records live becomes one command on release (commit()).
class RoadbookDocument : public QObject {
    Q_OBJECT

public:
    explicit RoadbookDocument(QObject *parent = nullptr);
    ~RoadbookDocument() override;

    TrackStore database_traccia;
    bool file_modificato_flag = false;
    QString nome_file_gpx;
    int num_punti_traccia = 0;
    double km_totali = 0.0;
    int note_totali = 0;
    QString titolo;

    QUndoStack &undo_stack() { return _stack; }

    // A new document (GPX loaded, roadbook opened): empty stack, clean, not modified.
    void start_new(TrackStore store, const QString &gpx_name, const QString &title, int notes);
    // The document as it is now is the saved one.
    void mark_saved();

    // Runs `change` on the store and pushes one command holding what it changed. Nothing is
    // pushed (false) when the store came out as it was.
    bool edit(const QString &text, const std::function<void(TrackStore &)> &change);
    // The records were already changed in place (a drag, a canvas key): one command for it.
    bool commit(const QString &text);
    // The title as a command; false when it is the same.
    bool set_title(const QString &title, const QString &text);

    // ---- the editing rules as commands (positions must be valid; the shell checks them)
    int add_waypoint(int idx, const QString &text);
    void move_point(int idx, double lat, double lon, const QString &text);
    void insert_point(int pos, TrackPointPtr p, const QString &text);
    void to_trackpoint(int idx, const QString &text);
    void delete_point(int idx, const QString &text);
    bool set_road_type_out(int idx, const Json &type, const QString &text);
    // Reduction and inversion replace the store; false when `reshape` left it as it was.
    bool reshape(const QString &text, const std::function<void(TrackStore &)> &reshape);

    // Undo / redo with the text of the command they act on (empty: nothing done).
    QString undo();
    QString redo();

    // Applies a recorded state (used by the commands).
    struct RecordState {
        TrackPointPtr rec;
        TrackPoint value;
    };
    struct IndexState {
        TrackPointPtr rec;
        int indice;
    };
    void _apply(const std::optional<TrackStore> &order, const std::vector<RecordState> &values,
                const std::vector<IndexState> &indices, const DocumentValues &doc, bool restoring);

signals:
    // A new document replaced everything: rebuild every view.
    void trackReplaced();
    // Records at positions first..last changed their contents (the positions did not move).
    void pointsChanged(int first, int last);
    // The positions from `first` on hold other records (insertion, deletion, reduction).
    void pointsReshaped(int first);
    // Note rows first..last (note numbers after the change) show other values.
    void notesChanged(int first, int last);
    // Point count, length or note count changed.
    void totalsChanged();
    void titleChanged(const QString &title);
    void modifiedChanged(bool modified);
    // An undo or redo put an earlier state back (after the signals above).
    void restored();

private:
    bool _record(const QString &text);
    void _refresh_shadow();
    // The copy brought to the store after a change of order by copying only the records between
    // the ends that kept their places; false when it cannot tell, and the whole copy is taken.
    bool _splice_shadow(const TrackStore &old_order, const std::vector<RecordState> &values,
                        const std::vector<IndexState> &indices);
    DocumentValues _values() const;

    QUndoStack _stack;
    metrics::DistanceCache _distances;  // the length again after an edit, from the changed legs
    TrackStore _shadow_order;
    std::vector<TrackPoint> _shadow_values;
    // The document values as the last command left them.
    QString _shadow_title;
    int _shadow_points = 0;
    double _shadow_km = 0.0;
    int _shadow_notes = 0;
};

// Equal to the byte in every field a saved document carries (number kinds, key order, -0.0).
bool same_record(const TrackPoint &a, const TrackPoint &b);
bool same_json(const Json &a, const Json &b);
