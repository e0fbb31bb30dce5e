// The roadbook document: recording edits as commands, undo and redo, and the change signals.
#include "document/roadbook_document.h"

#include "app/sequence_diff.h"

#include "track/edits.h"
#include "track/geo.h"
#include "track/store.h"

#include <QUndoCommand>

#include <algorithm>
#include <unordered_map>

bool same_json(const Json &a, const Json &b)
{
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
        for (; ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_json(ia.value(), ib.value()))
                return false;
        return true;
    }
    case Json::value_t::number_float: {
        return qv::same_bits(a.get<double>(), b.get<double>());
    }
    default:
        return a == b;
    }
}

namespace {

bool same_double(double x, double y) { return qv::same_bits(x, y); }

bool same_place(const TrackPoint &a, const TrackPoint &b)
{
    return same_double(a.lat_trackpoint, b.lat_trackpoint) && same_double(a.lon_trackpoint, b.lon_trackpoint);
}

bool same_values(const DocumentValues &a, const DocumentValues &b)
{
    return a.titolo == b.titolo && a.num_punti_traccia == b.num_punti_traccia
        && same_double(a.km_totali, b.km_totali) && a.note_totali == b.note_totali;
}

// One edit: the records it touched with their contents before and after, the record order
// when it changed, and the document values.
// How many records the two orders share at their start and, after that, at their end.
std::pair<size_t, size_t> kept_ends(const TrackStore &before, const TrackStore &now)
{
    return qv::common_ends(before.size(), now.size(), [&](size_t i, size_t j) { return before[i] == now[j]; });
}

class EditCommand : public QUndoCommand {
public:
    EditCommand(RoadbookDocument *doc, const QString &text) : QUndoCommand(text), _doc(doc) {}

    void redo() override
    {
        // The edit is already in the store when the command is pushed.
        if (_first) {
            _first = false;
            return;
        }
        _doc->_apply(order_after, after, indices_after, values_after, true);
    }
    void undo() override { _doc->_apply(order_before, before, indices_before, values_before, true); }

    std::optional<TrackStore> order_before, order_after;
    std::vector<RoadbookDocument::RecordState> before, after;
    // Records whose position number alone changed (renumbered after an insertion or deletion):
    // the number is all they need to keep, which spares a copy of half a long track.
    std::vector<RoadbookDocument::IndexState> indices_before, indices_after;
    DocumentValues values_before, values_after;

private:
    RoadbookDocument *_doc;
    bool _first = true;
};

} // namespace

// Every field but the position number.
bool same_content(const TrackPoint &a, const TrackPoint &b)
{
    return same_place(a, b) && same_json(a.waypoint_nota, b.waypoint_nota)
        && same_json(a.waypoint, b.waypoint) && same_json(a.road_type_in, b.road_type_in)
        && same_json(a.road_type_out, b.road_type_out) && a.testo == b.testo
        && same_json(a.cap_hdr, b.cap_hdr) && same_json(a.cap_km, b.cap_km)
        && a.hide_cap_btm == b.hide_cap_btm && same_json(a.bivio, b.bivio)
        && same_json(a.icone, b.icone);
}

bool same_record(const TrackPoint &a, const TrackPoint &b) { return a.indice == b.indice && same_content(a, b); }

RoadbookDocument::RoadbookDocument(QObject *parent) : QObject(parent)
{
    connect(&_stack, &QUndoStack::cleanChanged, this, [this](bool clean) {
        file_modificato_flag = !clean;
        emit modifiedChanged(!clean);
    });
}

RoadbookDocument::~RoadbookDocument() = default;

DocumentValues RoadbookDocument::_values() const
{
    return DocumentValues{titolo, num_punti_traccia, km_totali, note_totali};
}

