// The diagram toolbar, the OUT-vector and branch selection, and the highlights that follow it.
#include "ui/diagram/diagram_tools.h"

#include "app/added_texts.h"
#include "diagram/geometry.h"
#include "diagram/toolbar_config.h"
#include "notes/metrics.h"
#include "track/edits.h"
#include "track/geo.h"
#include "track/store.h"
#include "ui/diagram/note_selection.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>

namespace {

QString none_or(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("None");
}

bool same_pair(const Json &a, const Json &b)
{
    return a.is_array() && b.is_array() && a.size() == 2 && b.size() == 2
        && jsonutil::as_number(a[0]) == jsonutil::as_number(b[0])
        && jsonutil::as_number(a[1]) == jsonutil::as_number(b[1]);
}

bool same_ends(const Json &a, const Json &b)
{
    // The contains() tests stand before the lookups because operator[] on a const Json must not be
    // given a missing key.
    return a.is_object() && b.is_object() && a.contains("pivot") && b.contains("pivot")
        && a.contains("punta") && b.contains("punta") && same_pair(a["pivot"], b["pivot"])
        && same_pair(a["punta"], b["punta"]);
}

// The entry of the canvas's list that is its current branch, or nothing.
std::optional<size_t> current_entry(const VectorCanvas &c)
{
    const Json *cur = c.current_bivio();
    if (!cur)
        return std::nullopt;
    const size_t n = c.bivi_count();
    // The stored index is trusted only if it is in range and still points at the current record,
    // since the list may have changed after the index was set.
    if (c.bivio_selected_idx && *c.bivio_selected_idx >= 0
        && static_cast<size_t>(*c.bivio_selected_idx) < n
        && c.bivi_at(static_cast<size_t>(*c.bivio_selected_idx)) == cur)
        return static_cast<size_t>(*c.bivio_selected_idx);
    // Next the record is looked for by address, which finds it even when the index is unset or
    // stale.
    for (size_t i = 0; i < n; ++i)
        if (c.bivi_at(i) == cur)
            return i;
    // Last comes a match on the end points, for a current branch that is a separate copy of its
    // list entry. Of two entries with equal ends the first one wins.
    for (size_t i = 0; i < n; ++i)
        if (same_ends(*c.bivi_at(i), *cur))
            return i;
    return std::nullopt;
}

} // namespace

// ===================================================================== wiring

DiagramTools::DiagramTools(QWidget *window, RoadbookDocument &document, NoteSelection &selection,
                           std::shared_ptr<Prompter> prompter, const AppConfig &config, Hooks hooks)
    : QObject(window),
      _window(window),
      _document(document),
      _selection(selection),
      _prompter(std::move(prompter)),
      _config(config),
      _hooks(std::move(hooks))
{
    // Whoever changes the selection (a new document, the print, an undo that took a note
    // away), the canvas that showed it lets it go.
    connect(&_selection, &NoteSelection::changed, this, &DiagramTools::_follow_selection);
}

QString DiagramTools::t(const QString &key) const { return i18n::t(_hooks.language(), key); }

QString DiagramTools::tx(const QString &key, const I18nArgs &values) const
{
    return i18n::added(_hooks.language(), key, values);
}

void DiagramTools::_status(const QString &action) const { _hooks.status(action); }

void DiagramTools::_message(const QString &text, int timeout_ms) const { _hooks.message(text, timeout_ms); }

void DiagramTools::_follow_selection()
{
    // `shown` is the note whose canvas this object last marked and `now` is what the selection
    // says. The same steps serve the OUT vector and the branch, with `mark` choosing which
    // highlight of the canvas is set. When both agree nothing is touched, so a change to one half
    // of the selection leaves the other half's canvas alone.
    auto follow = [this](std::optional<int> &shown, std::optional<int> now, void (VectorCanvas::*mark)(bool)) {
        if (shown == now)
            return;
        // A row not built yet shows no highlight: it is not built just to drop one.
        if (shown)
            for (const auto &[num, c] : _hooks.built_canvases())
                if (num == *shown)
                    (c->*mark)(false);
        shown = now;
        if (shown)
            if (VectorCanvas *c = _canvas_of_note(*shown))
                (c->*mark)(true);
    };
    follow(_shown_out, _selection.vector_out(), &VectorCanvas::set_selected);
    follow(_shown_branch, _selection.branch(), &VectorCanvas::set_bivio_selected);
}

