// The roadbook JSON document: building, text form, atomic writing and the reading rules.
#include "notes/roadbook_file.h"

#include "app/atomic_file.h"
#include "notes/picture.h"
#include "notes/stage.h"
#include "notes/track_text.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <set>

namespace roadbook {

using jsonutil::qstr;
using jsonutil::sstr;

// Works in one pass: kept characters are copied, and the first character of each other run adds a
// dash while in_run holds back the rest. " Rally 2: Été" becomes "rally-2-t-" and, once the ends
// are trimmed, "rally-2-t".
QString slug(const QString &text)
{
    const QString s = text.trimmed().toLower();
    QString out;
    out.reserve(s.size());
    bool in_run = false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            out.append(c);
            in_run = false;
        } else if (!in_run) {
            out.append(QLatin1Char('-'));
            in_run = true;
        }
    }
    // Runs are already single dashes, so each end has at most one to drop. A title such as "!!!"
    // is "-" here, ends up empty and takes the fallback name.
    int b = 0, e = static_cast<int>(out.size());
    while (b < e && out[b] == QLatin1Char('-'))
        ++b;
    while (e > b && out[e - 1] == QLatin1Char('-'))
        --e;
    out = out.mid(b, e - b);
    return out.isEmpty() ? QStringLiteral("roadbook") : out;
}