bool RoadbookDocument::_splice_shadow(const TrackStore &old_order, const std::vector<RecordState> &values,
                                      const std::vector<IndexState> &indices)
{
    const TrackStore &db = database_traccia;
    const size_t nn = db.size(), no = old_order.size();
    if (_shadow_values.size() != no)
        return false;
    const auto [head, tail] = kept_ends(old_order, db);
    // The run between the kept ends is copied anew; the kept records that the command changed
    // are found by their position number, which a renumbered store keeps equal to the position.
    const auto first = _shadow_values.begin() + static_cast<std::ptrdiff_t>(head);
    _shadow_values.erase(first, _shadow_values.begin() + static_cast<std::ptrdiff_t>(no - tail));
    std::vector<TrackPoint> middle;
    middle.reserve(nn - tail - head);
    for (size_t i = head; i < nn - tail; ++i)
        middle.push_back(*db[i]);
    _shadow_values.insert(_shadow_values.begin() + static_cast<std::ptrdiff_t>(head),
                          std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    auto at = [&db](const TrackPointPtr &rec) -> std::optional<size_t> {
        const int i = rec->indice;
        if (i >= 0 && static_cast<size_t>(i) < db.size() && db[static_cast<size_t>(i)] == rec)
            return static_cast<size_t>(i);
        return std::nullopt;
    };
    for (const IndexState &s : indices) {
        const auto pos = at(s.rec);
        if (!pos)
            return false;
        _shadow_values[*pos].indice = s.rec->indice;
    }
    for (const RecordState &s : values) {
        const auto pos = at(s.rec);
        if (!pos) {
            // A record that left the store needs no copy; one still in it must be found.
            if (std::find(db.begin(), db.end(), s.rec) != db.end())
                return false;
            continue;
        }
        _shadow_values[*pos] = *s.rec;
    }
    _shadow_order = db;
    return true;
}

void RoadbookDocument::_refresh_shadow()
{
    _shadow_order = database_traccia;
    _shadow_values.clear();
    _shadow_values.reserve(database_traccia.size());
    for (const auto &p : database_traccia)
        _shadow_values.push_back(*p);
}

void RoadbookDocument::start_new(TrackStore store, const QString &gpx_name, const QString &title, int notes)
{
    database_traccia = std::move(store);
    nome_file_gpx = gpx_name;
    titolo = title;
    num_punti_traccia = static_cast<int>(database_traccia.size());
    km_totali = geo::track_length_km(database_traccia);
    note_totali = notes;
    _refresh_shadow();
    _shadow_title = titolo;
    _shadow_points = num_punti_traccia;
    _shadow_km = km_totali;
    _shadow_notes = note_totali;
    _stack.clear();
    _stack.setClean();
    file_modificato_flag = false;
    emit trackReplaced();
    emit totalsChanged();
    emit titleChanged(titolo);
    emit modifiedChanged(false);
}

void RoadbookDocument::mark_saved()
{
    _stack.setClean();
    if (file_modificato_flag) {
        file_modificato_flag = false;
        emit modifiedChanged(false);
    }
}

bool RoadbookDocument::edit(const QString &text, const std::function<void(TrackStore &)> &change)
{
    change(database_traccia);
    return _record(text);
}

bool RoadbookDocument::commit(const QString &text) { return _record(text); }

bool RoadbookDocument::set_title(const QString &title, const QString &text)
{
    if (title == titolo)
        return false;
    titolo = title;
    return _record(text);
}

bool RoadbookDocument::_record(const QString &text)
{
    auto cmd = std::make_unique<EditCommand>(this, text);
    // The values as they stood after the last command; the title may have been set just now.
    cmd->values_before = DocumentValues{_shadow_title, _shadow_points, _shadow_km, _shadow_notes};
    const TrackStore &db = database_traccia;
    const bool reordered = db != _shadow_order;
    bool moved = false, renoted = false;
    auto note = [&](const TrackPointPtr &rec, const TrackPoint &old) {
        cmd->before.push_back({rec, old});
        cmd->after.push_back({rec, *rec});
        moved = moved || !same_place(old, *rec);
        renoted = renoted || old.is_waypoint() != rec->is_waypoint();
    };
    if (!reordered) {
        for (size_t i = 0; i < db.size(); ++i)
            if (!same_record(*db[i], _shadow_values[i]))
                note(db[i], _shadow_values[i]);
    } else {
        // An insertion or deletion keeps both ends of the order as they were: those records are
        // compared where they stand, and only the run between them is matched by identity.
        const TrackStore &was = _shadow_order;
        const size_t nn = db.size(), no = was.size();
        const auto [head, tail] = kept_ends(was, db);
        auto compare = [&](const TrackPointPtr &rec, const TrackPoint &old) {
            if (same_record(*rec, old))
                return;
            if (same_content(*rec, old)) {
                cmd->indices_before.push_back({rec, old.indice});
                cmd->indices_after.push_back({rec, rec->indice});
            } else {
                note(rec, old);
            }
        };
        for (size_t i = 0; i < head; ++i)
            compare(db[i], _shadow_values[i]);
        for (size_t t = 0; t < tail; ++t)
            compare(db[nn - 1 - t], _shadow_values[no - 1 - t]);
        std::unordered_map<const TrackPoint *, size_t> old_pos;
        old_pos.reserve(no - tail - head);
        for (size_t i = head; i < no - tail; ++i)
            old_pos.emplace(was[i].get(), i);
        for (size_t i = head; i < nn - tail; ++i) {
            const TrackPointPtr &rec = db[i];
            const auto it = old_pos.find(rec.get());
            if (it == old_pos.end()) {
                cmd->after.push_back({rec, *rec});
                continue;
            }
            compare(rec, _shadow_values[it->second]);
            old_pos.erase(it);
        }
        // Records that left the store and were changed on the way out.
        for (const auto &[ptr, i] : old_pos)
            if (!same_record(*_shadow_order[i], _shadow_values[i]))
                note(_shadow_order[i], _shadow_values[i]);
        cmd->order_before = _shadow_order;
        cmd->order_after = db;
    }

    num_punti_traccia = static_cast<int>(db.size());
    if (reordered || moved)
        km_totali = _distances.track_length_km(db);
    if (reordered || renoted)
        note_totali = store::count_waypoints(db);
    cmd->values_after = _values();

    if (!reordered && cmd->before.empty() && same_values(cmd->values_before, cmd->values_after))
        return false;

    // Restores and announces the new state through the same path as undo and redo.
    _apply(cmd->order_after, cmd->after, cmd->indices_after, cmd->values_after, false);
    _stack.push(cmd.release());
    return true;
}

void RoadbookDocument::_apply(const std::optional<TrackStore> &order, const std::vector<RecordState> &values,
                              const std::vector<IndexState> &indices, const DocumentValues &doc, bool restoring)
{
    const DocumentValues old_values{_shadow_title, _shadow_points, _shadow_km, _shadow_notes};
    // A store assigned from outside the document since the last command: its records are not
    // the ones the copy follows, so the copy is taken again and every position counts as new.
    const bool foreign = !order && database_traccia != _shadow_order;
    // The order the copy followed, needed only when the copy is taken again below.
    const TrackStore old_order = (order || foreign) ? std::move(_shadow_order) : TrackStore();
    if (order)
        database_traccia = *order;
    for (const IndexState &s : indices)
        s.rec->indice = s.indice;
    for (const RecordState &s : values)
        *s.rec = s.value;
    titolo = doc.titolo;
    num_punti_traccia = doc.num_punti_traccia;
    km_totali = doc.km_totali;
    note_totali = doc.note_totali;

    // What changed, for the listeners, against the state before.
    const TrackStore &db = database_traccia;
    std::optional<int> first_pos, last_pos;
    bool wide = false;  // places or waypoints changed: distances of every later note move
    auto position_of = [&db](const TrackPointPtr &rec) -> std::optional<int> {
        const int i = rec->indice;
        if (i >= 0 && i < static_cast<int>(db.size()) && db[static_cast<size_t>(i)] == rec)
            return i;
        const auto it = std::find(db.begin(), db.end(), rec);
        if (it == db.end())
            return std::nullopt;
        return static_cast<int>(it - db.begin());
    };
    if (order || foreign) {
        size_t k = 0;
        while (!foreign && k < db.size() && k < old_order.size() && db[k] == old_order[k])
            ++k;
        first_pos = static_cast<int>(k);
        wide = true;
    } else {
        for (const RecordState &s : values) {
            const auto pos = position_of(s.rec);
            if (!pos)
                continue;
            const TrackPoint &old = _shadow_values[static_cast<size_t>(*pos)];
            if (!same_place(old, *s.rec) || old.is_waypoint() != s.rec->is_waypoint())
                wide = true;
            first_pos = first_pos ? std::min(*first_pos, *pos) : *pos;
            last_pos = last_pos ? std::max(*last_pos, *pos) : *pos;
        }
    }
    if (order || foreign) {
        if (foreign || !_splice_shadow(old_order, values, indices))
            _refresh_shadow();
    } else {
        for (const RecordState &s : values)
            if (const auto pos = position_of(s.rec))
                _shadow_values[static_cast<size_t>(*pos)] = *s.rec;
    }
    _shadow_title = titolo;
    _shadow_points = num_punti_traccia;
    _shadow_km = km_totali;
    _shadow_notes = note_totali;

    if (order || foreign)
        emit pointsReshaped(*first_pos);
    else if (first_pos)
        emit pointsChanged(*first_pos, *last_pos);

    if (first_pos) {
        auto note_of = [&db](int pos) {
            return static_cast<int>(jsonutil::as_int_or_zero(db[static_cast<size_t>(pos)]->waypoint_nota));
        };
        const int n = static_cast<int>(db.size());
        if (wide && n > 0) {
            // The note whose leg holds the first change, and every note after it.
            int first_note = 1;
            for (int k = std::min(*first_pos, n - 1); k >= 0; --k)
                if (db[static_cast<size_t>(k)]->is_waypoint()) {
                    first_note = std::max(1, note_of(k));
                    break;
                }
            if (first_note <= note_totali)
                emit notesChanged(first_note, note_totali);
        } else {
            std::optional<int> lo, hi;
            for (const RecordState &s : values)
                if (s.rec->is_waypoint())
                    if (position_of(s.rec)) {
                        const int num = static_cast<int>(jsonutil::as_int_or_zero(s.rec->waypoint_nota));
                        lo = lo ? std::min(*lo, num) : num;
                        hi = hi ? std::max(*hi, num) : num;
                    }
            if (lo)
                emit notesChanged(*lo, *hi);
        }
    }
    if (old_values.num_punti_traccia != num_punti_traccia || !same_double(old_values.km_totali, km_totali)
        || old_values.note_totali != note_totali)
        emit totalsChanged();
    if (old_values.titolo != titolo)
        emit titleChanged(titolo);
    if (restoring)
        emit restored();
}

// ------------------------------------------------------------------------- the editing rules

int RoadbookDocument::add_waypoint(int idx, const QString &text)
{
    int num = 0;
    edit(text, [&](TrackStore &db) { num = edits::add_waypoint(db, idx); });
    return num;
}

void RoadbookDocument::move_point(int idx, double lat, double lon, const QString &text)
{
    edit(text, [&](TrackStore &db) {
        TrackPoint &p = *db[static_cast<size_t>(idx)];
        p.lon_trackpoint = lon;
        p.lat_trackpoint = lat;
    });
}

void RoadbookDocument::insert_point(int pos, TrackPointPtr p, const QString &text)
{
    edit(text, [&](TrackStore &db) { edits::insert_point(db, pos, std::move(p)); });
}

void RoadbookDocument::to_trackpoint(int idx, const QString &text)
{
    edit(text, [&](TrackStore &db) { edits::to_trackpoint(db, idx); });
}

void RoadbookDocument::delete_point(int idx, const QString &text)
{
    edit(text, [&](TrackStore &db) { edits::delete_point(db, idx); });
}

bool RoadbookDocument::set_road_type_out(int idx, const Json &type, const QString &text)
{
    return edit(text, [&](TrackStore &db) { edits::set_road_type_out(db, idx, type); });
}

bool RoadbookDocument::reshape(const QString &text, const std::function<void(TrackStore &)> &change)
{
    return edit(text, change);
}

QString RoadbookDocument::undo()
{
    if (!_stack.canUndo())
        return QString();
    const QString text = _stack.undoText();
    _stack.undo();
    return text;
}

QString RoadbookDocument::redo()
{
    if (!_stack.canRedo())
        return QString();
    const QString text = _stack.redoText();
    _stack.redo();
    return text;
}