Json DiagramTools::road_type_style_of(const Json &code) const
{
    // Stored codes may have any JSON form, so a bad one must not reach road_type_style, which
    // throws. Code 3 gives the row "Pista"; code 7 is outside the five rows and gives the pen last
    // chosen on the toolbar, or row 0 when none has been chosen.
    const auto c = jsonutil::as_integer(code);
    if (c && *c >= 0 && *c < static_cast<long long>(road_types().size()))
        return road_type_style(static_cast<int>(*c));
    if (!current_pen_style.is_null())
        return current_pen_style;
    return road_type_style(0);
}

void DiagramTools::apply_tooltips()
{
    for (auto &kv : bar_buttons) {
        QToolButton *b = kv.second;
        if (!b)
            continue;
        auto key = i18n::TOOLTIP_KEYS().find(kv.first);
        // The present tip is read before the next line clears it, so a button without a
        // translation key gets its own text back rather than an empty one.
        const QString tip = key != i18n::TOOLTIP_KEYS().end() ? t(key->second) : b->toolTip();
        b->setToolTip(QString());
        b->setToolTip(tip);
    }
}

void DiagramTools::retranslate()
{
    apply_tooltips();
    if (!_tabs)
        return;
    // A tab whose key has no translation entry keeps the title it has.
    for (const auto &kv : _tabs_idx) {
        auto key = i18n::TAB_KEYS().find(kv.first);
        if (key != i18n::TAB_KEYS().end())
            _tabs->setTabText(kv.second, t(key->second));
    }
}

// ===================================================================== configuration

Json DiagramTools::load_buttons_config() const { return toolbar::load_buttons_config(program_dir()); }

QString DiagramTools::resolve_path(const QString &relpath) const
{
    return toolbar::resolve_path(program_dir(), relpath);
}

void DiagramTools::make_toolbar_from_config(QWidget *bar, QHBoxLayout *layout)
{
    if (!layout)
        return;
    const QSize image_size = toolbar::button_image_size(H_BAR);
    for (const toolbar::ButtonSpec &button : toolbar::bar_from_config(load_buttons_config())) {
        const QIcon rest(QPixmap(resolve_path(button.off)));
        const QIcon held(QPixmap(resolve_path(button.on)));
        auto *b = new QToolButton(bar);
        b->setAutoRaise(true);
        b->setText(QString());
        auto tip = i18n::TOOLTIP_KEYS().find(button.key);
        // The tooltip from the configuration is only the fallback for buttons that have no
        // translation key.
        b->setToolTip(tip != i18n::TOOLTIP_KEYS().end() ? t(tip->second) : button.tooltip);
        b->setFixedHeight(H_BAR);
        b->setIconSize(image_size);
        b->setIcon(rest);
        b->setStyleSheet(QStringLiteral("QToolButton { border:0; padding:0 4px; }"));
        // A note text being typed keeps the keyboard: CAP or a road type pressed mid-word.
        b->setFocusPolicy(Qt::NoFocus);
        // The action hangs on `released`: Qt emits it also when the pointer leaves the held
        // button, and the button must come back to rest in that case too.
        connect(b, &QToolButton::pressed, b, [b, held] { b->setIcon(held); });
        // The handler runs long after this loop has ended, when `button` no longer exists, so it
        // holds its own copy of the key.
        const QString key = button.key;
        connect(b, &QToolButton::released, this, [this, b, rest, key] {
            b->setIcon(rest);
            on_toolbar_click(key);
        });
        layout->addWidget(b);
        // apply_tooltips finds the buttons again through this map when the language changes.
        bar_buttons[button.key] = b;
    }
}

// ===================================================================== lookups

std::optional<int> DiagramTools::toolbar_note_num() const
{
    return _selection.toolbar_note();
}

VectorCanvas *DiagramTools::_canvas_of_note(int note_num) const { return _hooks.canvas_of_note(note_num); }

