// The roadbook document: edits recorded as undo steps, undo and redo, the history's bound, the change signals.
#include "document/roadbook_document.h"

#include "app/sequence_diff.h"

#include "track/edits.h"
#include "track/geo.h"
#include "track/store.h"

#include <QSignalBlocker>
#include <QUndoCommand>

#include <algorithm>
#include <climits>
#include <iterator>
#include <tuple>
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
    case Json::value_t::number_float:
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
        return a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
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

// The note's own fields: everything but the position number and the note numbers.
bool same_note(const TrackPoint &a, const TrackPoint &b)
{
    return same_place(a, b) && same_json(a.road_type_in, b.road_type_in)
        && same_json(a.road_type_out, b.road_type_out) && a.testo == b.testo
        && same_json(a.cap_hdr, b.cap_hdr) && same_json(a.cap_km, b.cap_km)
        && a.hide_cap_btm == b.hide_cap_btm && same_json(a.bivio, b.bivio)
        && same_json(a.icone, b.icone);
}

// Every field but the ones the order decides: the position number and, on a waypoint in both,
// its two note numbers.
bool same_but_order_fields(const TrackPoint &a, const TrackPoint &b)
{
    if (a.is_waypoint() != b.is_waypoint())
        return false;
    if (!a.is_waypoint() && !same_json(a.waypoint, b.waypoint))
        return false;
    return same_note(a, b);
}

// A waypoint numbered as the renumbering writes it: its rank among the waypoints, as an
// integer, in both copies.
bool ranked(const Json &j, long long rank)
{
    return j.type() == Json::value_t::number_integer && j.get<long long>() == rank;
}

bool ranked(const TrackPoint &p, long long rank) { return ranked(p.waypoint_nota, rank) && ranked(p.waypoint, rank); }

// How many records the two orders share at their start and, after that, at their end.
std::pair<size_t, size_t> kept_ends(const TrackStore &before, const TrackStore &now)
{
    return qv::common_ends(before.size(), now.size(), [&](size_t i, size_t j) { return before[i] == now[j]; });
}

