// Main window: the diagram toolbar and the OUT-vector and junction selection.
#include "shell/main_window.h"

#include "diagram/geometry.h"
#include "diagram/toolbar_config.h"
#include "ui/diagram/vector_canvas.h"
#include "notes/metrics.h"
#include "ui/notes/note_row.h"
#include "track/edits.h"
#include "track/geo.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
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
    if (c.bivio_selected_idx && *c.bivio_selected_idx >= 0
        && static_cast<size_t>(*c.bivio_selected_idx) < n
        && c.bivi_at(static_cast<size_t>(*c.bivio_selected_idx)) == cur)
        return static_cast<size_t>(*c.bivio_selected_idx);
    for (size_t i = 0; i < n; ++i)
        if (c.bivi_at(i) == cur)
            return i;
    for (size_t i = 0; i < n; ++i)
        if (same_ends(*c.bivi_at(i), *cur))
            return i;
    return std::nullopt;
}

} // namespace

// ===================================================================== configuration

Json MainWindow::_load_buttons_config() const { return toolbar::load_buttons_config(program_dir()); }

QString MainWindow::_resolve_path(const QString &relpath) const
{
    return toolbar::resolve_path(program_dir(), relpath);
}

void MainWindow::_make_toolbar_from_config()
{
    if (!buttons_layout)
        return;
    const QSize image_size = toolbar::button_image_size(H_BAR);
    for (const toolbar::ButtonSpec &button : toolbar::bar_from_config(_load_buttons_config())) {
        const QIcon rest(QPixmap(_resolve_path(button.off)));
        const QIcon held(QPixmap(_resolve_path(button.on)));
        auto *b = new QToolButton(buttons_bar);
        b->setAutoRaise(true);
        b->setText(QString());
        auto tip = i18n::TOOLTIP_KEYS().find(button.key);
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
        const QString key = button.key;
        connect(b, &QToolButton::released, this, [this, b, rest, key] {
            b->setIcon(rest);
            _on_toolbar_click(key);
        });
        buttons_layout->addWidget(b);
        bar_buttons[button.key] = b;
    }
}

// ===================================================================== lookups

std::optional<int> MainWindow::_toolbar_note_num() const
{
    return _current_note_num ? _current_note_num : _recent_note_num;
}

VectorCanvas *MainWindow::_canvas_of_note(int note_num) const
{
    auto it = _note_widgets_by_num.find(note_num);
    if (it == _note_widgets_by_num.end() || !it->second)
        return nullptr;
    return it->second->canvasB();
}

TrackPointPtr MainWindow::_point_of_note(int note_num) const
{
    auto it = _note_idx_by_num.find(note_num);
    if (it == _note_idx_by_num.end() || it->second < 0
        || it->second >= static_cast<int>(database_traccia.size()))
        return nullptr;
    return database_traccia[static_cast<size_t>(it->second)];
}

// ===================================================================== toolbar actions

