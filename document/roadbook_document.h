// The roadbook document: the track store, the values beside it and the undo stack of its edits.
#pragma once

#include "notes/metrics.h"
#include "track/track_point.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <cstddef>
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

class DocumentCommand;

// What one edit, undo or redo did to the store, in the positions it leaves, for a listener that
// keeps a copy of the records' values and mends it without looking at the rest: `removed`
// records at `at` gave way to `added` others (none when both are 0), and beside that run the
// records at `changed` (ascending) hold other values. Position numbers, and a waypoint's two
// numbers written again as its rank (a W renumbers every later note), are not counted as
// changes: they follow the order. `to_end`: the store was not the one the command left, so
// anything from `at` on may differ.
struct StoreEdit {
    int at = 0;
    int removed = 0;
    int added = 0;
    std::vector<int> changed;
    bool to_end = false;
};

// Owns the store and the document values; every edit is one command on its undo stack, and
// listeners learn what changed through the signals below, for the first edit and for every undo
// and redo alike.
//
// Each kind of edit is a command of its own (document/commands.h) holding only its own before
// and after values: a note's field before and after, the records a point edit inserted, removed
// or changed. Nothing compares the whole store: a record written outside a command is not part
// of any, and undo takes back only what the command changed. Records keep their identity: undo
// and redo put the values back into the very TrackPoint objects, so a canvas holding a point (or
// an alias of its bivio/icone) stays valid. Position numbers and note numbers that merely follow
// the order are worked out again on undo and redo. The steps together stay under a memory bound;
// beyond it the oldest are dropped.
class RoadbookDocument : public QObject {
    Q_OBJECT

public:
    explicit RoadbookDocument(QObject *parent = nullptr);
    ~RoadbookDocument() override;

    // ---- the document's state, read only: every change is one of the commands below
    const TrackStore &database_traccia() const { return _database_traccia; }
    bool file_modificato_flag() const { return _file_modificato_flag; }
    const QString &nome_file_gpx() const { return _nome_file_gpx; }
    int num_punti_traccia() const { return _num_punti_traccia; }
    double km_totali() const { return _km_totali; }
    int note_totali() const { return _note_totali; }
    const QString &titolo() const { return _titolo; }

    // The values every edit carries, as one record.
    DocumentValues values() const;
    // The store's legs, their running sums and the positions of its marked points, kept up to
    // date by every edit, undo and redo.
    const metrics::TrackIndex &index() const { return _index; }
    // Every note's distances and numbers, read from the index.
    std::vector<NoteMetrics> waypoint_metrics() const { return _index.waypoint_metrics(_database_traccia); }
    // Points whose waypoint_nota is set (store::count_waypoints), from the index.
    int waypoint_count() const { return _index.waypoint_count(_database_traccia); }

    QUndoStack &undo_stack() { return _stack; }

    // A new document (GPX loaded, roadbook opened): empty stack, clean, not modified.
    void start_new(TrackStore store, const QString &gpx_name, const QString &title, int notes);
    // The document as it is now is the saved one.
    void mark_saved();

    // ---- the edits, one command each. `text` names the command in the Edit menu. Positions
    // must be valid (the shell checks them). Those returning bool push nothing (false) when the
    // document would come out as it was.
    bool set_title(const QString &title, const QString &text);

    int add_waypoint(int idx, const QString &text);
    void move_point(int idx, double lat, double lon, const QString &text);
    void insert_point(int pos, TrackPointPtr p, const QString &text);
    void to_trackpoint(int idx, const QString &text);
    void delete_point(int idx, const QString &text);
    bool set_road_type_out(int idx, const Json &type, const QString &text);
    // Reduction: `kept` is the store's records that stay, in order; they are renumbered and the
    // two ends become the only notes.
    bool reduce(TrackStore kept, const QString &text);
    // Inversion: the track runs the other way, its two ends the only notes.
    bool invert(const QString &text);

    // The kinds of edit of one note's own fields.
    enum class NoteEdit {
        Text, CapOn, CapOff,
        BranchAdd, BranchMove, BranchRotate, BranchWidth, BranchDelete,
        IconPlace, IconMove, IconRotate, IconFlip, IconDelete,
    };
    bool set_note_text(int idx, const QString &testo, const QString &text);
    // The note's stage data becomes `after`, in its written order (null or {}: none). Data a
    // file could not hold (stage::fault) is refused: nothing is pushed.
    bool set_stage(int idx, const Json &after, const QString &text);
    // The note's kept drawing (notes/picture.h) becomes `after` (null: removed), one command.
    bool set_picture(int idx, const Json &after, const QString &text);
    // CAP on with a heading and a distance, or off with both null.
    bool set_cap(int idx, const Json &hdr, const Json &km, bool hide_btm, const QString &text);
    // The note's branches (bivio) or icons (icone) become `after`.
    bool set_branches(int idx, NoteEdit kind, const Json &after, const QString &text);
    bool set_icons(int idx, NoteEdit kind, const Json &after, const QString &text);
    // The same for a field a canvas already changed in place during a gesture: `before` is the
    // field as the gesture found it. Consecutive steps of one gesture on one note merge.
    bool set_branches(int idx, NoteEdit kind, const Json &before, const Json &after, const QString &text);
    bool set_icons(int idx, NoteEdit kind, const Json &before, const Json &after, const QString &text);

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
    // The same edit told exactly (StoreEdit), after pointsChanged or pointsReshaped.
    void storeEdited(const StoreEdit &edit);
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
    TrackStore _database_traccia;
    bool _file_modificato_flag = false;
    QString _nome_file_gpx;
    int _num_punti_traccia = 0;
    double _km_totali = 0.0;
    int _note_totali = 0;
    QString _titolo;

    friend class DocumentCommand;
    friend class PointCommandBase;
    friend class TitleCommand;

    bool _note_field(int idx, NoteEdit kind, const Json *before, const Json &after, const QString &text);
    // Pushes a command whose first redo finds its change already in the store or writes it.
    void _push(DocumentCommand *command);
    void _trim();
    void _recount_history();

    QUndoStack _stack;
    // True while the stack is filled again with commands whose state is already in the store.
    bool _replaying = false;
    size_t _history_limit = DEFAULT_HISTORY_LIMIT;
    size_t _history_bytes = 0;
    bool _history_trimmed = false;
    metrics::TrackIndex _index;  // told every change the commands make
};

// Equal to the byte in every field a saved document carries (number kinds, key order, -0.0).
bool same_record(const TrackPoint &a, const TrackPoint &b);
bool same_json(const Json &a, const Json &b);