// Replaces `old_len` elements of `v` at `at` by those of [first, last), each converted by `make`.
template <class T, class It, class Make>
void splice(std::vector<T> &v, size_t at, size_t old_len, It first, It last, Make make)
{
    const size_t new_len = static_cast<size_t>(std::distance(first, last));
    const size_t common = std::min(old_len, new_len);
    for (size_t k = 0; k < common; ++k, ++first)
        v[at + k] = make(*first);
    const auto tail = v.begin() + static_cast<std::ptrdiff_t>(at + common);
    if (old_len > common) {
        v.erase(tail, tail + static_cast<std::ptrdiff_t>(old_len - common));
    } else if (new_len > common) {
        std::vector<T> more;
        more.reserve(new_len - common);
        for (; first != last; ++first)
            more.push_back(make(*first));
        v.insert(tail, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
}

// ---- what a step costs in memory, estimated from the sizes of what it holds
constexpr size_t kBlock = 16;  // what the allocator adds to every block

size_t json_heap(const Json &j)
{
    switch (j.type()) {
    case Json::value_t::string:
        return sizeof(std::string) + kBlock + j.get_ref<const std::string &>().capacity();
    case Json::value_t::array: {
        const auto &a = j.get_ref<const Json::array_t &>();
        size_t n = sizeof(a) + 2 * kBlock + a.capacity() * sizeof(Json);
        for (const Json &e : a)
            n += json_heap(e);
        return n;
    }
    case Json::value_t::object: {
        const auto &o = j.get_ref<const Json::object_t &>();
        size_t n = sizeof(o) + 2 * kBlock + o.capacity() * sizeof(Json::object_t::value_type);
        for (const auto &[key, value] : o)
            n += (key.capacity() > 15 ? key.capacity() + kBlock : 0) + json_heap(value);
        return n;
    }
    case Json::value_t::binary:
        return sizeof(Json::binary_t) + 2 * kBlock + j.get_binary().capacity();
    default:
        return 0;
    }
}

size_t text_heap(const QString &s) { return s.isEmpty() ? 0 : kBlock + 16 + size_t(s.capacity()) * sizeof(QChar); }

// The heap a record's fields hold beyond the record itself.
size_t record_heap(const TrackPoint &p)
{
    return text_heap(p.testo) + json_heap(p.waypoint_nota) + json_heap(p.waypoint) + json_heap(p.road_type_in)
         + json_heap(p.road_type_out) + json_heap(p.cap_hdr) + json_heap(p.cap_km) + json_heap(p.bivio)
         + json_heap(p.icone);
}

// A record alive through a step alone (it is out of the store on one side): the record, its
// shared block and its fields.
size_t held_record(const TrackPoint &p) { return sizeof(TrackPoint) + 2 * sizeof(void *) + 2 * kBlock + record_heap(p); }

template <class T>
size_t vector_bytes(const std::vector<T> &v)
{
    return v.capacity() ? kBlock + v.capacity() * sizeof(T) : 0;
}

} // namespace

// One edit, as the undo stack keeps it. Side 0 is the state before the edit, side 1 the state
// after. The order changes as one run replaced at `at` (an insertion holds the inserted record,
// a deletion the deleted one, a reduction or inversion the runs it swapped); records whose own
// fields changed are held with the value of the side they are not on, swapped in and out; the
// fields the order decides are worked out again from it, but for the listed exceptions.
struct RoadbookDocument::Step {
    struct IndexAt {
        int pos;
        int indice;
    };
    struct NumbersAt {
        int pos;
        Json nota, copy;
    };
    // One side's fields that follow the order: from `index_from` on, every position number is the
    // position; from `number_from` on, every waypoint carries its rank among the waypoints (the
    // first of them ranked `rank_before` + 1). The positions listed hold other values.
    struct OrderRules {
        int index_from = INT_MAX;
        int number_from = INT_MAX;
        long long rank_before = 0;
        std::vector<IndexAt> indices;
        std::vector<NumbersAt> numbers;
        int from() const { return std::min(index_from, number_from); }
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
    DocumentValues values[2];
    size_t held = 0;   // records out of the store on one side, alive through this step
    size_t bytes = 0;  // the whole estimate

    size_t estimate(const QString &text) const
    {
        size_t n = sizeof(Step) + 2 * kBlock + held + text_heap(text) + vector_bytes(swapped);
        for (const TrackStore &r : run)
            n += vector_bytes(r);
        for (const Swapped &w : swapped)
            n += record_heap(w.other);
        for (const OrderRules &r : rules) {
            n += vector_bytes(r.indices) + vector_bytes(r.numbers);
            for (const NumbersAt &e : r.numbers)
                n += json_heap(e.nota) + json_heap(e.copy);
        }
        for (const DocumentValues &v : values)
            n += text_heap(v.titolo);
        return n;
    }
};

// The stack's entry for a step: the state it leads to is put back by the document.
class RoadbookDocument::Command : public QUndoCommand {
public:
    Command(RoadbookDocument *doc, std::shared_ptr<Step> step, const QString &text)
        : QUndoCommand(text), _doc(doc), _step(std::move(step))
    {
    }

    void redo() override
    {
        if (!_doc->_replaying)
            _doc->_restore(*_step, 1);
    }
    void undo() override
    {
        if (!_doc->_replaying)
            _doc->_restore(*_step, 0);
    }

    const std::shared_ptr<Step> &step() const { return _step; }

private:
    RoadbookDocument *_doc;
    std::shared_ptr<Step> _step;
};

// Every field but the position number.
static bool same_content(const TrackPoint &a, const TrackPoint &b)
{
    return same_json(a.waypoint_nota, b.waypoint_nota) && same_json(a.waypoint, b.waypoint) && same_note(a, b);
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

void RoadbookDocument::_refresh_shadow()
{
    _shadow_order = database_traccia;
    _shadow_values.clear();
    _shadow_values.reserve(database_traccia.size());
    _shadow_indices.clear();
    _shadow_indices.reserve(database_traccia.size());
    _shadow_waypoints.clear();
    _shadow_waypoints.reserve(database_traccia.size());
    for (const auto &p : database_traccia) {
        _shadow_values.push_back(std::make_unique<TrackPoint>(*p));
        _shadow_indices.push_back(p->indice);
        _shadow_waypoints.push_back(p->is_waypoint());
    }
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
    _history_bytes = 0;
    _history_trimmed = false;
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

namespace {

// One side of an edit as the comparison walks it, position by position in order: which records
// do not hold the numbers their place gives, and where the waypoints are.
struct SideScan {
    std::vector<int> waypoints;    // positions
    std::vector<int> odd_index;    // positions whose number is not the position
    std::vector<int> odd_numbers;  // waypoints not numbered by their rank
    int index_from = INT_MAX;      // the first position whose number changed with the order
    int number_from = INT_MAX;     // the first position whose note numbers changed with it

    void see(size_t pos, const TrackPoint &p, int indice)
    {
        if (indice != static_cast<int>(pos))
            odd_index.push_back(static_cast<int>(pos));
        if (p.is_waypoint()) {
            waypoints.push_back(static_cast<int>(pos));
            if (!ranked(p, static_cast<long long>(waypoints.size())))
                odd_numbers.push_back(static_cast<int>(pos));
        }
    }
};

} // namespace

bool RoadbookDocument::_record(const QString &text)
{
    auto step = std::make_shared<Step>();
    // The values as they stood after the last command; the title may have been set just now.
    step->values[0] = DocumentValues{_shadow_title, _shadow_points, _shadow_km, _shadow_notes};
    const TrackStore &db = database_traccia;
    const TrackStore &was = _shadow_order;
    // The copy's records carry their position numbers beside them.
    auto old = [this](size_t j) -> const TrackPoint & { return *_shadow_values[j]; };
    const std::vector<int> &old_index = _shadow_indices;
    const size_t nn = db.size(), no = was.size();
    const bool reordered = db != was;
    // An insertion or deletion keeps both ends of the order as they were: those records are
    // compared where they stand, and only the run between them is matched by identity.
    size_t head = nn, tail = 0;
    if (reordered)
        std::tie(head, tail) = kept_ends(was, db);

    SideScan side[2];
    bool moved = false, renoted = false;
    auto unchanged = [&](const TrackPoint &now, size_t j) {
        return now.indice == old_index[j] && same_content(now, old(j));
    };
    auto before_value = [&](size_t j) {
        TrackPoint v = old(j);
        v.indice = old_index[j];
        return v;
    };
    auto compare = [&](const TrackPointPtr &rec, size_t j, size_t i) {
        if (unchanged(*rec, j))
            return;
        const TrackPoint &before = old(j);
        if (!same_but_order_fields(*rec, before)) {
            step->swapped.push_back({rec, before_value(j)});
            moved = moved || !same_place(before, *rec);
            renoted = renoted || before.is_waypoint() != rec->is_waypoint();
            return;
        }
        // Only what the order decides changed: the rules of both sides will cover this record.
        if (rec->indice != old_index[j]) {
            side[0].index_from = std::min(side[0].index_from, static_cast<int>(j));
            side[1].index_from = std::min(side[1].index_from, static_cast<int>(i));
        }
        if (!same_json(rec->waypoint_nota, before.waypoint_nota) || !same_json(rec->waypoint, before.waypoint)) {
            side[0].number_from = std::min(side[0].number_from, static_cast<int>(j));
            side[1].number_from = std::min(side[1].number_from, static_cast<int>(i));
        }
    };

    for (size_t i = 0; i < head; ++i) {
        side[0].see(i, old(i), old_index[i]);
        side[1].see(i, *db[i], db[i]->indice);
        compare(db[i], i, i);
    }
    if (reordered) {
        step->reordered = true;
        step->at = head;
        step->run[0].assign(was.begin() + static_cast<std::ptrdiff_t>(head), was.end() - static_cast<std::ptrdiff_t>(tail));
        step->run[1].assign(db.begin() + static_cast<std::ptrdiff_t>(head), db.end() - static_cast<std::ptrdiff_t>(tail));
        std::unordered_map<const TrackPoint *, size_t> old_pos;
        old_pos.reserve(no - tail - head);
        for (size_t j = head; j < no - tail; ++j) {
            side[0].see(j, old(j), old_index[j]);
            old_pos.emplace(was[j].get(), j);
        }
        for (size_t i = head; i < nn - tail; ++i) {
            const TrackPointPtr &rec = db[i];
            side[1].see(i, *rec, rec->indice);
            const auto it = old_pos.find(rec.get());
            if (it == old_pos.end()) {
                // New to the store: the step keeps it alive while it is undone.
                step->held += held_record(*rec);
                continue;
            }
            compare(rec, it->second, i);
            old_pos.erase(it);
        }
        // Records that left the store, changed on their way out or not.
        for (const auto &[ptr, j] : old_pos) {
            step->held += held_record(old(j));
            if (!unchanged(*was[j], j))
                step->swapped.push_back({was[j], before_value(j)});
        }
        for (size_t k = 0; k < tail; ++k) {
            const size_t j = no - tail + k, i = nn - tail + k;
            side[0].see(j, old(j), old_index[j]);
            side[1].see(i, *db[i], db[i]->indice);
            compare(db[i], j, i);
        }
    }

    num_punti_traccia = static_cast<int>(nn);
    if (reordered || moved)
        km_totali = _distances.track_length_km(db);
    if (reordered || renoted)
        note_totali = static_cast<int>(side[1].waypoints.size());
    step->values[1] = _values();

    const bool ordered_fields = side[0].index_from != INT_MAX || side[0].number_from != INT_MAX;
    if (!reordered && step->swapped.empty() && !ordered_fields && same_values(step->values[0], step->values[1]))
        return false;

    // The rules of each side, with the records they do not describe.
    for (int s = 0; s < 2; ++s) {
        const SideScan &scan = side[s];
        Step::OrderRules &rules = step->rules[s];
        auto value_at = [&](int pos) -> const TrackPoint & {
            return s == 0 ? old(static_cast<size_t>(pos)) : *db[static_cast<size_t>(pos)];
        };
        rules.index_from = scan.index_from;
        if (scan.index_from != INT_MAX) {
            const auto from = std::lower_bound(scan.odd_index.begin(), scan.odd_index.end(), scan.index_from);
            rules.indices.reserve(static_cast<size_t>(scan.odd_index.end() - from));
            for (auto it = from; it != scan.odd_index.end(); ++it)
                rules.indices.push_back({*it, s == 0 ? old_index[static_cast<size_t>(*it)] : value_at(*it).indice});
        }
        rules.number_from = scan.number_from;
        if (scan.number_from != INT_MAX) {
            rules.rank_before = std::lower_bound(scan.waypoints.begin(), scan.waypoints.end(), scan.number_from)
                              - scan.waypoints.begin();
            const auto from = std::lower_bound(scan.odd_numbers.begin(), scan.odd_numbers.end(), scan.number_from);
            rules.numbers.reserve(static_cast<size_t>(scan.odd_numbers.end() - from));
            for (auto it = from; it != scan.odd_numbers.end(); ++it)
                rules.numbers.push_back({*it, value_at(*it).waypoint_nota, value_at(*it).waypoint});
        }
    }
    step->swapped.shrink_to_fit();

    // The copy and the listeners follow the new state through the same path as undo and redo.
    _follow(*step, 1, false, false);
    _push(std::move(step), text);
    return true;
}

void RoadbookDocument::_restore(Step &step, int s)
{
    // A store assigned from outside since the last command holds records the history does not
    // know: it goes on from the order the last command left.
    const bool foreign = database_traccia != _shadow_order;
    if (foreign)
        database_traccia = _shadow_order;
    if (step.reordered)
        splice(database_traccia, step.at, step.run[1 - s].size(), step.run[s].begin(), step.run[s].end(),
               [](const TrackPointPtr &p) { return p; });
    for (Step::Swapped &w : step.swapped)
        std::swap(*w.rec, w.other);
    const DocumentValues &doc = step.values[s];
    titolo = doc.titolo;
    num_punti_traccia = doc.num_punti_traccia;
    km_totali = doc.km_totali;
    note_totali = doc.note_totali;
    // The fields the order decides are written with the copy, below.
    _follow(step, s, true, foreign);
}

void RoadbookDocument::_follow(const Step &step, int s, bool restoring, bool foreign)
{
    const DocumentValues old_values{_shadow_title, _shadow_points, _shadow_km, _shadow_notes};
    const TrackStore &db = database_traccia;
    const bool reshaped = step.reordered || foreign;
    if (step.reordered) {
        const size_t old_len = step.run[1 - s].size();
        const auto first = step.run[s].begin(), last = step.run[s].end();
        splice(_shadow_order, step.at, old_len, first, last, [](const TrackPointPtr &p) { return p; });
        splice(_shadow_values, step.at, old_len, first, last,
               [](const TrackPointPtr &p) { return std::make_unique<TrackPoint>(*p); });
        splice(_shadow_indices, step.at, old_len, first, last, [](const TrackPointPtr &p) { return p->indice; });
        splice(_shadow_waypoints, step.at, old_len, first, last,
               [](const TrackPointPtr &p) { return static_cast<char>(p->is_waypoint()); });
    }

    // What changed, for the listeners, against the state before.
    std::optional<int> first_pos, last_pos;
    std::optional<long long> first_note, last_note;  // note numbers, when no distance moved
    bool wide = false;  // places or waypoints changed: distances of every later note move
    auto touched = [&](int pos, const TrackPoint &now) {
        first_pos = first_pos ? std::min(*first_pos, pos) : pos;
        last_pos = last_pos ? std::max(*last_pos, pos) : pos;
        if (now.is_waypoint()) {
            const long long num = jsonutil::as_int_or_zero(now.waypoint_nota);
            first_note = first_note ? std::min(*first_note, num) : num;
            last_note = last_note ? std::max(*last_note, num) : num;
        }
    };
    auto position_of = [&db](const TrackPointPtr &rec) -> std::optional<int> {
        const int i = rec->indice;
        if (i >= 0 && i < static_cast<int>(db.size()) && db[static_cast<size_t>(i)] == rec)
            return i;
        const auto it = std::find(db.begin(), db.end(), rec);
        if (it == db.end())
            return std::nullopt;
        return static_cast<int>(it - db.begin());
    };
    for (const Step::Swapped &w : step.swapped) {
        const auto pos = position_of(w.rec);
        if (!pos)
            continue;
        const size_t at = static_cast<size_t>(*pos);
        TrackPoint &copy = *_shadow_values[at];
        if (!same_place(copy, *w.rec) || copy.is_waypoint() != w.rec->is_waypoint())
            wide = true;
        touched(*pos, *w.rec);
        copy = *w.rec;
        _shadow_indices[at] = w.rec->indice;
        _shadow_waypoints[at] = w.rec->is_waypoint();
    }

    // The fields the order decides, where the rules of this side reach: worked out from the
    // rules for the copy (and, on undo and redo, for the store), so that only the waypoints'
    // records are visited for their numbers.
    const Step::OrderRules &rules = step.rules[s];
    const int n = static_cast<int>(db.size());
    {
        long long rank = rules.rank_before;
        auto odd = rules.numbers.begin();
        for (int pos = rules.number_from; pos < n; ++pos) {
            if (!_shadow_waypoints[static_cast<size_t>(pos)])
                continue;
            ++rank;
            while (odd != rules.numbers.end() && odd->pos < pos)
                ++odd;
            const bool listed = odd != rules.numbers.end() && odd->pos == pos;
            auto put = [&](TrackPoint &p) {
                if (listed) {
                    if (!same_json(p.waypoint_nota, odd->nota) || !same_json(p.waypoint, odd->copy)) {
                        p.waypoint_nota = odd->nota;
                        p.waypoint = odd->copy;
                        return true;
                    }
                } else if (!ranked(p, rank)) {
                    p.waypoint_nota = rank;
                    p.waypoint = rank;
                    return true;
                }
                return false;
            };
            if (restoring)
                put(*db[static_cast<size_t>(pos)]);
            TrackPoint &copy = *_shadow_values[static_cast<size_t>(pos)];
            if (put(copy))
                touched(pos, copy);
        }
    }
    {
        auto odd = rules.indices.begin();
        for (int pos = rules.index_from; pos < n; ++pos) {
            int indice = pos;
            if (odd != rules.indices.end() && odd->pos == pos)
                indice = (odd++)->indice;
            if (restoring)
                db[static_cast<size_t>(pos)]->indice = indice;
            int &copy = _shadow_indices[static_cast<size_t>(pos)];
            if (copy != indice) {
                copy = indice;
                if (!reshaped)
                    touched(pos, *_shadow_values[static_cast<size_t>(pos)]);
            }
        }
    }
    _shadow_title = titolo;
    _shadow_points = num_punti_traccia;
    _shadow_km = km_totali;
    _shadow_notes = note_totali;

    if (reshaped) {
        first_pos = foreign ? 0 : static_cast<int>(step.at);
        wide = true;
        emit pointsReshaped(*first_pos);
    } else if (first_pos) {
        emit pointsChanged(*first_pos, *last_pos);
    }

    if (first_pos) {
        const int count = static_cast<int>(db.size());
        if (wide && count > 0) {
            // The note whose leg holds the first change, and every note after it.
            int from_note = 1;
            for (int k = std::min(*first_pos, count - 1); k >= 0; --k)
                if (db[static_cast<size_t>(k)]->is_waypoint()) {
                    from_note = std::max(1, static_cast<int>(jsonutil::as_int_or_zero(db[static_cast<size_t>(k)]->waypoint_nota)));
                    break;
                }
            if (from_note <= note_totali)
                emit notesChanged(from_note, note_totali);
        } else if (first_note) {
            emit notesChanged(static_cast<int>(*first_note), static_cast<int>(*last_note));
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

// ------------------------------------------------------------------------- the history's bound

void RoadbookDocument::_push(std::shared_ptr<Step> step, const QString &text)
{
    step->bytes = step->estimate(text) + sizeof(Command) + kBlock;
    // The steps that were undone go with the push.
    for (int i = _stack.index(); i < _stack.count(); ++i)
        _history_bytes -= static_cast<const Command *>(_stack.command(i))->step()->bytes;
    _history_bytes += step->bytes;
    _replaying = true;
    _stack.push(new Command(this, std::move(step), text));
    _replaying = false;
    _trim();
}

void RoadbookDocument::set_history_limit(size_t bytes)
{
    _history_limit = bytes;
    _trim();
}

void RoadbookDocument::_trim()
{
    const int count = _stack.count(), index = _stack.index();
    if (_history_bytes <= _history_limit || count < 2)
        return;
    auto cost = [this](int i) { return static_cast<const Command *>(_stack.command(i))->step()->bytes; };
    // The newest steps that fit in three quarters of the bound stay, so that an edit near the
    // bound does not rebuild the stack each time; the newest step and the current state always
    // stay, and so do the steps that were undone.
    const size_t keep = _history_limit / 4 * 3;
    int first = count - 1;
    size_t kept = cost(first);
    while (first > 0 && (first > index || kept + cost(first - 1) <= keep)) {
        --first;
        kept += cost(first);
    }
    if (first == 0)
        return;

    std::vector<std::pair<std::shared_ptr<Step>, QString>> steps;
    steps.reserve(static_cast<size_t>(count - first));
    for (int i = first; i < count; ++i) {
        const auto *c = static_cast<const Command *>(_stack.command(i));
        steps.emplace_back(c->step(), c->text());
    }
    const int clean = _stack.cleanIndex();
    {
        // QUndoStack drops commands only from its bottom by count: it is filled again with the
        // steps kept, none of them run, and the saved state kept where it was (or lost with the
        // steps dropped). The modified flag stays as it is.
        const QSignalBlocker quiet(&_stack);
        _replaying = true;
        _stack.clear();
        if (clean < first)
            _stack.resetClean();
        for (size_t k = 0; k < steps.size(); ++k) {
            if (clean == first + static_cast<int>(k))
                _stack.setClean();
            _stack.push(new Command(this, steps[k].first, steps[k].second));
        }
        if (clean == count)
            _stack.setClean();
        _stack.setIndex(index - first);
        _replaying = false;
    }
    _history_bytes = kept;
    emit _stack.indexChanged(_stack.index());
    if (!_history_trimmed) {
        _history_trimmed = true;
        emit historyTrimmed();
    }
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
