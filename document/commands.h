// The undo commands of the roadbook document: one class per kind of edit.
#pragma once

#include "document/roadbook_document.h"

#include <QUndoCommand>

#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// The kinds, as the commands' ids. Steps of one canvas gesture on one note merge.
enum CommandKind {
    kAddWaypoint = 1, kMovePoint, kInsertPoint, kToTrackpoint, kDeletePoint, kRoadTypeOut,
    kReduction, kInversion, kTitle, kText, kCapOn, kCapOff,
    kBranchAdd, kBranchMove, kBranchRotate, kBranchWidth, kBranchDelete,
    kIconPlace, kIconMove, kIconRotate, kIconFlip, kIconDelete, kStage, kPicture,
};
bool merges(int kind);

// What every command of the document shares: its first redo is the edit itself (its change may
// already be in the store); later undo and redo put a side back and say so with `restored`.
class DocumentCommand : public QUndoCommand {
public:
    DocumentCommand(RoadbookDocument &doc, const QString &text) : QUndoCommand(text), _doc(doc) {}

    void redo() final;
    void undo() final;

    // An estimate of the memory the command keeps.
    virtual size_t bytes() const = 0;
    // A command sharing this one's values, for the stack filled again when it is trimmed.
    virtual DocumentCommand *clone() const = 0;

protected:
    // Side 0 is the state before the edit, side 1 the state after.
    virtual void apply(int side, bool restoring) = 0;
    static metrics::TrackIndex &index(RoadbookDocument &doc) { return doc._index; }
    bool replaying() const { return _doc._replaying; }

    RoadbookDocument &_doc;

private:
    bool _done = false;
};

// ---------------------------------------------------------------- edits of the points

// A point edit as the stack keeps it. The order changes as one run replaced at `at` (an
// insertion holds the inserted record, a deletion the deleted one, a reduction or inversion the
// runs it swapped); records whose own fields changed are held with the value of the side they
// are not on, swapped in and out; the fields the order decides are worked out again from it, but
// for the listed exceptions.
struct PointStep {
    struct IndexAt {
        int pos;
        int indice;
    };
    struct NumbersAt {
        int pos;
        Json nota, copy;
    };
    struct InAt {
        int pos;
        Json in;
    };
    // One side's fields that follow the order: from `index_from` on, every position number is the
    // position; from `number_from` on, every waypoint carries its rank among the waypoints (the
    // first of them ranked `rank_before` + 1) as a whole number of kind `rank_kind` (a file read
    // gives unsigned ones, the program writes signed ones). The positions listed hold other values.
    struct OrderRules {
        int index_from = INT_MAX;
        int number_from = INT_MAX;
        long long rank_before = 0;
        Json::value_t rank_kind = Json::value_t::number_integer;
        std::vector<IndexAt> indices;
        std::vector<NumbersAt> numbers;
    };
    // One side's road types IN that follow the order: every waypoint after position `after`
    // enters with the OUT of the waypoint before it, as a whole number, in a number of kind
    // `kind`. The positions listed hold other values.
    struct HandRules {
        int after = INT_MAX;  // INT_MAX: the edit hands nothing on
        Json::value_t kind = Json::value_t::number_integer;
        std::vector<InAt> odd;
    };
    struct Swapped {
        TrackPointPtr rec;
        TrackPoint other;
    };

    bool reordered = false;
    size_t at = 0;
    TrackStore run[2];
    std::vector<Swapped> swapped;
    OrderRules rules[2];
    HandRules hands[2];
    DocumentValues values[2];
    // The positions whose road type IN the last apply changed, told to the listeners and cleared.
    std::vector<int> handed_now;
    // The last restore found another store than the one the command left and kept its order.
    bool order_unknown = false;
    size_t held = 0;   // records out of the store on one side, alive through this step
    size_t bytes = 0;  // the whole estimate
};