TrackPointPtr DiagramTools::_point_of_note(int note_num) const
{
    // Null means either that the note has no index or that the index lies outside the track.
    // Callers that got a point may therefore take the note's index as present.
    const std::optional<int> idx = _hooks.index_of_note(note_num);
    if (!idx || *idx < 0 || *idx >= static_cast<int>(_document.database_traccia().size()))
        return nullptr;
    return _document.database_traccia()[static_cast<size_t>(*idx)];
}

// ===================================================================== toolbar actions

void DiagramTools::on_toolbar_click(const QString &key)
{
    // Done before the key is looked at, so text still in an editor is committed before an action
    // changes the note or the selection.
    _hooks.commit_open_text();
    if (key == QLatin1String("porta_sotto_push_button"))
        _toolbar_flip_icon();
    else if (key == QLatin1String("delete_push_button"))
        _toolbar_delete();
    else if (key == QLatin1String("cap_push_button"))
        _toolbar_cap();
    else if (key == QLatin1String("text_push_button")) {
        if (auto num = toolbar_note_num())
            _hooks.start_edit_text(*num);
        else
            _status(QStringLiteral("Seleziona una nota (colonna A)."));
    } else if (key == QLatin1String("highway_road_type"))
        _toolbar_road_type(1);
    else if (key == QLatin1String("asphalt_road_type"))
        _toolbar_road_type(2);
    else if (key == QLatin1String("dirt_track_road_type"))
        _toolbar_road_type(3);
    else if (key == QLatin1String("off_road_type"))
        _toolbar_road_type(4);
    else if (key == QLatin1String("bivio_push_button"))
        _toolbar_add_bivio();
    else
        _status(key);
}

void DiagramTools::_toolbar_flip_icon()
{
    // The first built canvas with a selected icon is the target, and the return in the loop keeps
    // it to one icon per press. Canvases that are not built are not searched.
    for (const auto &kv : _hooks.built_canvases()) {
        VectorCanvas *c = kv.second;
        Json *icon = c ? c->selected_icon() : nullptr;
        if (!icon)
            continue;
        const auto it = icon->find("flipX");
        // A record without "flipX" counts as not flipped, so the first press writes true and the
        // next one false.
        const bool flipped = it != icon->end() && jsonutil::truthy(*it);
        // The change is made on a copy and handed to the document together with its undo text; the
        // note's own list is left for the document to write.
        Json list = c->icon_list();
        list[static_cast<size_t>(*c->icon_selected_idx)]["flipX"] = !flipped;
        _save_icons(kv.first, list, RoadbookDocument::NoteEdit::IconFlip,
                    tx(QStringLiteral("undo.cmd.icon_flip"), {{QStringLiteral("n"), kv.first}}));
        // The canvas goes on working on the note's own records.
        if (TrackPointPtr p = _point_of_note(kv.first))
            c->set_icons(p->icone);
        c->update();
        _message(t(QStringLiteral("status.icon_flipped")), 1200);
        return;
    }
    _message(t(QStringLiteral("status.select_icon_first")), 1500);
}

