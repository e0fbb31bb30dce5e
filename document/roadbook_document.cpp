// The roadbook document: the edits as commands, undo and redo, the history's bound.
#include "document/roadbook_document.h"

#include "app/sequence_diff.h"
#include "document/commands.h"
#include "notes/picture.h"
#include "notes/stage.h"

#include "track/edits.h"
#include "track/geo.h"
#include "track/store.h"

#include <QSignalBlocker>

#include <algorithm>

// Carries out the edits of a roadbook as commands on one undo stack. Point edits describe what
// they touch in a PointPlan, have PointCommandBase change the store at once and push the step it
// hands back; note and title edits push the values before and after and leave the writing to the
// command's first redo. Both ways end in _push, which recounts the history's bytes and trims the
// oldest steps. The stack's clean state drives the modified flag, and _replaying marks the times
// when commands come and go without touching the store. The JSON comparison decides whether an
// edit of a note's field changes anything.
bool same_json(const Json &a, const Json &b)
{
    // Number kinds count as types here, so an integer 1 and a float 1.0 differ, although the
    // library's own == calls them equal.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i]))
                return false;
        return true;
    }
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        // Key order is part of the saved text.
        auto ia = a.begin();
        auto ib = b.begin();
        // Only ia is tested against its end: the equal sizes checked before keep ib in range.
        // Members are compared pairwise in order, so {"a":1,"b":2} and {"b":2,"a":1} differ at the
        // first key.
        for (; ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_json(ia.value(), ib.value()))
                return false;
        return true;
    }
    case Json::value_t::number_float:
        // Plain == would take 0.0 and -0.0 for equal and a NaN for different from itself.
        return qv::same_bits(a.get<double>(), b.get<double>());
    case Json::value_t::null:
        return true;
    case Json::value_t::number_integer:
        return a.get<long long>() == b.get<long long>();
    case Json::value_t::number_unsigned:
        return a.get<unsigned long long>() == b.get<unsigned long long>();
    case Json::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case Json::value_t::string:
        // get_ref compares the strings in place; get would copy both first.
        return a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
    default:
        // Reached by the kinds not listed above, such as binary values, which are left to the
        // library's comparison.
        return a == b;
    }
}

namespace {

// Every field but the position number.
bool same_content(const TrackPoint &a, const TrackPoint &b)
{
    return same_json(a.waypoint_nota, b.waypoint_nota) && same_json(a.waypoint, b.waypoint)
        && qv::same_bits(a.lat_trackpoint, b.lat_trackpoint) && qv::same_bits(a.lon_trackpoint, b.lon_trackpoint)
        && same_json(a.road_type_in, b.road_type_in) && same_json(a.road_type_out, b.road_type_out)
        && a.testo == b.testo && same_json(a.cap_hdr, b.cap_hdr) && same_json(a.cap_km, b.cap_km)
        && a.hide_cap_btm == b.hide_cap_btm && same_json(a.bivio, b.bivio) && same_json(a.icone, b.icone)
        && same_json(a.stage, b.stage) && same_json(a.picture, b.picture);
}

} // namespace

bool same_record(const TrackPoint &a, const TrackPoint &b) { return a.indice == b.indice && same_content(a, b); }

RoadbookDocument::RoadbookDocument(QObject *parent) : QObject(parent)
{
    // Undoing or redoing back to the saved position makes the stack clean again, so the flag
    // clears without a save; any step away from it sets the flag.
    connect(&_stack, &QUndoStack::cleanChanged, this, [this](bool clean) {
        _file_modificato_flag = !clean;
        emit modifiedChanged(!clean);
    });
}

RoadbookDocument::~RoadbookDocument()
{
    // The commands reach the document while they go.
    _replaying = true;
    // Members are destroyed in reverse order of declaration, so _index would be gone before
    // _stack. Clearing the stack in the body lets the commands go while the whole document still
    // exists.
    _stack.clear();
}

DocumentValues RoadbookDocument::values() const
{
    return DocumentValues{_titolo, _num_punti_traccia, _km_totali, _note_totali};
}