// What a point edit may change, told before it runs, so that only those records are looked at.
struct PointPlan {
    // The run the edit replaces: `old_len` records at `at` before, `new_len` after.
    bool reorders = false;
    size_t at = 0, old_len = 0, new_len = 0;
    bool reindexes = false;   // the position numbers are written again from the order
    bool renumbers = false;   // the note numbers are written again from the order
    // The command counts even when no record comes out changed: a waypoint added on a point
    // that already is one still makes the roadbook modified, as the user asked for an edit.
    bool always = false;
    int from = INT_MAX;       // no field the order decides changes before this position
    TrackStore records;       // records whose own fields the edit may change
    int hands_from = INT_MAX; // the edit may hand road types on to the waypoints after this position
};

class PointCommandBase : public DocumentCommand {
public:
    PointCommandBase(RoadbookDocument &doc, std::shared_ptr<PointStep> step, const QString &text);

    // Runs `rule` on the document's store and keeps what it changed of what `plan` names;
    // nothing (null) when the document came out as it was.
    static std::shared_ptr<PointStep> run(RoadbookDocument &doc, const PointPlan &plan,
                                          const std::function<void(TrackStore &)> &rule);
    // The same for a rule that replaces the whole order (reduction, inversion).
    static std::shared_ptr<PointStep> run_whole(RoadbookDocument &doc, const std::function<void(TrackStore &)> &rule);

    size_t bytes() const override { return _step->bytes; }

protected:
    void apply(int side, bool restoring) override;
    std::shared_ptr<PointStep> _step;

private:
    void _restore(int side);
    void _announce(int side, bool restoring);
    // What side `s` changed, as storeEdited tells it.
    StoreEdit _store_edit(int s) const;
};

template <int Kind>
class PointCommand final : public PointCommandBase {
public:
    using PointCommandBase::PointCommandBase;
    int id() const override { return -1; }
    DocumentCommand *clone() const override { return new PointCommand(_doc, _step, text()); }
};

using AddWaypointCommand = PointCommand<kAddWaypoint>;
using MovePointCommand = PointCommand<kMovePoint>;
using InsertPointCommand = PointCommand<kInsertPoint>;
using ToTrackpointCommand = PointCommand<kToTrackpoint>;
using DeletePointCommand = PointCommand<kDeletePoint>;
using RoadTypeOutCommand = PointCommand<kRoadTypeOut>;
using ReductionCommand = PointCommand<kReduction>;
using InversionCommand = PointCommand<kInversion>;

// ---------------------------------------------------------------- edits of one note's fields

struct CapValue {
    Json hdr, km;
    bool hide_btm = false;
};

// How a command reads and writes its field of a record.
struct TextField {
    using Value = QString;
    static const Value &get(const TrackPoint &p) { return p.testo; }
    static void put(TrackPoint &p, const Value &v) { p.testo = v; }
    static void swap(TrackPoint &p, Value &v) { p.testo.swap(v); }
    static bool same(const Value &a, const Value &b) { return a == b; }
    static size_t heap(const Value &v);
};
struct CapField {
    using Value = CapValue;
    static Value get(const TrackPoint &p) { return {p.cap_hdr, p.cap_km, p.hide_cap_btm}; }
    static void put(TrackPoint &p, const Value &v);
    static void swap(TrackPoint &p, Value &v);
    static bool same(const Value &a, const Value &b);
    static size_t heap(const Value &v);
};
struct BranchField {
    using Value = Json;
    static const Value &get(const TrackPoint &p) { return p.bivio; }
    static void put(TrackPoint &p, const Value &v);
    static void swap(TrackPoint &p, Value &v) { p.bivio.swap(v); }
    static bool same(const Value &a, const Value &b) { return same_json(a, b); }
    static size_t heap(const Value &v);
};
struct IconField {
    using Value = Json;
    static const Value &get(const TrackPoint &p) { return p.icone; }
    static void put(TrackPoint &p, const Value &v);
    static void swap(TrackPoint &p, Value &v) { p.icone.swap(v); }
    static bool same(const Value &a, const Value &b) { return same_json(a, b); }
    static size_t heap(const Value &v);
};
struct StageField {
    using Value = Json;
    static const Value &get(const TrackPoint &p) { return p.stage; }
    static void put(TrackPoint &p, const Value &v) { p.stage = v; }
    static void swap(TrackPoint &p, Value &v) { p.stage.swap(v); }
    static bool same(const Value &a, const Value &b) { return same_json(a, b); }
    static size_t heap(const Value &v);
};