void DiagramTools::_toolbar_delete()
{
    // A selected icon goes before a selected branch: the branch loop below is reached only if no
    // built canvas has an icon selected, so one press deletes one thing.
    for (const auto &kv : _hooks.built_canvases()) {
        VectorCanvas *c = kv.second;
        if (!c || !c->selected_icon())
            continue;
        Json list = c->icon_list();
        list.erase(list.begin() + *c->icon_selected_idx);
        // The index is dropped before the list is replaced; otherwise it would point at the icon
        // that moved into the gap, or past the end.
        c->icon_selected_idx.reset();
        _save_icons(kv.first, list, RoadbookDocument::NoteEdit::IconDelete,
                    tx(QStringLiteral("undo.cmd.icon_delete"), {{QStringLiteral("n"), kv.first}}));
        if (TrackPointPtr p = _point_of_note(kv.first))
            c->set_icons(p->icone);
        c->update();
        _message(t(QStringLiteral("status.icon_deleted")), 1200);
        return;
    }

    for (const auto &kv : _hooks.built_canvases()) {
        VectorCanvas *c = kv.second;
        if (!c || !c->bivio_selected)
            continue;
        // The selected branch has to be matched to a list entry first. Without a match nothing is
        // deleted and the user is told so.
        const std::optional<size_t> k = current_entry(*c);
        if (!k) {
            _message(QStringLiteral("Nessun bivio valido selezionato."), 1500);
            return;
        }
        // The list is built again without entry k. An empty result is stored as null, the form
        // that means no branches, while a single survivor stays in a one-element array.
        Json rest = Json::array();
        for (size_t i = 0; i < c->bivi_count(); ++i)
            if (i != *k)
                rest.push_back(*c->bivi_at(i));
        TrackPointPtr p = _point_of_note(kv.first);
        const std::optional<int> idx = _hooks.index_of_note(kv.first);
        if (p && idx)
            _document.set_branches(*idx, RoadbookDocument::NoteEdit::BranchDelete, rest.empty() ? Json() : rest,
                                   tx(QStringLiteral("undo.cmd.branch_delete"), {{QStringLiteral("n"), kv.first}}));
        if (!rest.empty()) {
            // The entry that moves into the gap becomes current, or the new last one if the end
            // was deleted. With three branches, deleting k = 0 leaves 0 current; deleting k = 2
            // gives min(2, 1) = 1.
            const size_t cur = std::min(*k, rest.size() - 1);
            if (p)
                c->set_bivi_lista(p->bivio);
            else
                c->set_bivi_lista(rest);
            c->bivio = c->bivi_slot(cur);
            c->bivio_selected_idx = static_cast<int>(cur);
        } else {
            // With the last branch gone, the canvas's branch, index and highlight are all cleared,
            // and the shared selection is cleared too if it names this note.
            c->set_bivio(p ? p->bivio : Json());
            c->bivio_selected_idx.reset();
            c->set_bivio_selected(false);
            if (_selection.branch() == kv.first)
                _selection.set_branch(std::nullopt);
        }
        c->update();
        _message(QStringLiteral("Bivio eliminato."), 1200);
        return;
    }

    _status(QStringLiteral("delete_push_button"));
}

void DiagramTools::_toolbar_cap()
{
    const std::optional<int> num = toolbar_note_num();
    if (!num) {
        _status(QStringLiteral("Seleziona una nota (colonna A)."));
        return;
    }
    const std::optional<int> idx_of = _hooks.index_of_note(*num);
    if (!idx_of) {
        _status(QStringLiteral("Nota non trovata."));
        return;
    }
    const int idx = *idx_of;
    const std::optional<int> next = store::find_next_wp_idx(_document.database_traccia(), idx);
    if (!next) {
        _status(QStringLiteral("Nessun waypoint successivo."));
        return;
    }
    NoteRow *row = _hooks.row_of_note(*num);
    if (!row)
        return;
    TrackPointPtr p = _point_of_note(*num);

    // The header label's visibility decides the direction of the toggle. isVisibleTo(row) asks
    // whether the label would show if the row did, so a row that is itself hidden at the moment is
    // still judged correctly.
    if (!row->cap_hdr() || !row->cap_hdr()->isVisibleTo(row)) {
        // Both values stay empty when the point is missing or the next index is out of range, and
        // the test below then reports the error instead of storing half a heading.
        std::optional<double> h, d;
        if (p && *next >= 0 && *next < static_cast<int>(_document.database_traccia().size())) {
            const TrackPoint &q = *_document.database_traccia()[static_cast<size_t>(*next)];
            try {
                h = metrics::bearing_deg(*p, q);
                d = geo::haversine_km(*p, q);
            } catch (const std::exception &) {
                // If the bearing throws, the distance was never set; if the distance throws, it is
                // still empty. Either way the test that follows refuses the pair.
                h.reset();
            }
        }
        if (!h || !d || !std::isfinite(*h) || !std::isfinite(*d)) {
            _status(t(QStringLiteral("error.cap")));
        } else {
            _document.set_cap(idx, *h, *d, true, tx(QStringLiteral("undo.cmd.cap_on"), {{QStringLiteral("n"), *num}}));
            if (row->cap_hdr()) {
                // `p` cannot be null here, since h and d get values only when it exists. The text
                // is made from the point's fields after the edit, so the label shows what was
                // stored.
                row->cap_hdr()->setText(metrics::cap_header_text(p->cap_hdr, p->cap_km).value_or(QString()));
                row->cap_hdr()->setVisible(true);
            }
            if (row->cap_small())
                row->cap_small()->setVisible(false);
        }
    } else {
        if (p)
            _document.set_cap(idx, Json(), Json(), false, tx(QStringLiteral("undo.cmd.cap_off"), {{QStringLiteral("n"), *num}}));
        // Turning the heading off reverses the label changes made above: the header is emptied and
        // hidden, and the small label comes back.
        row->cap_hdr()->clear();
        row->cap_hdr()->setVisible(false);
        if (row->cap_small())
            row->cap_small()->setVisible(true);
    }
}