void RoadbookDocument::start_new(TrackStore store, const QString &gpx_name, const QString &title, int notes)
{
    _database_traccia = std::move(store);
    _nome_file_gpx = gpx_name;
    _titolo = title;
    // Counted from the member, since `store` has been moved from. The index is reset next, because
    // the length below is read from it.
    _num_punti_traccia = static_cast<int>(_database_traccia.size());
    _index.reset(_database_traccia);
    _km_totali = _index.track_length_km();
    _note_totali = notes;
    // The new values are in place before the stack is cleared: clearing a stack that was not clean
    // fires cleanChanged, and the listeners of modifiedChanged may read the document at once.
    _stack.clear();
    _stack.setClean();
    _history_bytes = 0;
    _history_trimmed = false;
    _file_modificato_flag = false;
    // The signals come last, when store, index, totals and stack all agree, and trackReplaced
    // comes first so that views are rebuilt before the smaller updates reach them.
    emit trackReplaced();
    emit totalsChanged();
    emit titleChanged(_titolo);
    emit modifiedChanged(false);
}

void RoadbookDocument::mark_saved()
{
    _stack.setClean();
    // When setClean changes the stack's state, the constructor's handler has already cleared the
    // flag and sent the signal. This covers a flag still set while the stack was clean already,
    // and avoids sending the signal twice.
    if (_file_modificato_flag) {
        _file_modificato_flag = false;
        emit modifiedChanged(false);
    }
}

// ------------------------------------------------------------------------- the edits

bool RoadbookDocument::set_title(const QString &title, const QString &text)
{
    if (title == _titolo)
        return false;
    _push(new TitleCommand(*this, _titolo, title, text));
    return true;
}

int RoadbookDocument::add_waypoint(int idx, const QString &text)
{
    PointPlan plan;
    plan.renumbers = true;
    plan.always = true;
    plan.from = idx;
    plan.records = {_database_traccia[static_cast<size_t>(idx)]};
    plan.hands_from = idx;
    int num = 0;
    // The lambda edits the store while run executes, before anything is pushed, and fills num on
    // the way. The marked positions are fetched inside it, so they are the index's at that moment.
    // An empty step pushes nothing.
    if (auto step = PointCommandBase::run(*this, plan, [&](TrackStore &db) { num = edits::add_waypoint(db, idx, _index.marked()); }))
        _push(new AddWaypointCommand(*this, std::move(step), text));
    return num;
}

void RoadbookDocument::move_point(int idx, double lat, double lon, const QString &text)
{
    PointPlan plan;
    // The plan names the one record the lambda writes and sets no flags, since a move changes
    // neither the order nor the numbering.
    plan.records = {_database_traccia[static_cast<size_t>(idx)]};
    auto step = PointCommandBase::run(*this, plan, [&](TrackStore &db) {
        TrackPoint &p = *db[static_cast<size_t>(idx)];
        p.lon_trackpoint = lon;
        p.lat_trackpoint = lat;
    });
    if (step)
        _push(new MovePointCommand(*this, std::move(step), text));
}

void RoadbookDocument::insert_point(int pos, TrackPointPtr p, const QString &text)
{
    PointPlan plan;
    plan.reorders = true;
    plan.at = static_cast<size_t>(pos);
    plan.new_len = 1;
    plan.reindexes = true;
    plan.from = pos;
    // pos may equal the size, which appends; there is then no record at pos to list.
    if (static_cast<size_t>(pos) < _database_traccia.size())
        plan.records = {_database_traccia[static_cast<size_t>(pos)]};
    // Position numbers that drifted (a hand-made file) are all written again, as before.
    const int reindex_from = _index.drift() ? 0 : pos;
    // p is moved out inside the lambda, which can therefore do its work only once. Without drift
    // the numbers before pos are still right: an insertion at 40 leaves 0 to 39 alone.
    if (auto step = PointCommandBase::run(*this, plan, [&](TrackStore &db) { edits::insert_point(db, pos, std::move(p), reindex_from); }))
        _push(new InsertPointCommand(*this, std::move(step), text));
}

void RoadbookDocument::to_trackpoint(int idx, const QString &text)
{
    PointPlan plan;
    plan.renumbers = true;
    plan.from = idx;
    plan.records = {_database_traccia[static_cast<size_t>(idx)]};
    if (auto step = PointCommandBase::run(*this, plan, [&](TrackStore &db) { edits::to_trackpoint(db, idx, _index.marked()); }))
        _push(new ToTrackpointCommand(*this, std::move(step), text));
}