QString base_name(const QString &path)
{
    // lastIndexOf gives -1 when a separator is absent, so the maximum is the later of the two, or
    // -1 for a bare name. Both separators count on every platform, so a roadbook's icon paths
    // reduce alike wherever it was written: "C:\img/left.png" gives "left.png".
    const auto cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// A member read as text: strings as they are, anything else (absent, null, numbers) as empty.
static QString text_member(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return {};
    return qstr(it->get<std::string>());
}

// Gives a shared null for an absent member or a non-object, so lookups can be chained without
// checks. The result otherwise refers into `obj`: keep `obj` alive while it is used, and never
// pass a temporary.
static const Json &member_or_null(const Json &obj, const char *key)
{
    static const Json null_value;
    if (!obj.is_object())
        return null_value;
    const auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

// "file" when it is a non-empty text, else "path".
static QString icon_source(const Json &rec)
{
    const QString file = text_member(rec, "file");
    return file.isEmpty() ? text_member(rec, "path") : file;
}

Json icons_for_file(const Json &icone)
{
    Json out = Json::array();
    if (!icone.is_array())
        return out;
    for (const Json &rec : icone) {
        if (!rec.is_object())
            continue;
        // The whole record is copied first, so members other than "name" and "file" are written as
        // they stand.
        Json c = rec;
        const QString base = base_name(icon_source(rec));
        c["name"] = sstr(base);
        // The folder is put before the bare name, whichever member that came from: {"path":
        // "/x/left.png"} gains the name "left.png" and the file "icons/left.png".
        c["file"] = base.isEmpty() ? std::string() : sstr(QStringLiteral("icons/") + base);
        out.push_back(std::move(c));
    }
    return out;
}

// An absent value is written as null, so the key itself stays in the note.
static Json opt_number(std::optional<double> v) { return v ? Json(*v) : Json(); }

// The metrics decide which points become notes and supply the numbers and distances; texts, icons
// and the other note fields come from the point each metric's idx names. The track then lists
// every point of the store in order, which is what lets "idx" find its point again on reading.
Json build_document(const TrackStore &store, const std::vector<NoteMetrics> &metrics,
                    const QString &title, const QString &km_totali)
{
    Json meta = Json::object();
    meta["titolo"] = sstr(title.trimmed());
    meta["km_totali"] = sstr(km_totali);
    meta["note_count"] = metrics.size();

    const int n = static_cast<int>(store.size());
    Json notes = Json::array();
    for (const NoteMetrics &m : metrics) {
        // The idx is used to index the store just below, so a metric that points outside it must
        // be passed over first.
        if (m.idx < 0 || m.idx >= n)
            continue;
        const TrackPoint &p = *store[static_cast<size_t>(m.idx)];
        std::optional<double> cap_small;
        // The last point has no next one to head for, so its "cap_small" stays null.
        if (m.idx + 1 < n) {
            // A bearing that cannot be computed costs only this one value: the note is still
            // written, with null in its place.
            try {
                cap_small = metrics::bearing_deg(p, *store[static_cast<size_t>(m.idx + 1)]);
            } catch (const std::exception &) {
                cap_small.reset();
            }
        }
        const auto [b_in, b_out] = metrics::bearing_in_out(store, m.idx);

        Json o = Json::object();
        o["num"] = m.num;
        o["idx"] = m.idx;
        o["km_prog"] = m.km_prog;
        o["km_parz"] = m.km_parz;
        o["lat"] = p.lat_trackpoint;
        o["lon"] = p.lon_trackpoint;
        o["testo"] = sstr(p.testo);
        o["cap_hdr"] = p.cap_hdr;
        o["cap_km"] = p.cap_km;
        o["cap_small"] = opt_number(cap_small);
        o["hide_cap_btm"] = p.hide_cap_btm;
        o["bearing_in"] = opt_number(b_in);
        o["bearing_out"] = opt_number(b_out);
        o["road_type_in"] = p.road_type_in;
        o["road_type_out"] = p.road_type_out;
        o["bivio"] = p.bivio;
        o["icons"] = icons_for_file(p.icone);
        // Absent when empty: a roadbook without stage data keeps the form it always had.
        if (stage::present(p.stage))
            o["stage"] = stage::normalized(p.stage);
        // Absent when none, as "stage".
        if (picture::present(p.picture))
            o["picture"] = picture::normalized(p.picture);
        notes.push_back(std::move(o));
    }

    Json track = Json::array();
    // Json has no reserve() of its own, so the underlying array is reached to avoid repeated
    // growth on long tracks.
    track.get_ref<Json::array_t &>().reserve(store.size());
    for (const auto &p : store) {
        Json t = Json::object();
        t["lat"] = p->lat_trackpoint;
        t["lon"] = p->lon_trackpoint;
        track.push_back(std::move(t));
    }

    Json doc = Json::object();
    doc["meta"] = std::move(meta);
    doc["notes"] = std::move(notes);
    doc["track"] = std::move(track);
    return doc;
}

const char *platform_eol()
{
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

// The JSON writer would print NaN and infinity as null and so change the data silently.
static void check_finite(const Json &v)
{
    // Integers cannot be NaN or infinite, so only floats are tested; arrays and objects are walked
    // to their full depth.
    if (v.is_number_float()) {
        if (!std::isfinite(v.get<double>()))
            throw FileError("a number is NaN or infinite and cannot be written as JSON");
    } else if (v.is_structured()) {
        for (const Json &c : v)
            check_finite(c);
    }
}

// nlohmann's messages start with "[json.exception.xxx.nnn] ", of no use to the user.
static std::string plain_message(const char *what)
{
    std::string s(what);
    if (!s.empty() && s[0] == '[') {
        const auto close = s.find("] ");
        if (close != std::string::npos)
            s.erase(0, close + 2);
    }
    return s;
}

// The document is always dumped with LF, and the line ends are changed afterwards in one pass. The
// check for finite numbers must come before the dump, which would not fail on them; text that is
// not valid UTF-8 makes the dump itself throw, and that becomes a FileError.
std::string to_text(const Json &doc, const char *eol)
{
    check_finite(doc);
    std::string text;
    try {
        text = jsonutil::dump(doc, 2);
    } catch (const Json::exception &e) {
        throw FileError(plain_message(e.what()));
    }
    // JSON strings hold no raw line breaks, so every LF in the text is a line end.
    if (std::string(eol) != "\n") {
        std::string out;
        // The extra sixteenth is an estimate of the room for longer line ends; the string still
        // grows if it falls short.
        out.reserve(text.size() + text.size() / 16);
        for (const char c : text) {
            if (c == '\n')
                out += eol;
            else
                out += c;
        }
        return out;
    }
    return text;
}

void write_file_atomic(const QString &path, const std::string &bytes)
{
    AtomicFile f(path);
    QString why;
    if (!f.open_for_writing(&why))
        throw FileError(why.toStdString());
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // The write counts as done only when finish() succeeds, so its result must be checked before
    // the caller is told that the file is saved.
    if (!f.finish(&why))
        throw FileError(why.toStdString());
}

Json parse_text(const QByteArray &bytes)
{
    // Tested on the raw bytes before parsing, because nlohmann's own parser skips this mark
    // without a word.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw FileError("the file begins with a UTF-8 byte-order mark");
    Json doc;
    try {
        // The two kinds of failure are caught apart: a limit's message is passed on as it is,
        // while the library's loses its prefix.
        doc = jsonutil::parse_limited(bytes.constBegin(), bytes.constEnd());
    } catch (const jsonutil::BeyondLimits &e) {
        throw FileError(e.what());
    } catch (const Json::exception &e) {
        throw FileError(plain_message(e.what()));
    }
    // An array or a number is valid JSON too, but each lookup by key would find nothing in it and
    // the file would open as an empty roadbook instead of being refused.
    if (!doc.is_object())
        throw FileError("the top level of the document is not a JSON object");
    return doc;
}

static QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(f.errorString().toStdString());
    QByteArray bytes = f.readAll();
    // readAll() returns what it got even when reading breaks off, so the error state is asked
    // afterwards; otherwise a cut file would be taken for a whole one.
    if (f.error() != QFileDevice::NoError)
        throw FileError(f.errorString().toStdString());
    return bytes;
}

Json read_file(const QString &path) { return parse_text(read_bytes(path)); }

// A title value: a text as it is, any other value that counts as set in its JSON form.
static QString title_value(const Json &v)
{
    // Values such as null count as not set and give an empty text, which sends title_of() on to
    // its next source.
    if (!jsonutil::truthy(v))
        return {};
    return jsonutil::display_text(v);
}

QString title_of(const Json &doc, const QString &file_path)
{
    const Json &meta = member_or_null(doc, "meta");
    QString title = title_value(member_or_null(meta, "titolo"));
    if (title.isEmpty())
        title = title_value(member_or_null(meta, "title"));
    // completeBaseName() drops only the last extension: "rally.day1.json" gives "rally.day1".
    if (title.isEmpty())
        title = QFileInfo(file_path).completeBaseName();
    return title;
}

// The name comes from the record, or from its "file" or "path" when it has none, and is trimmed
// before the lookup. "file" changes only when the resolver finds an image; otherwise the record
// keeps the path it was read with.
static void fix_up_icon(Json &rec, const IconResolver &resolve)
{
    QString name = text_member(rec, "name");
    if (name.isEmpty())
        name = base_name(icon_source(rec));
    name = name.trimmed();
    rec["name"] = sstr(name);
    if (resolve && !name.isEmpty()) {
        const QString found = resolve(name);
        if (!found.isEmpty())
            rec["file"] = sstr(found);
    }
}

// Null or absent "num" and road types leave the point's present values alone; the other fields are
// overwritten, with empty or null when the note lacks them. So when two notes share an idx, the
// later one wins but may keep the earlier one's number. It can throw after changing part of the
// point, so the store must then be given up.
static void apply_note(TrackPoint &p, const Json &n, const IconResolver &resolve)
{
    const Json &num = member_or_null(n, "num");
    if (!num.is_null()) {
        p.waypoint_nota = num;
        p.waypoint = num;
    }
    const Json &testo = member_or_null(n, "testo");
    p.testo = jsonutil::truthy(testo) ? jsonutil::display_text(testo) : QString();
    p.cap_hdr = member_or_null(n, "cap_hdr");
    p.cap_km = member_or_null(n, "cap_km");
    p.hide_cap_btm = jsonutil::truthy(member_or_null(n, "hide_cap_btm"));
    const Json &rt_in = member_or_null(n, "road_type_in");
    if (!rt_in.is_null())
        p.road_type_in = rt_in;
    const Json &rt_out = member_or_null(n, "road_type_out");
    if (!rt_out.is_null())
        p.road_type_out = rt_out;
    p.bivio = member_or_null(n, "bivio");
    const Json &icons = member_or_null(n, "icons");
    p.icone = icons.is_array() ? icons : Json::array();
    for (Json &rec : p.icone)
        if (rec.is_object())
            fix_up_icon(rec, resolve);
    // A wrong value would reach the export and the checks as something it does not say: the
    // file is refused, as one whose JSON cannot be read.
    const Json &st = member_or_null(n, "stage");
    // The note is named by its number, or by its idx when it has none, as in: note 12: "danger" is
    // not 1, 2 or 3.
    if (const auto why = stage::fault(st)) {
        const Json &num = member_or_null(n, "num");
        throw FileError("note " + (num.is_null() ? jsonutil::dump(member_or_null(n, "idx")) : jsonutil::dump(num))
                        + ": " + *why);
    }
    p.stage = stage::normalized(st);
    const Json &pic = member_or_null(n, "picture");
    // This check must come before normalized(), which reads the members as strings without testing
    // their type.
    if (const auto why = picture::fault(pic)) {
        const Json &num = member_or_null(n, "num");
        throw FileError("note " + (num.is_null() ? jsonutil::dump(member_or_null(n, "idx")) : jsonutil::dump(num))
                        + ": " + *why);
    }
    p.picture = picture::normalized(pic);
}

// The notes of a document applied to the points already read.
static void read_notes(const Json &doc, OpenedRoadbook &out, const IconResolver &resolve)
{
    // The store and out_of_range must be final before this runs, since both decide which notes
    // find a point and which count as dropped.
    const Json &notes = member_or_null(doc, "notes");
    if (!notes.is_array())
        return;
    const long long size = static_cast<long long>(out.store.size());
    std::set<long long> dropped;
    for (const Json &n : notes) {
        if (!n.is_object())
            continue;
        const auto idx = jsonutil::as_integer_not_bool(member_or_null(n, "idx"));
        // With 98 points kept and 2 skipped, numbered notes at idx 98 and 99 count as dropped,
        // while idx 100 never had a point and does not. The set counts an idx once however many
        // notes name it.
        if (idx && *idx >= size && *idx < size + out.out_of_range && !member_or_null(n, "num").is_null())
            dropped.insert(*idx);
        if (!idx || *idx < 0 || *idx >= size)
            continue;
        apply_note(*out.store[static_cast<size_t>(*idx)], n, resolve);
    }
    out.notes_dropped = static_cast<int>(dropped.size());
}

OpenedRoadbook read_document(const Json &doc, const QString &file_path, const IconResolver &resolve)
{
    OpenedRoadbook out;
    out.title = title_of(doc, file_path);

    const Json &track = member_or_null(doc, "track");
    if (track.is_array()) {
        out.store.reserve(track.size());
        for (const Json &e : track) {
            tracktext::EntryFault fault;
            // The point's indice is its place in the store, not in the document's array, so the
            // numbering has no gaps after a skipped entry. Entries that fail for other reasons are
            // skipped too, but only those out of range are counted.
            if (auto p = tracktext::read_entry(e, &fault)) {
                (*p)->indice = static_cast<int>(out.store.size());
                out.store.push_back(std::move(*p));
            } else if (fault == tracktext::EntryFault::OutOfRange) {
                ++out.out_of_range;
            }
        }
    }
    read_notes(doc, out, resolve);
    return out;
}

OpenedRoadbook read_text(const QByteArray &bytes, const QString &file_path, const IconResolver &resolve)
{
    // A file with a byte-order mark goes straight to parse_text(), which refuses it.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        try {
            // An empty result means that the track is not in the plain form, and control falls
            // through to the full parse at the end.
            if (auto track = tracktext::read_track(bytes.constBegin(), bytes.constEnd())) {
                // The rest of the document, with an empty track in the array's place, goes
                // through the parser and its limits as the whole file would.
                QByteArray rest;
                // For 1000 bytes with the track at 200 to 900, the rest takes 200 + 2 + 100 = 302
                // bytes, the 2 being the empty brackets.
                rest.reserve(bytes.size() - static_cast<qsizetype>(track->end - track->begin) + 2);
                rest.append(bytes.constData(), static_cast<qsizetype>(track->begin));
                rest.append("[]");
                rest.append(bytes.constData() + track->end, bytes.size() - static_cast<qsizetype>(track->end));
                const Json doc = parse_text(rest);
                // Only the title and notes come from the parsed rest, whose track is empty; the
                // points and the skipped count come from the direct reader. As in read_document(),
                // the notes go last, because they need both.
                OpenedRoadbook out;
                out.title = title_of(doc, file_path);
                out.store = std::move(track->store);
                out.out_of_range = track->out_of_range;
                read_notes(doc, out, resolve);
                return out;
            }
        } catch (const std::exception &) {
            // Read again below as a whole, where a fault is told in the words it always had
            // (a parser's message gives the line and column in the whole file).
        }
    }
    return read_document(parse_text(bytes), file_path, resolve);
}

OpenedRoadbook open_file(const QString &path, const IconResolver &resolve)
{
    return read_text(read_bytes(path), path, resolve);
}

} // namespace roadbook