void DiagramTools::_toolbar_road_type(int type)
{
    // at() throws for a type outside the table, which also keeps names[type] further down within
    // its five entries.
    const RoadType &row = road_types().at(static_cast<size_t>(type));
    // A selected branch takes the press first. Only its thickness changes, for example to 8.0 for
    // type 1; the OUT vector and the current pen stay as they are because the loop returns.
    for (const auto &kv : _hooks.built_canvases()) {
        VectorCanvas *c = kv.second;
        if (!c || !c->bivio_selected)
            continue;
        const std::optional<int> idx = _hooks.index_of_note(kv.first);
        const TrackPointPtr p = _point_of_note(kv.first);
        const std::optional<size_t> k = current_entry(*c);
        // The canvas must be showing this point's own `bivio`, compared by address; otherwise
        // index k could belong to another list and the wrong branch would be saved.
        if (p && idx && k && c->bivi_lista && c->bivi_lista.get() == &p->bivio) {
            Json after = p->bivio;
            (after.is_array() ? after[*k] : after)["th"] = row.thickness;
            _document.set_branches(*idx, RoadbookDocument::NoteEdit::BranchWidth, after,
                                   tx(QStringLiteral("undo.cmd.branch_width"), {{QStringLiteral("n"), kv.first}}));
        } else if (Json *b = c->current_bivio()) {
            // A canvas showing no note's own branches: only the picture changes.
            (*b)["th"] = row.thickness;
        }
        c->update();
        _message(QStringLiteral("Spessore bivio: %1").arg(QString::fromUtf8(row.name)), 1200);
        return;
    }
    static const char *const names[] = {"", "Autostrada", "Asfalto", "Pista", "Off-road"};
    // The pen is remembered even when no OUT vector is selected. apply_road_type_out then does
    // nothing, but road_type_style_of still uses the pen for codes it cannot read.
    current_pen_style = road_type_style(type);
    apply_road_type_out(current_pen_style);
    _status(QStringLiteral("Tipo strada: %1").arg(QString::fromLatin1(names[type])));
}

void DiagramTools::_toolbar_add_bivio()
{
    // A new branch becomes the selected element, so the user has to let go of the OUT vector
    // first.
    if (_selection.vector_out()) {
        _status(QStringLiteral(
            "Deseleziona il vettore OUT (clic vuoto nel canvas) prima di aggiungere un bivio."));
        return;
    }
    const std::optional<int> num = toolbar_note_num();
    if (!num) {
        _status(QStringLiteral("Seleziona una nota (colonna A) prima di aggiungere il bivio."));
        return;
    }
    TrackPointPtr p = _point_of_note(*num);
    if (!p) {
        _status(QStringLiteral("Nota non trovata."));
        return;
    }
    // The index can be dereferenced without a test because _point_of_note returned a point, which
    // it does only for a note that has an index. Both bearings are needed to place the new tip, so
    // a point lacking either one gets no branch.
    const auto [b_in, b_out] = metrics::bearing_in_out(_document.database_traccia(), *_hooks.index_of_note(*num));
    if (!b_in || !b_out) {
        _status(QString::fromUtf8("Impossibile calcolare il \xce\x94 OUT per questa nota."));
        return;
    }
    VectorCanvas *c = _canvas_of_note(*num);
    if (!c) {
        _status(QStringLiteral("Canvas della nota non disponibile."));
        return;
    }

    // The tip is worked out from the canvas's present width and height, which is why the canvas
    // must be available before the document is edited.
    const QPointF tip = tulip::new_branch_tip(c->width(), c->height(), *b_in, *b_out);
    _document.set_branches(*_hooks.index_of_note(*num), RoadbookDocument::NoteEdit::BranchAdd,
                           edits::with_new_branch(p->bivio, tulip::make_pair_json(tip)),
                           tx(QStringLiteral("undo.cmd.branch_add"), {{QStringLiteral("n"), *num}}));

    // The canvas is bound again to the point's list after the edit, before any slot is taken from
    // it. The new branch is taken to be the last entry: with two branches before, the count is now
    // 3 and slot 2 becomes current.
    c->set_bivi_lista(p->bivio);
    const size_t last = c->bivi_count() - 1;
    c->bivio = c->bivi_slot(last);
    c->bivio_selected_idx = static_cast<int>(last);
    // Only another note's highlight is dropped; when the branch is added to the note already
    // selected, its canvas simply stays marked.
    if (_selection.branch() && *_selection.branch() != *num)
        if (VectorCanvas *prev = _canvas_of_note(*_selection.branch()))
            prev->set_bivio_selected(false);
    _selection.set_branch(*num);
    c->set_bivio_selected(true);
    _selection.set_vector_out(std::nullopt);
    c->set_selected(false);
    c->update();
    _status(QStringLiteral("Bivio aggiunto"));
}