void RoadbookDocument::delete_point(int idx, const QString &text)
{
    const TrackStore &db = _database_traccia;
    PointPlan plan;
    plan.reorders = true;
    plan.at = static_cast<size_t>(idx);
    plan.old_len = 1;
    plan.reindexes = true;
    plan.renumbers = true;
    // The first point becomes a note when it is none.
    plan.from = db.front()->is_waypoint() ? idx : 0;
    // Reads the record after idx, so idx must not be the last position. The two ends are listed
    // beside it, because a deletion can change them as well.
    plan.records = {db[static_cast<size_t>(idx) + 1], db.front(), db.back()};
    // The hand-over starts at or after the last waypoint before idx: the road types up to that
    // one stay as they are.
    const std::vector<int> &marked = _index.marked();
    // marked is in ascending order, as lower_bound needs. A reverse iterator made from its result
    // starts at the last entry below idx: with {0, 4, 9} and idx 9 the walk begins at 4, then goes
    // to 0. A marked point need not be a waypoint, hence the test inside.
    for (auto k = std::make_reverse_iterator(std::lower_bound(marked.begin(), marked.end(), idx)); k != marked.rend(); ++k)
        if (db[static_cast<size_t>(*k)]->is_waypoint()) {
            plan.hands_from = *k;
            break;
        }
    // Still INT_MAX means the walk met no waypoint before idx; -1 lies ahead of every position, so
    // no record is left out of the hand-over.
    if (plan.hands_from == INT_MAX)
        plan.hands_from = -1;
    const int reindex_from = _index.drift() ? 0 : idx;
    if (auto step = PointCommandBase::run(*this, plan, [&](TrackStore &store) {
            edits::delete_point(store, idx, _index.marked(), reindex_from);
        }))
        _push(new DeletePointCommand(*this, std::move(step), text));
}

bool RoadbookDocument::set_road_type_out(int idx, const Json &type, const QString &text)
{
    const TrackStore &db = _database_traccia;
    PointPlan plan;
    plan.records = {db[static_cast<size_t>(idx)]};
    // The next record is part of the edit too; the last point has none.
    if (static_cast<size_t>(idx) + 1 < db.size())
        plan.records.push_back(db[static_cast<size_t>(idx) + 1]);
    plan.hands_from = idx;
    auto step = PointCommandBase::run(*this, plan, [&](TrackStore &store) { edits::set_road_type_out(store, idx, type, _index.marked()); });
    // An empty step means the store came out as it was.
    if (!step)
        return false;
    _push(new RoadTypeOutCommand(*this, std::move(step), text));
    return true;
}

bool RoadbookDocument::reduce(TrackStore kept, const QString &text)
{
    // Takes no plan, unlike the single point edits, since any record may go or change. The order
    // matters: the kept records must be in the store before they are numbered and before its ends
    // are set as start and finish.
    auto step = PointCommandBase::run_whole(*this, [&kept](TrackStore &db) {
        db = std::move(kept);
        store::reindex(db);
        store::reset_start_finish(db);
    });
    if (!step)
        return false;
    _push(new ReductionCommand(*this, std::move(step), text));
    return true;
}

bool RoadbookDocument::invert(const QString &text)
{
    auto step = PointCommandBase::run_whole(*this, [](TrackStore &db) {
        // Swaps the pointers, not the records, so every TrackPoint stays the same object at a new
        // position. The numbers and the two ends are then worked out for the new order.
        std::reverse(db.begin(), db.end());
        store::reindex(db);
        store::reset_start_finish(db);
    });
    if (!step)
        return false;
    _push(new InversionCommand(*this, std::move(step), text));
    return true;
}

bool RoadbookDocument::set_note_text(int idx, const QString &testo, const QString &text)
{
    const TrackPointPtr &rec = _database_traccia[static_cast<size_t>(idx)];
    if (rec->testo == testo)
        return false;
    // The store is not written here: the command carries the old and new text, and its first redo
    // puts the new one into the record.
    _push(new NoteTextCommand(*this, rec, idx, rec->testo, testo, text));
    return true;
}

bool RoadbookDocument::set_stage(int idx, const Json &after, const QString &text)
{
    // Refused data and unchanged data both return false, so a caller cannot tell them apart from
    // the result.
    if (stage::fault(after))
        return false;
    const TrackPointPtr &rec = _database_traccia[static_cast<size_t>(idx)];
    // The normalized form is both compared and stored, so data that differs from the note's only
    // in a way normalizing removes pushes no step.
    Json now = stage::normalized(after);
    if (same_json(rec->stage, now))
        return false;
    _push(new NoteStageCommand(*this, rec, idx, rec->stage, std::move(now), text));
    return true;
}

