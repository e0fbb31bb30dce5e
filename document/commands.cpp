// The document's commands: what each keeps of its edit, how it puts either side back, the
// ranges it tells the listeners.
#include "document/commands.h"

#include "app/sequence_diff.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_set>

bool merges(int kind)
{
    switch (kind) {
    case kBranchMove:
    case kBranchRotate:
    case kIconMove:
    case kIconRotate:
    case kIconFlip:
        return true;
    default:
        return false;
    }
}

namespace {

bool same_double(double x, double y) { return qv::same_bits(x, y); }

bool same_place(const TrackPoint &a, const TrackPoint &b)
{
    return same_double(a.lat_trackpoint, b.lat_trackpoint) && same_double(a.lon_trackpoint, b.lon_trackpoint);
}

// The note's own fields: everything but the position number and the note numbers.
bool same_note(const TrackPoint &a, const TrackPoint &b)
{
    return same_place(a, b) && same_json(a.road_type_in, b.road_type_in)
        && same_json(a.road_type_out, b.road_type_out) && a.testo == b.testo
        && same_json(a.cap_hdr, b.cap_hdr) && same_json(a.cap_km, b.cap_km)
        && a.hide_cap_btm == b.hide_cap_btm && same_json(a.bivio, b.bivio)
        && same_json(a.icone, b.icone) && same_json(a.stage, b.stage)
        && same_json(a.picture, b.picture);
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

// `value` as a whole number of `kind` (signed, unsigned or decimal), when it can be one.
bool whole_of_kind(const Json &j, long long value, Json::value_t kind)
{
    if (j.type() != kind)
        return false;
    switch (kind) {
    case Json::value_t::number_integer: return j.get<long long>() == value;
    case Json::value_t::number_unsigned: return value >= 0 && j.get<unsigned long long>() == static_cast<unsigned long long>(value);
    case Json::value_t::number_float: return qv::same_bits(j.get<double>(), static_cast<double>(value));
    default: return false;
    }
}

Json make_whole(long long value, Json::value_t kind)
{
    switch (kind) {
    case Json::value_t::number_unsigned: return static_cast<unsigned long long>(value);
    case Json::value_t::number_float: return static_cast<double>(value);
    default: return value;
    }
}

// A waypoint numbered as the renumbering writes it: its rank among the waypoints, as a whole
// number of the rule's kind, in both copies.
bool ranked(const TrackPoint &p, long long rank, Json::value_t kind = Json::value_t::number_integer)
{
    return whole_of_kind(p.waypoint_nota, rank, kind) && whole_of_kind(p.waypoint, rank, kind);
}

// Replaces `old_len` elements of `v` at `at` by those of [first, last).
void splice(TrackStore &v, size_t at, size_t old_len, TrackStore::const_iterator first, TrackStore::const_iterator last)
{
    const auto pos = v.begin() + static_cast<std::ptrdiff_t>(at);
    const size_t new_len = static_cast<size_t>(std::distance(first, last));
    const size_t common = std::min(old_len, new_len);
    std::copy(first, first + static_cast<std::ptrdiff_t>(common), pos);
    const auto tail = pos + static_cast<std::ptrdiff_t>(common);
    if (old_len > common)
        v.erase(tail, tail + static_cast<std::ptrdiff_t>(old_len - common));
    else if (new_len > common)
        v.insert(tail, first + static_cast<std::ptrdiff_t>(common), last);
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
         + json_heap(p.icone) + json_heap(p.stage) + json_heap(p.picture);
}

// A record alive through a step alone (it is out of the store on one side): the record, its
// shared block and its fields.
size_t held_record(const TrackPoint &p) { return sizeof(TrackPoint) + 2 * sizeof(void *) + 2 * kBlock + record_heap(p); }

template <class T>
size_t vector_bytes(const std::vector<T> &v)
{
    return v.capacity() ? kBlock + v.capacity() * sizeof(T) : 0;
}

size_t estimate(const PointStep &s, const QString &text)
{
    size_t n = sizeof(PointStep) + 2 * kBlock + s.held + text_heap(text) + vector_bytes(s.swapped);
    for (const TrackStore &r : s.run)
        n += vector_bytes(r);
    for (const PointStep::Swapped &w : s.swapped)
        n += record_heap(w.other);
    for (const PointStep::OrderRules &r : s.rules) {
        n += vector_bytes(r.indices) + vector_bytes(r.numbers);
        for (const PointStep::NumbersAt &e : r.numbers)
            n += json_heap(e.nota) + json_heap(e.copy);
    }
    for (const PointStep::HandRules &h : s.hands) {
        n += vector_bytes(h.odd);
        for (const PointStep::InAt &e : h.odd)
            n += json_heap(e.in);
    }
    for (const DocumentValues &v : s.values)
        n += text_heap(v.titolo);
    return n;
}

bool same_values(const DocumentValues &a, const DocumentValues &b)
{
    return a.titolo == b.titolo && a.num_punti_traccia == b.num_punti_traccia
        && same_double(a.km_totali, b.km_totali) && a.note_totali == b.note_totali;
}

// One side's fields that follow the order, read from the store as it stands: every position
// number and waypoint's numbers not as the order writes them is listed. Returns the number of
// waypoints.
// The index tells where the waypoints are and whether any position number is not its position,
// so only those records are read.
int read_rules(const TrackStore &db, const metrics::TrackIndex &index, bool indices, bool numbers, int from,
               PointStep::OrderRules &r)
{
    int waypoints = 0;
    int first_odd_number = INT_MAX;
    std::vector<PointStep::NumbersAt> odd_numbers;
    std::vector<int> wp_pos;  // to find the rank before a position
    if (indices && index.drift())
        for (size_t i = 0; i < db.size(); ++i)
            if (db[i]->indice != static_cast<int>(i))
                r.indices.push_back({static_cast<int>(i), db[i]->indice});
    bool kind_known = false;
    for (const int pos : index.marked()) {
        const TrackPoint &p = *db[static_cast<size_t>(pos)];
        if (!p.is_waypoint())
            continue;
        ++waypoints;
        if (!numbers)
            continue;
        wp_pos.push_back(pos);
        // The ranks' kind is the first waypoint's, when it is ranked.
        if (!kind_known) {
            kind_known = true;
            if (p.waypoint_nota.type() == Json::value_t::number_unsigned && ranked(p, waypoints, Json::value_t::number_unsigned))
                r.rank_kind = Json::value_t::number_unsigned;
        }
        if (!ranked(p, waypoints, r.rank_kind)) {
            first_odd_number = std::min(first_odd_number, pos);
            odd_numbers.push_back({pos, p.waypoint_nota, p.waypoint});
        }
    }
    if (indices)
        r.index_from = std::min(from, r.indices.empty() ? INT_MAX : r.indices.front().pos);
    if (numbers) {
        // The renumbering writes signed numbers from the first waypoint on: ranks of another
        // kind all change.
        r.number_from = std::min(r.rank_kind == Json::value_t::number_integer ? from : 0, first_odd_number);
        r.rank_before = std::lower_bound(wp_pos.begin(), wp_pos.end(), r.number_from) - wp_pos.begin();
        r.numbers = std::move(odd_numbers);
    }
    return waypoints;
}

// Writes side `r`'s fields that follow the order into the store, whose marked points the index
// lists.
void write_rules(TrackStore &db, const metrics::TrackIndex &index, const PointStep::OrderRules &r)
{
    const int n = static_cast<int>(db.size());
    long long rank = r.rank_before;
    auto odd_n = r.numbers.begin();
    const std::vector<int> &marked = index.marked();
    for (auto at = std::lower_bound(marked.begin(), marked.end(), r.number_from); at != marked.end(); ++at) {
        const int pos = *at;
        TrackPoint &p = *db[static_cast<size_t>(pos)];
        if (!p.is_waypoint())
            continue;
        ++rank;
        while (odd_n != r.numbers.end() && odd_n->pos < pos)
            ++odd_n;
        if (odd_n != r.numbers.end() && odd_n->pos == pos) {
            p.waypoint_nota = odd_n->nota;
            p.waypoint = odd_n->copy;
        } else if (!ranked(p, rank, r.rank_kind)) {
            p.waypoint_nota = make_whole(rank, r.rank_kind);
            p.waypoint = make_whole(rank, r.rank_kind);
        }
    }
    auto odd_i = r.indices.begin();
    for (int pos = r.index_from; pos < n; ++pos) {
        while (odd_i != r.indices.end() && odd_i->pos < pos)
            ++odd_i;
        db[static_cast<size_t>(pos)]->indice =
            odd_i != r.indices.end() && odd_i->pos == pos ? odd_i->indice : pos;
    }
}

// Calls `each(pos, point, handed)` for every waypoint after `after`, in order, with the whole
// number the waypoint before it hands on (none for the first waypoint of the store).
template <class Each>
void for_hand_over(const TrackStore &db, const metrics::TrackIndex &index, int after, Each each)
{
    const std::vector<int> &marked = index.marked();
    const auto first = std::upper_bound(marked.begin(), marked.end(), after);
    const TrackPoint *prev = nullptr;
    for (auto k = std::make_reverse_iterator(first); k != marked.rend() && !prev; ++k)
        if (db[static_cast<size_t>(*k)]->is_waypoint())
            prev = db[static_cast<size_t>(*k)].get();
    for (auto k = first; k != marked.end(); ++k) {
        TrackPoint &p = *db[static_cast<size_t>(*k)];
        if (!p.is_waypoint())
            continue;
        each(*k, p, prev ? std::optional<long long>(jsonutil::as_int_or_zero(prev->road_type_out)) : std::nullopt);
        prev = &p;
    }
}

// One side's road types IN after `after`, as the hand-over rule and its exceptions.
void read_hands(const TrackStore &db, const metrics::TrackIndex &index, int after, PointStep::HandRules &h)
{
    h.after = after;
    bool kind_known = false;
    for_hand_over(db, index, after, [&](int pos, const TrackPoint &p, std::optional<long long> handed) {
        const Json &in = p.road_type_in;
        if (handed && !kind_known && (in.is_number_integer() || in.is_number_unsigned() || in.is_number_float())
            && whole_of_kind(in, *handed, in.type())) {
            kind_known = true;
            h.kind = in.type();
        }
        if (!handed || !whole_of_kind(in, *handed, h.kind))
            h.odd.push_back({pos, in});
    });
    h.odd.shrink_to_fit();
}

// Writes one side's road types IN back; the positions written are added to `changed`.
void write_hands(TrackStore &db, const metrics::TrackIndex &index, const PointStep::HandRules &h,
                 std::vector<int> &changed)
{
    if (h.after == INT_MAX)
        return;
    auto odd = h.odd.begin();
    for_hand_over(db, index, h.after, [&](int pos, TrackPoint &p, std::optional<long long> handed) {
        while (odd != h.odd.end() && odd->pos < pos)
            ++odd;
        if (odd != h.odd.end() && odd->pos == pos) {
            if (!same_json(p.road_type_in, odd->in)) {
                p.road_type_in = odd->in;
                changed.push_back(pos);
            }
        } else if (handed && !whole_of_kind(p.road_type_in, *handed, h.kind)) {
            p.road_type_in = make_whole(*handed, h.kind);
            changed.push_back(pos);
        }
    });
}

std::optional<int> position_of(const TrackStore &db, const TrackPointPtr &rec)
{
    const int i = rec->indice;
    if (i >= 0 && i < static_cast<int>(db.size()) && db[static_cast<size_t>(i)] == rec)
        return i;
    const auto it = std::find(db.begin(), db.end(), rec);
    if (it == db.end())
        return std::nullopt;
    return static_cast<int>(it - db.begin());
}

} // namespace

// ------------------------------------------------------------------------------ every command

void DocumentCommand::redo()
{
    // The stack filled again after a trim: the state is already the one this command leads to.
    if (_doc._replaying) {
        _done = true;
        return;
    }
    apply(1, _done);
    _done = true;
}

void DocumentCommand::undo()
{
    if (!_doc._replaying)
        apply(0, true);
}

// ------------------------------------------------------------------------------ point edits

PointCommandBase::PointCommandBase(RoadbookDocument &doc, std::shared_ptr<PointStep> step, const QString &text)
    : DocumentCommand(doc, text), _step(std::move(step))
{
    if (!_step->bytes)
        _step->bytes = estimate(*_step, text) + sizeof(PointCommand<0>) + kBlock;
}

std::shared_ptr<PointStep> PointCommandBase::run(RoadbookDocument &doc, const PointPlan &plan,
                                                 const std::function<void(TrackStore &)> &rule)
{
    TrackStore &db = doc._database_traccia;
    auto step = std::make_shared<PointStep>();
    step->values[0] = doc.values();
    int waypoints = 0;
    metrics::TrackIndex &ix = index(doc);
    if (plan.reindexes || plan.renumbers)
        waypoints = read_rules(db, ix, plan.reindexes, plan.renumbers, plan.from, step->rules[0]);

    // What the edit may change, as it is now.
    std::vector<std::pair<TrackPointPtr, TrackPoint>> records;
    records.reserve(plan.records.size());
    for (const TrackPointPtr &rec : plan.records)
        if (rec && std::none_of(records.begin(), records.end(), [&](const auto &r) { return r.first == rec; }))
            records.emplace_back(rec, *rec);
    // The road types IN the edit may hand on: the rule they follow now, and, for telling what
    // changed, their values until the edit is done.
    std::vector<std::pair<TrackPointPtr, Json>> chain;
    if (plan.hands_from != INT_MAX) {
        read_hands(db, ix, plan.hands_from, step->hands[0]);
        for_hand_over(db, ix, plan.hands_from, [&](int pos, const TrackPoint &p, std::optional<long long>) {
            chain.emplace_back(db[static_cast<size_t>(pos)], p.road_type_in);
        });
    }
    if (plan.reorders) {
        const auto first = db.begin() + static_cast<std::ptrdiff_t>(plan.at);
        step->run[0].assign(first, first + static_cast<std::ptrdiff_t>(plan.old_len));
        for (const TrackPointPtr &p : step->run[0])
            waypoints -= p->is_waypoint();
    }

    rule(db);

    bool moved = false;
    if (plan.reorders) {
        step->reordered = true;
        step->at = plan.at;
        const auto first = db.begin() + static_cast<std::ptrdiff_t>(plan.at);
        step->run[1].assign(first, first + static_cast<std::ptrdiff_t>(plan.new_len));
        for (const TrackStore &run : step->run)
            for (const TrackPointPtr &p : run)
                step->held += held_record(*p);
        for (const TrackPointPtr &p : step->run[1])
            waypoints += p->is_waypoint();
    }
    if (plan.reorders)
        ix.splice(db, plan.at, plan.old_len, plan.new_len);
    if (plan.reindexes)
        ix.set_drift(0);
    for (auto &[rec, before] : records) {
        if (same_but_order_fields(*rec, before))
            continue;
        moved = moved || !same_place(*rec, before);
        waypoints += int(rec->is_waypoint()) - int(before.is_waypoint());
        if (const auto pos = position_of(db, rec))
            ix.changed(db, static_cast<size_t>(*pos));
        step->swapped.push_back({rec, std::move(before)});
    }
    step->swapped.shrink_to_fit();
    if (plan.hands_from != INT_MAX) {
        read_hands(db, ix, plan.hands_from, step->hands[1]);
        for (const auto &[rec, in] : chain)
            if (!same_json(rec->road_type_in, in))
                if (const auto pos = position_of(db, rec))
                    step->handed_now.push_back(*pos);
    }

    // The other side's rules: the edit wrote every number it renumbers from the order.
    PointStep::OrderRules &after = step->rules[1];
    after.index_from = step->rules[0].index_from;
    after.number_from = step->rules[0].number_from;
    after.rank_before = step->rules[0].rank_before;

    doc._num_punti_traccia = static_cast<int>(db.size());
    if (plan.reorders || moved)
        doc._km_totali = ix.track_length_km();
    if (plan.renumbers)
        doc._note_totali = waypoints;
    step->values[1] = doc.values();

    const PointStep::OrderRules &before = step->rules[0];
    if (!plan.always && !step->reordered && step->swapped.empty() && step->handed_now.empty() && before.indices.empty()
        && before.numbers.empty() && (before.number_from == INT_MAX || before.rank_kind == after.rank_kind)
        && same_values(step->values[0], step->values[1]))
        return nullptr;
    return step;
}

std::shared_ptr<PointStep> PointCommandBase::run_whole(RoadbookDocument &doc, const std::function<void(TrackStore &)> &rule)
{
    TrackStore &db = doc._database_traccia;
    auto step = std::make_shared<PointStep>();
    step->values[0] = doc.values();
    metrics::TrackIndex &ix = index(doc);
    read_rules(db, ix, true, true, 0, step->rules[0]);
    const TrackStore was = db;
    std::vector<TrackPoint> copies;
    copies.reserve(was.size());
    for (const TrackPointPtr &p : was)
        copies.push_back(*p);

    rule(db);

    // The whole order changed: the index is read again.
    ix.reset(db);
    const int waypoints = read_rules(db, ix, true, true, 0, step->rules[1]);
    const auto [head, tail] = qv::common_ends(was.size(), db.size(), [&](size_t i, size_t j) { return was[i] == db[j]; });
    if (head < db.size() || head < was.size()) {
        step->reordered = true;
        step->at = head;
        step->run[0].assign(was.begin() + static_cast<std::ptrdiff_t>(head), was.end() - static_cast<std::ptrdiff_t>(tail));
        step->run[1].assign(db.begin() + static_cast<std::ptrdiff_t>(head), db.end() - static_cast<std::ptrdiff_t>(tail));
    }
    // Records on one side alone are held by the step; a record the rule changed is swapped.
    std::unordered_set<const TrackPoint *> now(db.size());
    for (const TrackPointPtr &p : db)
        now.insert(p.get());
    std::unordered_set<const TrackPoint *> old(was.size());
    for (size_t j = 0; j < was.size(); ++j) {
        old.insert(was[j].get());
        if (!now.count(was[j].get())) {
            step->held += held_record(copies[j]);
            continue;
        }
        if (!same_but_order_fields(*was[j], copies[j]))
            step->swapped.push_back({was[j], std::move(copies[j])});
    }
    for (const TrackPointPtr &p : db)
        if (!old.count(p.get()))
            step->held += held_record(*p);
    step->swapped.shrink_to_fit();

    doc._num_punti_traccia = static_cast<int>(db.size());
    doc._km_totali = ix.track_length_km();
    doc._note_totali = waypoints;
    step->values[1] = doc.values();
    if (!step->reordered && step->swapped.empty() && step->rules[0].indices.size() == step->rules[1].indices.size()
        && step->rules[0].numbers.empty() && step->rules[1].numbers.empty()
        && same_values(step->values[0], step->values[1])) {
        // Only numbers that were odd and stay odd in the same places: nothing moved.
        bool same = true;
        for (size_t k = 0; same && k < step->rules[0].indices.size(); ++k)
            same = step->rules[0].indices[k].pos == step->rules[1].indices[k].pos
                && step->rules[0].indices[k].indice == step->rules[1].indices[k].indice;
        if (same)
            return nullptr;
    }
    return step;
}

void PointCommandBase::apply(int side, bool restoring)
{
    if (restoring)
        _restore(side);
    _announce(side, restoring);
    _step->handed_now.clear();
    _step->handed_now.shrink_to_fit();
    _step->order_unknown = false;
}

void PointCommandBase::_restore(int s)
{
    PointStep &step = *_step;
    TrackStore &db = _doc._database_traccia;
    // A store replaced from outside the commands no longer holds the run this command left:
    // its order is not touched then (the records' own values still go back).
    const TrackStore &now = step.run[1 - s];
    metrics::TrackIndex &ix = index(_doc);
    bool spliced = false;
    if (step.reordered && step.at + now.size() <= db.size()
        && std::equal(now.begin(), now.end(), db.begin() + static_cast<std::ptrdiff_t>(step.at))) {
        splice(db, step.at, now.size(), step.run[s].begin(), step.run[s].end());
        spliced = true;
    }
    for (PointStep::Swapped &w : step.swapped)
        std::swap(*w.rec, w.other);
    // The index follows the same changes; a store that is not the one the command left is read
    // again whole once the rules are written.
    const bool known = !step.reordered || spliced;
    step.order_unknown = !known;
    if (!known)
        ix.reset(db);
    if (spliced)
        ix.splice(db, step.at, now.size(), step.run[s].size());
    if (known)
        for (const PointStep::Swapped &w : step.swapped)
            if (const auto pos = position_of(db, w.rec))
                ix.changed(db, static_cast<size_t>(*pos));
    // Position numbers written again by the rules below: those they list are the odd ones.
    if (step.rules[s].index_from != INT_MAX)
        ix.set_drift(step.rules[s].indices.size());
    const DocumentValues &v = step.values[s];
    _doc._titolo = v.titolo;
    _doc._num_punti_traccia = v.num_punti_traccia;
    _doc._km_totali = v.km_totali;
    _doc._note_totali = v.note_totali;
    write_rules(db, ix, step.rules[s]);
    write_hands(db, ix, step.hands[s], step.handed_now);
    if (!known)
        ix.reset(db);
}

void PointCommandBase::_announce(int s, bool restoring)
{
    const PointStep &step = *_step;
    const TrackStore &db = _doc._database_traccia;
    const int count = static_cast<int>(db.size());
    const std::vector<int> &marked = index(_doc).marked();
    std::optional<int> first_pos, last_pos;
    std::optional<long long> first_note, last_note;  // note numbers, when no distance moved
    bool wide = false;     // places or waypoints changed: distances of every later note move
    bool renoted = false;  // a point became or stopped being a waypoint
    auto touched = [&](int pos) {
        first_pos = first_pos ? std::min(*first_pos, pos) : pos;
        last_pos = last_pos ? std::max(*last_pos, pos) : pos;
        const TrackPoint &now = *db[static_cast<size_t>(pos)];
        if (now.is_waypoint()) {
            const long long num = jsonutil::as_int_or_zero(now.waypoint_nota);
            first_note = first_note ? std::min(*first_note, num) : num;
            last_note = last_note ? std::max(*last_note, num) : num;
        }
    };

    if (step.reordered) {
        first_pos = static_cast<int>(step.at);
        wide = true;
        emit _doc.pointsReshaped(*first_pos);
        emit _doc.storeEdited(_store_edit(s));
    } else {
        for (const PointStep::Swapped &w : step.swapped) {
            const auto pos = position_of(db, w.rec);
            if (!pos)
                continue;
            touched(*pos);
            const bool rewaypointed = w.rec->is_waypoint() != w.other.is_waypoint();
            renoted = renoted || rewaypointed;
            wide = wide || rewaypointed || !same_place(*w.rec, w.other);
        }
        // Road types IN handed on are changed points of their own.
        for (const int pos : step.handed_now)
            if (pos < count)
                touched(pos);
        // Numbers written again from the order: the odd ones put right, and, when the notes
        // changed, every waypoint after the first change.
        for (const PointStep::OrderRules &r : step.rules)
            for (const PointStep::NumbersAt &e : r.numbers)
                if (e.pos < count)
                    touched(e.pos);
        if (renoted && first_pos)
            for (auto k = marked.rbegin(); k != marked.rend() && *k > *last_pos; ++k)
                if (*k < count && db[static_cast<size_t>(*k)]->is_waypoint()) {
                    touched(*k);
                    break;
                }
        if (first_pos) {
            emit _doc.pointsChanged(*first_pos, *last_pos);
            emit _doc.storeEdited(_store_edit(s));
        }
    }

    if (first_pos && count > 0) {
        if (wide) {
            // The note whose leg holds the first change, and every note after it.
            int from_note = 1;
            const int last = std::min(*first_pos, count - 1);
            for (auto k = std::make_reverse_iterator(std::upper_bound(marked.begin(), marked.end(), last));
                 k != marked.rend(); ++k)
                if (db[static_cast<size_t>(*k)]->is_waypoint()) {
                    from_note = std::max(1, static_cast<int>(jsonutil::as_int_or_zero(db[static_cast<size_t>(*k)]->waypoint_nota)));
                    break;
                }
            if (from_note <= _doc._note_totali)
                emit _doc.notesChanged(from_note, _doc._note_totali);
        } else if (first_note) {
            emit _doc.notesChanged(static_cast<int>(*first_note), static_cast<int>(*last_note));
        }
    }
    const DocumentValues &was = step.values[1 - s], &now = step.values[s];
    if (was.num_punti_traccia != now.num_punti_traccia || !same_double(was.km_totali, now.km_totali)
        || was.note_totali != now.note_totali)
        emit _doc.totalsChanged();
    if (restoring)
        emit _doc.restored();
}

StoreEdit PointCommandBase::_store_edit(int s) const
{
    const PointStep &step = *_step;
    const TrackStore &db = _doc._database_traccia;
    const int count = static_cast<int>(db.size());
    StoreEdit e;
    size_t now_len = 0, was_len = 0;  // the run as this side holds it, and as the other did
    if (step.reordered) {
        now_len = step.run[s].size();
        was_len = step.run[1 - s].size();
        e.at = static_cast<int>(step.at);
        e.removed = static_cast<int>(was_len);
        e.added = static_cast<int>(now_len);
    }
    const int run_end = e.at + e.added;
    std::vector<int> &out = e.changed;
    for (const PointStep::Swapped &w : step.swapped)
        if (const auto pos = position_of(db, w.rec))
            out.push_back(*pos);
    out.insert(out.end(), step.handed_now.begin(), step.handed_now.end());
    // Numbers that did not follow the rank on either side: on this side they are where they
    // are; the other side's positions after the run moved with it.
    for (const PointStep::NumbersAt &n : step.rules[s].numbers)
        out.push_back(n.pos);
    for (const PointStep::NumbersAt &n : step.rules[1 - s].numbers) {
        if (!step.reordered || n.pos < e.at)
            out.push_back(n.pos);
        else if (n.pos >= e.at + e.removed)
            out.push_back(n.pos - e.removed + e.added);
    }
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](int p) { return p < 0 || p >= count || (step.reordered && p >= e.at && p < run_end); }),
              out.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (step.order_unknown) {
        e.to_end = true;
        if (!out.empty())
            e.at = std::min(e.at, out.front());
    }
    return e;
}