// ===================================================================== selection

void DiagramTools::apply_road_type_out(int road_type)
{
    // A number outside the table is ignored here, where road_type_style would throw.
    if (road_type >= 0 && road_type < static_cast<int>(road_types().size()))
        apply_road_type_out(road_type_style(road_type));
}

void DiagramTools::apply_road_type_out(const Json &style_dict)
{
    // Without a selected OUT vector there is nothing to apply the style to, so a pen choice alone
    // never edits the track.
    if (!style_dict.is_object() || style_dict.empty() || !_selection.vector_out())
        return;
    const std::optional<int> idx_of = _hooks.index_of_note(*_selection.vector_out());
    if (!idx_of || *idx_of < 0 || *idx_of >= static_cast<int>(_document.database_traccia().size()))
        return;
    const int idx = *idx_of;
    const Json type = style_dict.contains("type") ? style_dict["type"] : Json();
    _document.set_road_type_out(idx, type, tx(QStringLiteral("undo.cmd.road_type"), {{QStringLiteral("n"), *_selection.vector_out()}}));
    const bool has_next = idx + 1 < static_cast<int>(_document.database_traccia().size());

    // The styles are read back from the points after the edit, not taken from style_dict, so the
    // canvases show what the document holds. A missing canvas is passed over.
    auto refresh = [this](int at, VectorCanvas *c) {
        if (!c)
            return;
        const TrackPoint &q = *_document.database_traccia()[static_cast<size_t>(at)];
        const auto [b_in, b_out] = metrics::bearing_in_out(_document.database_traccia(), at);
        c->set_bearings(b_in, b_out, road_type_style_of(q.road_type_in), road_type_style_of(q.road_type_out));
    };
    refresh(idx, _canvas_of_note(*_selection.vector_out()));
    // The next track point is redrawn only if it carries a note; a plain track point has no canvas
    // of its own.
    if (has_next)
        if (const std::optional<int> next = _hooks.note_at_index(idx + 1))
            refresh(idx + 1, _canvas_of_note(*next));

    _hooks.refresh_rows_from(idx + 1);
}

void DiagramTools::on_click_vector_out(int note_num)
{
    if (_selection.vector_out())
        if (VectorCanvas *prev = _canvas_of_note(*_selection.vector_out()))
            prev->set_selected(false);
    // All built canvases are cleared, not just the one the selection names, so a branch highlight
    // left elsewhere cannot remain beside the OUT vector. The toolbar looks at these flags when it
    // picks its target, so a leftover one would take the next road type or delete.
    for (const auto &kv : _hooks.built_canvases())
        kv.second->set_bivio_selected(false);
    _selection.set_branch(std::nullopt);
    _selection.set_vector_out(note_num);
    if (VectorCanvas *c = _canvas_of_note(note_num))
        c->set_selected(true);
    _message(QStringLiteral("OUT su nota=%1  (bivio deselezionato)").arg(note_num));
}

void DiagramTools::on_click_bivio(int note_num)
{
    // The old canvas is unmarked before the new one is marked, so clicking a branch of the same
    // note again ends with the mark on. The OUT selection is not touched.
    if (_selection.branch())
        if (VectorCanvas *prev = _canvas_of_note(*_selection.branch()))
            prev->set_bivio_selected(false);
    _selection.set_branch(note_num);
    if (VectorCanvas *c = _canvas_of_note(note_num))
        c->set_bivio_selected(true);
    _message(QStringLiteral("Bivio selezionato su nota %1").arg(note_num), 1200);
}