void MainWindow::_on_toolbar_click(const QString &key)
{
    _commit_open_text();
    if (key == QLatin1String("porta_sotto_push_button"))
        _toolbar_flip_icon();
    else if (key == QLatin1String("delete_push_button"))
        _toolbar_delete();
    else if (key == QLatin1String("cap_push_button"))
        _toolbar_cap();
    else if (key == QLatin1String("text_push_button")) {
        if (auto num = _toolbar_note_num())
            _start_edit_text(*num);
        else
            aggiorna_status(QStringLiteral("Seleziona una nota (colonna A)."));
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
        aggiorna_status(key);
}

void MainWindow::_toolbar_flip_icon()
{
    for (const auto &kv : _note_widgets_by_num) {
        VectorCanvas *c = kv.second && kv.second->is_built() ? kv.second->canvasB() : nullptr;
        Json *icon = c ? c->selected_icon() : nullptr;
        if (!icon)
            continue;
        const auto it = icon->find("flipX");
        const bool flipped = it != icon->end() && jsonutil::truthy(*it);
        Json list = c->icon_list();
        list[static_cast<size_t>(*c->icon_selected_idx)]["flipX"] = !flipped;
        _save_icons_for_note(kv.first, list, RoadbookDocument::NoteEdit::IconFlip,
                             tx(QStringLiteral("undo.cmd.icon_flip"), {{QStringLiteral("n"), kv.first}}));
        // The canvas goes on working on the note's own records.
        if (TrackPointPtr p = _point_of_note(kv.first))
            c->set_icons(p->icone);
        c->update();
        statusBar()->showMessage(t(QStringLiteral("status.icon_flipped")), 1200);
        return;
    }
    statusBar()->showMessage(t(QStringLiteral("status.select_icon_first")), 1500);
}

void MainWindow::_toolbar_delete()
{
    for (const auto &kv : _note_widgets_by_num) {
        VectorCanvas *c = kv.second && kv.second->is_built() ? kv.second->canvasB() : nullptr;
        if (!c || !c->selected_icon())
            continue;
        Json list = c->icon_list();
        list.erase(list.begin() + *c->icon_selected_idx);
        c->icon_selected_idx.reset();
        _save_icons_for_note(kv.first, list, RoadbookDocument::NoteEdit::IconDelete,
                             tx(QStringLiteral("undo.cmd.icon_delete"), {{QStringLiteral("n"), kv.first}}));
        if (TrackPointPtr p = _point_of_note(kv.first))
            c->set_icons(p->icone);
        c->update();
        statusBar()->showMessage(t(QStringLiteral("status.icon_deleted")), 1200);
        return;
    }

    for (const auto &kv : _note_widgets_by_num) {
        VectorCanvas *c = kv.second && kv.second->is_built() ? kv.second->canvasB() : nullptr;
        if (!c || !c->bivio_selected)
            continue;
        const std::optional<size_t> k = current_entry(*c);
        if (!k) {
            statusBar()->showMessage(QStringLiteral("Nessun bivio valido selezionato."), 1500);
            return;
        }
        Json rest = Json::array();
        for (size_t i = 0; i < c->bivi_count(); ++i)
            if (i != *k)
                rest.push_back(*c->bivi_at(i));
        TrackPointPtr p = _point_of_note(kv.first);
        const auto idx = _note_idx_by_num.find(kv.first);
        if (p && idx != _note_idx_by_num.end())
            document.set_branches(idx->second, RoadbookDocument::NoteEdit::BranchDelete, rest.empty() ? Json() : rest,
                                  tx(QStringLiteral("undo.cmd.branch_delete"), {{QStringLiteral("n"), kv.first}}));
        if (!rest.empty()) {
            const size_t cur = std::min(*k, rest.size() - 1);
            if (p)
                c->set_bivi_lista(p->bivio);
            else
                c->set_bivi_lista(rest);
            c->bivio = c->bivi_slot(cur);
            c->bivio_selected_idx = static_cast<int>(cur);
        } else {
            c->set_bivio(p ? p->bivio : Json());
            c->bivio_selected_idx.reset();
            c->set_bivio_selected(false);
            if (_selected_bivio == kv.first)
                _selected_bivio.reset();
        }
        c->update();
        statusBar()->showMessage(QStringLiteral("Bivio eliminato."), 1200);
        return;
    }

    aggiorna_status(QStringLiteral("delete_push_button"));
}

void MainWindow::_toolbar_cap()
{
    const std::optional<int> num = _toolbar_note_num();
    if (!num) {
        aggiorna_status(QStringLiteral("Seleziona una nota (colonna A)."));
        return;
    }
    auto idx_it = _note_idx_by_num.find(*num);
    if (idx_it == _note_idx_by_num.end()) {
        aggiorna_status(QStringLiteral("Nota non trovata."));
        return;
    }
    const int idx = idx_it->second;
    const std::optional<int> next = _find_next_wp_idx(idx);
    if (!next) {
        aggiorna_status(QStringLiteral("Nessun waypoint successivo."));
        return;
    }
    auto row_it = _note_widgets_by_num.find(*num);
    if (row_it == _note_widgets_by_num.end() || !row_it->second)
        return;
    NoteRow *row = row_it->second;
    TrackPointPtr p = _point_of_note(*num);

    if (!row->cap_hdr() || !row->cap_hdr()->isVisibleTo(row)) {
        std::optional<double> h, d;
        if (p && *next >= 0 && *next < static_cast<int>(database_traccia.size())) {
            const TrackPoint &q = *database_traccia[static_cast<size_t>(*next)];
            try {
                h = metrics::bearing_deg(*p, q);
                d = geo::haversine_km(*p, q);
            } catch (const std::exception &) {
                h.reset();
            }
        }
        if (!h || !d || !std::isfinite(*h) || !std::isfinite(*d)) {
            aggiorna_status(t(QStringLiteral("error.cap")));
        } else {
            document.set_cap(idx, *h, *d, true, tx(QStringLiteral("undo.cmd.cap_on"), {{QStringLiteral("n"), *num}}));
            if (row->cap_hdr()) {
                row->cap_hdr()->setText(metrics::cap_header_text(p->cap_hdr, p->cap_km).value_or(QString()));
                row->cap_hdr()->setVisible(true);
            }
            if (row->cap_small())
                row->cap_small()->setVisible(false);
        }
    } else {
        if (p)
            document.set_cap(idx, Json(), Json(), false, tx(QStringLiteral("undo.cmd.cap_off"), {{QStringLiteral("n"), *num}}));
        row->cap_hdr()->clear();
        row->cap_hdr()->setVisible(false);
        if (row->cap_small())
            row->cap_small()->setVisible(true);
    }
}

void MainWindow::_toolbar_road_type(int type)
{
    const RoadType &row = road_types().at(static_cast<size_t>(type));
    for (const auto &kv : _note_widgets_by_num) {
        VectorCanvas *c = kv.second && kv.second->is_built() ? kv.second->canvasB() : nullptr;
        if (!c || !c->bivio_selected)
            continue;
        const auto idx = _note_idx_by_num.find(kv.first);
        const TrackPointPtr p = _point_of_note(kv.first);
        const std::optional<size_t> k = current_entry(*c);
        if (p && idx != _note_idx_by_num.end() && k && c->bivi_lista && c->bivi_lista.get() == &p->bivio) {
            Json after = p->bivio;
            (after.is_array() ? after[*k] : after)["th"] = row.thickness;
            document.set_branches(idx->second, RoadbookDocument::NoteEdit::BranchWidth, after,
                                  tx(QStringLiteral("undo.cmd.branch_width"), {{QStringLiteral("n"), kv.first}}));
        } else if (Json *b = c->current_bivio()) {
            // A canvas showing no note's own branches: only the picture changes.
            (*b)["th"] = row.thickness;
        }
        c->update();
        statusBar()->showMessage(QStringLiteral("Spessore bivio: %1").arg(QString::fromUtf8(row.name)), 1200);
        return;
    }
    static const char *const names[] = {"", "Autostrada", "Asfalto", "Pista", "Off-road"};
    current_pen_style = road_type_style(type);
    apply_road_type_out(current_pen_style);
    aggiorna_status(QStringLiteral("Tipo strada: %1").arg(QString::fromLatin1(names[type])));
}

void MainWindow::_toolbar_add_bivio()
{
    if (_selected_vector_num) {
        aggiorna_status(QStringLiteral(
            "Deseleziona il vettore OUT (clic vuoto nel canvas) prima di aggiungere un bivio."));
        return;
    }
    const std::optional<int> num = _toolbar_note_num();
    if (!num) {
        aggiorna_status(QStringLiteral("Seleziona una nota (colonna A) prima di aggiungere il bivio."));
        return;
    }
    TrackPointPtr p = _point_of_note(*num);
    if (!p) {
        aggiorna_status(QStringLiteral("Nota non trovata."));
        return;
    }
    const auto [b_in, b_out] = _bearing_in_out(_note_idx_by_num.at(*num));
    if (!b_in || !b_out) {
        aggiorna_status(QString::fromUtf8("Impossibile calcolare il \xce\x94 OUT per questa nota."));
        return;
    }
    VectorCanvas *c = _canvas_of_note(*num);
    if (!c) {
        aggiorna_status(QStringLiteral("Canvas della nota non disponibile."));
        return;
    }

    const QPointF tip = tulip::new_branch_tip(c->width(), c->height(), *b_in, *b_out);
    document.set_branches(_note_idx_by_num.at(*num), RoadbookDocument::NoteEdit::BranchAdd,
                          edits::with_new_branch(p->bivio, tulip::make_pair_json(tip)),
                          tx(QStringLiteral("undo.cmd.branch_add"), {{QStringLiteral("n"), *num}}));

    c->set_bivi_lista(p->bivio);
    const size_t last = c->bivi_count() - 1;
    c->bivio = c->bivi_slot(last);
    c->bivio_selected_idx = static_cast<int>(last);
    if (_selected_bivio && *_selected_bivio != *num)
        if (VectorCanvas *prev = _canvas_of_note(*_selected_bivio))
            prev->set_bivio_selected(false);
    _selected_bivio = *num;
    c->set_bivio_selected(true);
    _selected_vector_num.reset();
    c->set_selected(false);
    c->update();
    aggiorna_status(QStringLiteral("Bivio aggiunto"));
}

// ===================================================================== selection

void MainWindow::apply_road_type_out(int road_type)
{
    if (road_type >= 0 && road_type < static_cast<int>(road_types().size()))
        apply_road_type_out(road_type_style(road_type));
}

void MainWindow::apply_road_type_out(const Json &style_dict)
{
    if (!style_dict.is_object() || style_dict.empty() || !_selected_vector_num)
        return;
    auto idx_it = _note_idx_by_num.find(*_selected_vector_num);
    if (idx_it == _note_idx_by_num.end() || idx_it->second < 0
        || idx_it->second >= static_cast<int>(database_traccia.size()))
        return;
    const int idx = idx_it->second;
    const Json type = style_dict.contains("type") ? style_dict["type"] : Json();
    document.set_road_type_out(idx, type, tx(QStringLiteral("undo.cmd.road_type"), {{QStringLiteral("n"), *_selected_vector_num}}));
    const bool has_next = idx + 1 < static_cast<int>(database_traccia.size());

    auto refresh = [this](int at, VectorCanvas *c) {
        if (!c)
            return;
        const TrackPoint &q = *database_traccia[static_cast<size_t>(at)];
        const auto [b_in, b_out] = _bearing_in_out(at);
        c->set_bearings(b_in, b_out, _road_type_style_of(q.road_type_in), _road_type_style_of(q.road_type_out));
    };
    refresh(idx, _canvas_of_note(*_selected_vector_num));
    if (has_next)
        for (const auto &kv : _note_idx_by_num)
            if (kv.second == idx + 1) {
                refresh(idx + 1, _canvas_of_note(kv.first));
                break;
            }

    _refresh_rows_from_idx(idx + 1);
}

void MainWindow::on_click_vector_out(int note_num)
{
    if (_selected_vector_num)
        if (VectorCanvas *prev = _canvas_of_note(*_selected_vector_num))
            prev->set_selected(false);
    for (const auto &kv : _note_widgets_by_num)
        if (kv.second && kv.second->is_built())
            kv.second->canvasB()->set_bivio_selected(false);
    _selected_bivio.reset();
    _selected_vector_num = note_num;
    if (VectorCanvas *c = _canvas_of_note(note_num))
        c->set_selected(true);
    statusBar()->showMessage(QStringLiteral("OUT su nota=%1  (bivio deselezionato)").arg(note_num));
}

void MainWindow::on_click_bivio(int note_num)
{
    if (_selected_bivio)
        if (VectorCanvas *prev = _canvas_of_note(*_selected_bivio))
            prev->set_bivio_selected(false);
    _selected_bivio = note_num;
    if (VectorCanvas *c = _canvas_of_note(note_num))
        c->set_bivio_selected(true);
    statusBar()->showMessage(QStringLiteral("Bivio selezionato su nota %1").arg(note_num), 1200);
}

void MainWindow::on_blank_canvas_click()
{
    clear_bivio_selection();
    clear_vector_selection();
    statusBar()->showMessage(QStringLiteral("nota=%1  out=%2  bivio=%3")
                                 .arg(none_or(_toolbar_note_num()), none_or(_selected_vector_num),
                                      none_or(_selected_bivio)));
}

void MainWindow::clear_vector_selection()
{
    if (!_selected_vector_num)
        return;
    if (VectorCanvas *c = _canvas_of_note(*_selected_vector_num))
        c->set_selected(false);
    _selected_vector_num.reset();
}

void MainWindow::clear_bivio_selection()
{
    if (!_selected_bivio)
        return;
    if (VectorCanvas *c = _canvas_of_note(*_selected_bivio))
        c->set_bivio_selected(false);
    _selected_bivio.reset();
}

void MainWindow::on_bivio_changed(int note_num, const Json &bivio_dict)
{
    TrackPointPtr p = _point_of_note(note_num);
    if (!p)
        return;
    VectorCanvas *c = _canvas_of_note(note_num);
    if (p->bivio.is_array() && !p->bivio.empty()) {
        // Its own entry: the canvas's current branch when the canvas works on this very list,
        // else the entry holding the same record.
        std::optional<size_t> k;
        if (c && c->bivio.holder.get() == &p->bivio && c->bivio.index
            && *c->bivio.index < p->bivio.size())
            k = c->bivio.index;
        for (size_t i = 0; !k && i < p->bivio.size(); ++i)
            if (p->bivio[i] == bivio_dict)
                k = i;
        if (!k && c)
            k = current_entry(*c);
        if (k && *k < p->bivio.size()) {
            Json after = p->bivio;
            after[*k] = bivio_dict;
            document.set_branches(_note_idx_by_num.at(note_num), RoadbookDocument::NoteEdit::BranchMove, after,
                                  tx(QStringLiteral("undo.cmd.branch_move"), {{QStringLiteral("n"), note_num}}));
        }
        if (c) {
            c->set_bivi_lista(p->bivio);
            if (k)
                c->bivio = c->bivi_slot(*k);
        }
    } else {
        document.set_branches(_note_idx_by_num.at(note_num), RoadbookDocument::NoteEdit::BranchMove, Json(bivio_dict),
                              tx(QStringLiteral("undo.cmd.branch_move"), {{QStringLiteral("n"), note_num}}));
        if (c)
            c->set_bivio(p->bivio);
    }
    if (c)
        c->update();
}