bool RoadbookDocument::set_picture(int idx, const Json &after, const QString &text)
{
    // Same order as in set_stage: refuse, normalize, compare, push.
    if (picture::fault(after))
        return false;
    const TrackPointPtr &rec = _database_traccia[static_cast<size_t>(idx)];
    Json now = picture::normalized(after);
    if (same_json(rec->picture, now))
        return false;
    _push(new NotePictureCommand(*this, rec, idx, rec->picture, std::move(now), text));
    return true;
}

bool RoadbookDocument::set_cap(int idx, const Json &hdr, const Json &km, bool hide_btm, const QString &text)
{
    const TrackPointPtr &rec = _database_traccia[static_cast<size_t>(idx)];
    // Heading, distance and hide flag travel as one value, so a change to any of them is one step
    // and undo restores all three together.
    CapValue before = CapField::get(*rec), after{hdr, km, hide_btm};
    if (CapField::same(before, after))
        return false;
    // The heading alone picks the command: a null hdr is CAP off whatever km holds, and going from
    // one heading to another is CAP on again.
    if (hdr.is_null())
        _push(new CapOffCommand(*this, rec, idx, std::move(before), std::move(after), text));
    else
        _push(new CapOnCommand(*this, rec, idx, std::move(before), std::move(after), text));
    return true;
}

bool RoadbookDocument::set_branches(int idx, NoteEdit kind, const Json &after, const QString &text)
{
    // A null `before` makes _note_field take the record's present field as the old value.
    return _note_field(idx, kind, nullptr, after, text);
}

bool RoadbookDocument::set_icons(int idx, NoteEdit kind, const Json &after, const QString &text)
{
    return _note_field(idx, kind, nullptr, after, text);
}

bool RoadbookDocument::set_branches(int idx, NoteEdit kind, const Json &before, const Json &after, const QString &text)
{
    // The canvas has already written the record, so comparing with it would find no change; the
    // caller's `before` is what makes the step visible and undo possible.
    return _note_field(idx, kind, &before, after, text);
}

bool RoadbookDocument::set_icons(int idx, NoteEdit kind, const Json &before, const Json &after, const QString &text)
{
    return _note_field(idx, kind, &before, after, text);
}

namespace {

// Lets the switch below differ only in the command type; each of those types must take these same
// constructor arguments. The raw pointer is owned by the stack once pushed.
template <class Command>
DocumentCommand *field_command(RoadbookDocument &doc, const TrackPointPtr &rec, int idx, const Json &before,
                               const Json &after, const QString &text)
{
    return new Command(doc, rec, idx, before, after, text);
}

} // namespace

// kind alone decides between bivio and icone, not which setter was called, so a caller must pass a
// kind that fits the field.
bool RoadbookDocument::_note_field(int idx, NoteEdit kind, const Json *before, const Json &after, const QString &text)
{
    const TrackPointPtr &rec = _database_traccia[static_cast<size_t>(idx)];
    const bool branches = kind == NoteEdit::BranchAdd || kind == NoteEdit::BranchMove || kind == NoteEdit::BranchRotate
                       || kind == NoteEdit::BranchWidth || kind == NoteEdit::BranchDelete;
    const Json &was = before ? *before : (branches ? rec->bivio : rec->icone);
    // With a given `before` this also catches a gesture that ended where it began.
    if (same_json(was, after))
        return false;
    // Both values are copied before the command writes the record: `after` may be the field.
    DocumentCommand *command = nullptr;
    switch (kind) {
    case NoteEdit::BranchAdd: command = field_command<BranchAddCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::BranchMove: command = field_command<BranchMoveCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::BranchRotate: command = field_command<BranchRotateCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::BranchWidth: command = field_command<BranchWidthCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::BranchDelete: command = field_command<BranchDeleteCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::IconPlace: command = field_command<IconPlaceCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::IconMove: command = field_command<IconMoveCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::IconRotate: command = field_command<IconRotateCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::IconFlip: command = field_command<IconFlipCommand>(*this, rec, idx, was, after, text); break;
    case NoteEdit::IconDelete: command = field_command<IconDeleteCommand>(*this, rec, idx, was, after, text); break;
    // Text, CapOn and CapOff have their own setters and push nothing here.
    default: return false;
    }
    _push(command);
    return true;
}