// ------------------------------------------------------------------------------ note fields

size_t TextField::heap(const Value &v) { return text_heap(v); }

void CapField::put(TrackPoint &p, const Value &v)
{
    p.cap_hdr = v.hdr;
    p.cap_km = v.km;
    p.hide_cap_btm = v.hide_btm;
}

void CapField::swap(TrackPoint &p, Value &v)
{
    p.cap_hdr.swap(v.hdr);
    p.cap_km.swap(v.km);
    std::swap(p.hide_cap_btm, v.hide_btm);
}

bool CapField::same(const Value &a, const Value &b)
{
    return same_json(a.hdr, b.hdr) && same_json(a.km, b.km) && a.hide_btm == b.hide_btm;
}

size_t CapField::heap(const Value &v) { return json_heap(v.hdr) + json_heap(v.km); }

void BranchField::put(TrackPoint &p, const Value &v) { p.bivio = v; }
size_t BranchField::heap(const Value &v) { return json_heap(v); }
void IconField::put(TrackPoint &p, const Value &v) { p.icone = v; }
size_t IconField::heap(const Value &v) { return json_heap(v); }
size_t StageField::heap(const Value &v) { return json_heap(v); }

void NoteCommandBase::announce(bool restoring)
{
    emit _doc.pointsChanged(_pos, _pos);
    StoreEdit e;
    e.at = _pos;
    e.changed = {_pos};
    emit _doc.storeEdited(e);
    if (_rec->is_waypoint()) {
        const int num = static_cast<int>(jsonutil::as_int_or_zero(_rec->waypoint_nota));
        emit _doc.notesChanged(num, num);
    }
    if (restoring)
        emit _doc.restored();
}

TitleCommand::TitleCommand(RoadbookDocument &doc, QString before, QString after, const QString &text)
    : DocumentCommand(doc, text), _before(std::move(before)), _after(std::move(after))
{
}

size_t TitleCommand::bytes() const { return sizeof(*this) + kBlock + text_heap(_before) + text_heap(_after) + text_heap(text()); }

void TitleCommand::apply(int side, bool restoring)
{
    _doc._titolo = side ? _after : _before;
    emit _doc.titleChanged(_doc._titolo);
    if (restoring)
        emit _doc.restored();
}