void DiagramTools::on_blank_canvas_click()
{
    // Both selections are cleared before the message is put together, so its out and bivio parts
    // read "None".
    clear_bivio_selection();
    clear_vector_selection();
    _message(QStringLiteral("nota=%1  out=%2  bivio=%3")
                                 .arg(none_or(toolbar_note_num()), none_or(_selection.vector_out()),
                                      none_or(_selection.branch())));
}

void DiagramTools::clear_vector_selection()
{
    if (!_selection.vector_out())
        return;
    // The canvas is looked up while the selection still names the note; clearing the selection
    // first would lose the number.
    if (VectorCanvas *c = _canvas_of_note(*_selection.vector_out()))
        c->set_selected(false);
    _selection.set_vector_out(std::nullopt);
}

void DiagramTools::clear_bivio_selection()
{
    if (!_selection.branch())
        return;
    if (VectorCanvas *c = _canvas_of_note(*_selection.branch()))
        c->set_bivio_selected(false);
    _selection.set_branch(std::nullopt);
}

void DiagramTools::on_bivio_changed(int note_num, const Json &bivio_dict)
{
    TrackPointPtr p = _point_of_note(note_num);
    if (!p)
        return;
    VectorCanvas *c = _canvas_of_note(note_num);
    if (p->bivio.is_array() && !p->bivio.empty()) {
        // Its own entry: the canvas's current branch when the canvas works on this very list,
        // else the entry holding the same record.
        std::optional<size_t> k;
        // The slot's index counts only if the slot belongs to this point's `bivio`, compared by
        // address, and is still within the list.
        if (c && c->bivio.holder.get() == &p->bivio && c->bivio.index
            && *c->bivio.index < p->bivio.size())
            k = c->bivio.index;
        // The `!k` in the condition skips the search when the slot already gave an index and ends
        // it at the first equal record.
        for (size_t i = 0; !k && i < p->bivio.size(); ++i)
            if (p->bivio[i] == bivio_dict)
                k = i;
        // By now the moved record may equal no stored entry, so the canvas's own idea of its
        // current branch is the last resort.
        if (!k && c)
            k = current_entry(*c);
        if (k && *k < p->bivio.size()) {
            // The other branches are carried over unchanged and only entry k is replaced. If no
            // entry was found, nothing is saved.
            Json after = p->bivio;
            after[*k] = bivio_dict;
            if (const std::optional<int> idx = _hooks.index_of_note(note_num))
                _document.set_branches(*idx, RoadbookDocument::NoteEdit::BranchMove, after,
                                       tx(QStringLiteral("undo.cmd.branch_move"), {{QStringLiteral("n"), note_num}}));
        }
        if (c) {
            // The canvas goes back to the point's stored list even when nothing was saved, and the
            // moved branch is made current again when its index is known.
            c->set_bivi_lista(p->bivio);
            if (k)
                c->bivio = c->bivi_slot(*k);
        }
    } else {
        // Reached for null, a single object or an empty array: the changed branch becomes the
        // note's only one and is stored as a plain object, not as an array.
        if (const std::optional<int> idx = _hooks.index_of_note(note_num))
            _document.set_branches(*idx, RoadbookDocument::NoteEdit::BranchMove, Json(bivio_dict),
                                   tx(QStringLiteral("undo.cmd.branch_move"), {{QStringLiteral("n"), note_num}}));
        if (c)
            c->set_bivio(p->bivio);
    }
    if (c)
        c->update();
}

void DiagramTools::_save_icons(int note_num, const Json &icons, RoadbookDocument::NoteEdit kind, const QString &text)
{
    // An unknown or out-of-range index means nothing is saved and no error is raised.
    const std::optional<int> idx = _hooks.index_of_note(note_num);
    if (!idx || *idx < 0 || *idx >= static_cast<int>(_document.database_traccia().size()))
        return;
    // Anything but an array is stored as an empty list, so `icone` keeps its array form.
    _document.set_icons(*idx, kind, icons.is_array() ? icons : Json::array(), text);
}