// ------------------------------------------------------------------------- the history's bound

void RoadbookDocument::_push(DocumentCommand *command)
{
    // The first redo is the edit (or finds it in place); a step of the same gesture merges.
    _stack.push(command);
    // Counted afresh instead of adding the new command's bytes: a push also deletes the undone
    // steps beyond the current index, and a merge changes the step below and deletes the new
    // command. For the same reason `command` must not be used after the push.
    _recount_history();
    _trim();
}

void RoadbookDocument::_recount_history()
{
    _history_bytes = 0;
    // The cast is unchecked, so everything on the stack must be a DocumentCommand, including
    // whatever is pushed through undo_stack().
    for (int i = 0; i < _stack.count(); ++i)
        _history_bytes += static_cast<const DocumentCommand *>(_stack.command(i))->bytes();
}

void RoadbookDocument::set_history_limit(size_t bytes)
{
    _history_limit = bytes;
    _trim();
}

void RoadbookDocument::_trim()
{
    // index counts the steps in effect: those below it are done, those from it up to count - 1 are
    // undone.
    const int count = _stack.count(), index = _stack.index();
    if (_history_bytes <= _history_limit || count < 2)
        return;
    auto cost = [this](int i) { return static_cast<const DocumentCommand *>(_stack.command(i))->bytes(); };
    // The newest steps that fit in three quarters of the bound stay, so that an edit near the
    // bound does not rebuild the stack each time; the newest step and the current state always
    // stay, and so do the steps that were undone.
    const size_t keep = _history_limit / 4 * 3;
    int first = count - 1;
    size_t kept = cost(first);
    // Undone steps are taken whatever they cost, so first ends at or below index and index - first
    // is never negative. With costs 100, 50, 60, 40, all done, and a limit of 200, keep is 150:
    // 40, 60 and 50 fit exactly, the 100 does not, and first ends at 1.
    while (first > 0 && (first > index || kept + cost(first - 1) <= keep)) {
        --first;
        kept += cost(first);
    }
    // Nothing to drop, as when every step is undone; the history may then stay above its bound.
    if (first == 0)
        return;

    // The copies are made before the stack is cleared, since clearing deletes the originals.
    std::vector<DocumentCommand *> steps;
    steps.reserve(static_cast<size_t>(count - first));
    for (int i = first; i < count; ++i)
        steps.push_back(static_cast<const DocumentCommand *>(_stack.command(i))->clone());
    const int clean = _stack.cleanIndex();
    {
        // QUndoStack drops commands only from its bottom by count: it is filled again with
        // copies of the steps kept, none of them run, and the saved state kept where it was (or
        // lost with the steps dropped). The modified flag stays as it is.
        const QSignalBlocker quiet(&_stack);
        _replaying = true;
        _stack.clear();
        // A cleared stack counts as clean at index 0. When the saved state lay among the dropped
        // steps, or was lost before (-1), that must be undone, or the oldest kept state would pass
        // for the saved one.
        if (clean < first)
            _stack.resetClean();
        for (size_t k = 0; k < steps.size(); ++k) {
            // The mark is set before the push, as the clean index counts the steps beneath it:
            // with first 3 and clean 5 it is set when two steps are in.
            if (clean == first + static_cast<int>(k))
                _stack.setClean();
            _stack.push(steps[k]);
        }
        // A saved state after the newest step has no step following it, so the loop never meets
        // it.
        if (clean == count)
            _stack.setClean();
        // Moving back calls undo on steps the store has already undone, so _replaying must stay
        // true until this is over.
        _stack.setIndex(index - first);
        _replaying = false;
    }
    _history_bytes = kept;
    // The blocker held back the stack's own signals, so listeners are told the new index here,
    // once the stack and the byte count are settled.
    emit _stack.indexChanged(_stack.index());
    if (!_history_trimmed) {
        _history_trimmed = true;
        emit historyTrimmed();
    }
}

QString RoadbookDocument::undo()
{
    if (!_stack.canUndo())
        return QString();
    // Read before undoing, because afterwards undoText names the step before this one.
    const QString text = _stack.undoText();
    _stack.undo();
    return text;
}

QString RoadbookDocument::redo()
{
    if (!_stack.canRedo())
        return QString();
    // Read first for the same reason: after the redo, redoText names the following step.
    const QString text = _stack.redoText();
    _stack.redo();
    return text;
}
