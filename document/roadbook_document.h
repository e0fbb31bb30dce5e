// The roadbook document: the track store, the values beside it and the undo stack of its edits.
#pragma once

#include "notes/metrics.h"
#include "track/track_point.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstddef>
#include <functional>
#include <memory>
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
// Records keep their identity: undo and redo put the saved contents back into the very
// TrackPoint objects, so a canvas holding a point (or an alias of its bivio/icone) stays valid.
// Edits are recorded by comparing the store with a copy taken after the last command, which is
// how a drag that moved records live becomes one command on release (commit()). A step keeps
// what the edit changed, not what follows from it: position numbers and note numbers that
// merely follow the order are worked out again on undo and redo. The steps together stay under
// a memory bound; beyond it the oldest are dropped.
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

    // The memory the undo history may hold (an estimate of the bytes its steps keep). When a
    // new step takes it beyond, the oldest steps are dropped, down to three quarters of it; the
    // newest step is always kept. Lowering it trims at once.
    static constexpr size_t DEFAULT_HISTORY_LIMIT = size_t(256) << 20;
    void set_history_limit(size_t bytes);
    size_t history_limit() const { return _history_limit; }
    // The estimate for the steps on the stack now.
    size_t history_bytes() const { return _history_bytes; }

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
    // The oldest undo steps were dropped to keep the history under its bound: once per document.
    void historyTrimmed();

private:
    struct Step;
    class Command;

    bool _record(const QString &text);
    void _refresh_shadow();
    // Puts side `side` of the step (0 before the edit, 1 after) into the store.
    void _restore(Step &step, int side);
    // Brings the copy to side `side` of the step (and, when `restoring`, the fields of the store
    // that follow the order), and tells the listeners.
    void _follow(const Step &step, int side, bool restoring, bool foreign);
    void _push(std::shared_ptr<Step> step, const QString &text);
    void _trim();
    DocumentValues _values() const;

    QUndoStack _stack;
    // True while the stack is filled with steps whose state is already in the store.
    bool _replaying = false;
    size_t _history_limit = DEFAULT_HISTORY_LIMIT;
    size_t _history_bytes = 0;
    bool _history_trimmed = false;
    metrics::DistanceCache _distances;  // the length again after an edit, from the changed legs
    // The copy, by position: the records (each on its own, so that an insertion moves pointers,
    // not records) and beside them their position numbers and whether they are waypoints, which
    // the rules of a step rewrite without visiting every record. The records' own indice is
    // not kept up to date: _shadow_indices is.
    TrackStore _shadow_order;
    std::vector<std::unique_ptr<TrackPoint>> _shadow_values;
    std::vector<int> _shadow_indices;
    std::vector<char> _shadow_waypoints;
    // The document values as the last command left them.
    QString _shadow_title;
    int _shadow_points = 0;
    double _shadow_km = 0.0;
    int _shadow_notes = 0;
};

// Equal to the byte in every field a saved document carries (number kinds, key order, -0.0).
bool same_record(const TrackPoint &a, const TrackPoint &b);
bool same_json(const Json &a, const Json &b);