struct PictureField {
    using Value = Json;
    static const Value &get(const TrackPoint &p) { return p.picture; }
    static void put(TrackPoint &p, const Value &v) { p.picture = v; }
    static void swap(TrackPoint &p, Value &v) { p.picture.swap(v); }
    static bool same(const Value &a, const Value &b) { return same_json(a, b); }
    static size_t heap(const Value &v) { return StageField::heap(v); }
};

// One note's field before and after; the record and its position are the note's.
class NoteCommandBase : public DocumentCommand {
public:
    NoteCommandBase(RoadbookDocument &doc, TrackPointPtr rec, int pos, const QString &text)
        : DocumentCommand(doc, text), _rec(std::move(rec)), _pos(pos)
    {
    }

protected:
    void announce(bool restoring);
    TrackPointPtr _rec;
    int _pos;
};

template <class Field, int Kind>
class NoteCommand final : public NoteCommandBase {
public:
    using Value = typename Field::Value;

    NoteCommand(RoadbookDocument &doc, TrackPointPtr rec, int pos, Value before, Value after, const QString &text)
        : NoteCommandBase(doc, std::move(rec), pos, text),
          _values(std::make_shared<Values>(Values{std::move(before), std::move(after)}))
    {
    }

    int id() const override { return merges(Kind) ? Kind : -1; }
    // The next step of the gesture left its value in the record: this command's other value
    // stays the one from before the gesture.
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const NoteCommand *>(other);
        if (replaying() || next->_rec != _rec)
            return false;
        setObsolete(Field::same(_values->other, Field::get(*_rec)));
        return true;
    }
    size_t bytes() const override { return sizeof(*this) + sizeof(Values) + 64 + Field::heap(_values->other); }
    DocumentCommand *clone() const override { return new NoteCommand(*this); }

protected:
    void apply(int side, bool restoring) override
    {
        if (_values->first) {
            // A value already in place (a canvas gesture) is left as it is: the canvas's
            // aliases of the field stay where they point.
            if (!Field::same(Field::get(*_rec), _values->after))
                Field::put(*_rec, _values->after);
            _values->first = false;
            _values->after = Value();
        } else {
            // The record holds one side, the command the other: they change places.
            Field::swap(*_rec, _values->other);
        }
        (void)side;
        announce(restoring);
    }

private:
    // The value of the side the record is not on (the value before, once the edit is done).
    struct Values {
        Value other, after;
        bool first = true;
    };
    NoteCommand(const NoteCommand &o) : NoteCommandBase(o._doc, o._rec, o._pos, o.text()), _values(o._values) {}
    std::shared_ptr<Values> _values;
};

using NoteTextCommand = NoteCommand<TextField, kText>;
using CapOnCommand = NoteCommand<CapField, kCapOn>;
using CapOffCommand = NoteCommand<CapField, kCapOff>;
using BranchAddCommand = NoteCommand<BranchField, kBranchAdd>;
using BranchMoveCommand = NoteCommand<BranchField, kBranchMove>;
using BranchRotateCommand = NoteCommand<BranchField, kBranchRotate>;
using BranchWidthCommand = NoteCommand<BranchField, kBranchWidth>;
using BranchDeleteCommand = NoteCommand<BranchField, kBranchDelete>;
using IconPlaceCommand = NoteCommand<IconField, kIconPlace>;
using IconMoveCommand = NoteCommand<IconField, kIconMove>;
using IconRotateCommand = NoteCommand<IconField, kIconRotate>;
using IconFlipCommand = NoteCommand<IconField, kIconFlip>;
using IconDeleteCommand = NoteCommand<IconField, kIconDelete>;
using NoteStageCommand = NoteCommand<StageField, kStage>;
using NotePictureCommand = NoteCommand<PictureField, kPicture>;

// The document's title.
class TitleCommand final : public DocumentCommand {
public:
    TitleCommand(RoadbookDocument &doc, QString before, QString after, const QString &text);
    size_t bytes() const override;
    DocumentCommand *clone() const override { return new TitleCommand(_doc, _before, _after, text()); }

protected:
    void apply(int side, bool restoring) override;

private:
    QString _before, _after;
};
