// Main window: the note list built from the track store, its map selection and text editing.
#include "shell/main_window.h"

#include "track/edits.h"

#include "app/text_units.h"
#include "diagram/vector_canvas.h"
#include "notes/metrics.h"
#include "notes/note_row.h"

#include <QApplication>
#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

TrackPoint *point_at(TrackStore &db, int idx)
{
    if (idx < 0 || idx >= static_cast<int>(db.size()))
        return nullptr;
    return db[static_cast<size_t>(idx)].get();
}

// Height of the document laid out at the editor's own text width. QTextDocument::adjustSize()
// would re-wrap the document at an "ideal" width of its own choosing, which measures a
// different layout from the one on screen and leaves the editor drawing at that width.
int document_height(QTextEdit *editor)
{
    QTextDocument *doc = editor->document();
    doc->setTextWidth(editor->viewport()->width());
    return static_cast<int>(doc->size().height());
}

} // namespace

std::vector<NoteMetrics> MainWindow::_compute_waypoint_metrics() const
{
    return metrics::compute_waypoint_metrics(database_traccia);
}

std::pair<std::optional<double>, std::optional<double>> MainWindow::_bearing_in_out(int idx) const
{
    return metrics::bearing_in_out(database_traccia, idx);
}

Json MainWindow::_road_type_style_of(const Json &code) const
{
    const auto c = jsonutil::as_integer(code);
    if (c && *c >= 0 && *c < static_cast<long long>(road_types().size()))
        return road_type_style(static_cast<int>(*c));
    if (!current_pen_style.is_null())
        return current_pen_style;
    return road_type_style(0);
}

// One note's row as the list shows it right after a rebuild. A live row is the list's own and
// reports its clicks and edits; a row that is not live is a copy for drawing elsewhere.
NoteRow *MainWindow::_make_note_row(const NoteMetrics &m, QWidget *parent, bool live)
{
    const TrackPointPtr &p = database_traccia[static_cast<size_t>(m.idx)];
    const int n = m.num;
    NoteRowFonts fonts;
    fonts.prog = FONT_PROG;
    fonts.parz = FONT_PARZ;
    fonts.num = FONT_NUM;
    fonts.cap_btm = FONT_CAP_BOTTOM;
    fonts.coord_btm = FONT_COORD_BOTTOM;
    fonts.cap_hdr_scale = FONT_CAP_HDR_SCALE;
    fonts.cap_hdr_h = CAP_HDR_H;
    fonts.text_min_h = TEXT_MIN_H;
    fonts.text_max_len = TEXT_MAX_LEN;
    NoteRowSizes sizes;
    sizes.note_h = NOTE_H;

    auto *row = new NoteRow(n, m.km_prog, m.km_parz, fonts, sizes,
                            [this, live](int num) {
                                if (live)
                                    on_click_column_A(num);
                            },
                            parent);
    row->set_short(m.km_parz <= SOGLIA_PARZIALE_SHORT_KM);

    row->desc_edit->setPlainText(p->testo);
    QTextEdit *editor = row->desc_edit;
    if (live)
        connect(editor, &QTextEdit::textChanged, row, [this, editor] { _fit_two_lines(editor); });

    if (const auto hdr = metrics::cap_header_text(p->cap_hdr, p->cap_km)) {
        row->cap_hdr->setText(*hdr);
        row->cap_hdr->show();
    } else {
        row->cap_hdr->clear();
        row->cap_hdr->hide();
    }
    // A label that is not hidden appears with its row; showing it here would polish it here.
    if (row->cap_small->isHidden() != p->hide_cap_btm)
        row->cap_small->setVisible(!p->hide_cap_btm);

    VectorCanvas *canvas = row->canvasB;
    const auto [b_in, b_out] = _bearing_in_out(m.idx);
    canvas->set_bearings(b_in, b_out, _road_type_style_of(p->road_type_in),
                         _road_type_style_of(p->road_type_out));
    if (live) {
        canvas->on_clicked = [this, n] { on_click_vector_out(n); };
        canvas->on_bivio_clicked = [this, n] { on_click_bivio(n); };
        canvas->on_blank_clicked = [this] { on_blank_canvas_click(); };
        canvas->on_bivio_changed = [this, n, canvas](const Json &rec) {
            const bool rotated = canvas->last_edit == VectorCanvas::LastEdit::BranchRotate;
            on_bivio_changed(n, rec);
            document.commit(tx(rotated ? QStringLiteral("undo.cmd.branch_rotate") : QStringLiteral("undo.cmd.branch_move"),
                               {{QStringLiteral("n"), n}}));
        };
        canvas->on_icon_changed = [this, n, canvas](const Json &list) {
            const VectorCanvas::LastEdit kind = canvas->last_edit;
            _save_icons_for_note(n, list);
            document.commit(tx(kind == VectorCanvas::LastEdit::IconRotate ? QStringLiteral("undo.cmd.icon_rotate")
                               : kind == VectorCanvas::LastEdit::IconFlip ? QStringLiteral("undo.cmd.icon_flip")
                                                                           : QStringLiteral("undo.cmd.icon_move"),
                               {{QStringLiteral("n"), n}}));
        };
    }
    // Branches and icons are the point's own records, shared with the store.
    canvas->set_point(p);
    canvas->update();

    row->cap_small->setText(metrics::small_cap_text(database_traccia, m.idx));
    row->coord_lbl->setText(metrics::coords_text(p->lat_trackpoint, p->lon_trackpoint));

    if (_recent_note_num && *_recent_note_num == n)
        row->set_recent(true);
    return row;
}

void MainWindow::rebuild_notes_from_db()
{
    if (!note_v)
        return;

    // 1. An edit still open is committed while the maps still list its row, so the text
    //    reaches the store and the new row shows it.
    if (_edit_open_num && _edit_open_editor)
        _commit_note_text(*_edit_open_num);
    QObject::disconnect(_edit_focus_watch.c);
    _edit_open_editor.clear();
    _edit_open_num.reset();

    while (QLayoutItem *item = note_v->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once, destroyed once control is back in the event loop: a rebuild may
            // run from inside an event of one of these very widgets. Pending scrolls and the
            // text-change handlers are bound to the row and go with it. (Reparenting each row
            // out of the window would walk the window's whole focus chain once per row.)
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The new rows go into a hidden note area and appear together when it is shown again, once
    // control is back in the event loop: shown one by one into a visible area, each row would
    // lay out the whole list again, and the rows would wait in the event queue one by one.
    const bool area_shown = !note_root->isHidden();
    note_root->hide();

    // 2.-4.
    _note_widgets_by_num.clear();
    _note_idx_by_num.clear();
    const std::vector<NoteMetrics> notes = _compute_waypoint_metrics();
    // 5. One row per note.
    const int total = static_cast<int>(notes.size());
    int built = 0;  // rows taken care of before this one
    for (const NoteMetrics &m : notes) {
        if (_long_work)
            _long_work->step(built, total, [&] {
                return tx(QStringLiteral("progress.rows"),
                          {{QStringLiteral("done"), built}, {QStringLiteral("total"), total}});
            });
        ++built;
        if (!point_at(database_traccia, m.idx))
            continue;
        const int n = m.num;
        NoteRow *row = _make_note_row(m, note_root, true);
        note_v->addWidget(row);
        _note_widgets_by_num[n] = row;
        _note_idx_by_num[n] = m.idx;
    }

    // 6. A short list stays at the top.
    note_v->addStretch(1);
    if (area_shown)
        QTimer::singleShot(0, note_root, [area = note_root] { area->show(); });

    // 7.
    highlight_note_by_selected_point();
}

void MainWindow::_refresh_notes(std::optional<int> scroll_to_idx)
{
    rebuild_notes_from_db();
    if (scroll_to_idx) {
        for (const auto &[num, idx] : _note_idx_by_num)
            if (idx == *scroll_to_idx) {
                _ensure_note_visible(num, true);
                return;
            }
    }
    highlight_note_by_selected_point();
}

void MainWindow::_refresh_rows_from_idx(int start_idx)
{
    for (const auto &[num, idx] : _note_idx_by_num) {
        if (idx < start_idx)
            continue;
        auto it = _note_widgets_by_num.find(num);
        TrackPoint *p = point_at(database_traccia, idx);
        if (it == _note_widgets_by_num.end() || !it->second || !p)
            continue;
        const auto [b_in, b_out] = _bearing_in_out(idx);
        VectorCanvas *canvas = it->second->canvasB;
        canvas->set_bearings(b_in, b_out, _road_type_style_of(p->road_type_in),
                             _road_type_style_of(p->road_type_out));
        canvas->set_bivio(p->bivio);
    }
}

std::vector<int> MainWindow::_waypoint_indices() const
{
    std::vector<int> out;
    for (size_t i = 0; i < database_traccia.size(); ++i)
        if (database_traccia[i]->is_waypoint())
            out.push_back(static_cast<int>(i));
    return out;
}

void MainWindow::_propagate_in_from(int start_wp_idx) { edits::propagate_in_from(database_traccia, start_wp_idx); }

void MainWindow::on_click_column_A(int note_num)
{
    const auto it = _note_idx_by_num.find(note_num);
    if (it == _note_idx_by_num.end())
        return;
    // The next tick of the selection watch sees the new selection and scrolls to the row.
    const QString script = QStringLiteral(
        "(function(){try{"
        "var idx=%1;"
        "var ls=map.getSource('track-line');var ld=ls&&ls._data;"
        "var lf=ld&&(ld.type==='FeatureCollection'?(ld.features&&ld.features[0]):ld);"
        "var coords=lf&&lf.geometry&&lf.geometry.coordinates;"
        "if(coords&&idx<coords.length){"
        "map.easeTo({center:coords[idx],duration:400,essential:true});}"
        "var ps=map.getSource('track-points');var pd=ps&&ps._data;var feats=pd&&pd.features;"
        "var sel=map.getSource('selected-point');"
        "if(feats&&idx<feats.length&&sel){"
        "sel.setData({type:'FeatureCollection',features:[feats[idx]]});}"
        "}catch(e){}})();")
        .arg(it->second);
    map_page().runJavaScript(script);
}

void MainWindow::_clear_note_selection()
{
    for (const auto &[num, row] : _note_widgets_by_num)
        if (row)
            row->set_selected(false);
}

void MainWindow::_ensure_note_visible(int num, bool highlight)
{
    if (!note_scroll)
        return;
    const auto it = _note_widgets_by_num.find(num);
    if (it == _note_widgets_by_num.end() || !it->second)
        return;
    NoteRow *row = it->second;
    if (highlight) {
        _clear_note_selection();
        row->set_selected(true);
    }
    // After pending layout work, so the row has its final place. Bound to the row: a rebuild
    // that destroys it drops the scroll.
    QPointer<NoteRow> target_row(row);
    QPointer<QScrollArea> area(note_scroll);
    QTimer::singleShot(0, row, [target_row, area] {
        if (!target_row || !area)
            return;
        QScrollBar *bar = area->verticalScrollBar();
        QWidget *content = area->widget();
        // A fresh list reaches its final geometry through a chain of layout requests (rows,
        // content widget, scroll area); the first link alone is done by now.
        if (content && content->layout())
            content->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!content) {
            bar->setValue(std::max(0, target_row->y() - 12));
            return;
        }
        if (target_row->isHidden() || !content->isAncestorOf(target_row))
            return;  // taken out by a rebuild, waiting for deletion
        const int y = target_row->mapTo(content, QPoint(0, 0)).y();
        const double mid = y + target_row->height() / 2.0 - area->viewport()->height() / 2.0;
        const int wanted = static_cast<int>(std::trunc(mid));
        bar->setValue(std::clamp(wanted, 0, std::max(0, bar->maximum())));
    });
}

void MainWindow::highlight_note_by_selected_point()
{
    QPointer<MainWindow> self(this);
    const unsigned gen = _map_selection_gen;
    _get_selected_index_from_map([self, gen](std::optional<double> sel) {
        if (!self || self->_map_selection_gen != gen)
            return;
        if (!self->_map_reloading) {
            const auto at = sel ? jsonutil::as_integer(Json(*sel)) : std::nullopt;
            self->_last_map_selection = at ? std::optional<int>(static_cast<int>(*at)) : std::nullopt;
        }
        if (!sel)
            return;
        const auto pos = jsonutil::as_integer(Json(*sel));
        if (!pos)
            return;
        // The list as it stands when the answer comes, not as it was when asked.
        std::optional<int> found;
        for (const auto &[num, idx] : self->_note_idx_by_num)
            if (idx == *pos) {
                found = num;
                break;
            }
        if (!found || self->_current_note_num == found)
            return;
        self->_current_note_num = found;
        self->_ensure_note_visible(*found, true);
    });
}

void MainWindow::_start_edit_text(int note_num)
{
    const auto it = _note_widgets_by_num.find(note_num);
    if (it == _note_widgets_by_num.end() || !it->second || !it->second->desc_edit)
        return;
    QTextEdit *editor = it->second->desc_edit;
    // Another note's edit still open (its editor never had the focus to lose) ends first.
    if (_edit_open_editor && _edit_open_editor != editor && _edit_open_num)
        _commit_note_text(*_edit_open_num);
    QObject::disconnect(_edit_focus_watch.c);

    editor->setReadOnly(false);
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();

    _edit_open_editor = editor;
    _edit_open_num = note_num;
    // The editor is the connection's context: the watch dies with the row.
    _edit_focus_watch.c = connect(qApp, &QApplication::focusChanged, editor,
                                [this, editor, note_num](QWidget *old, QWidget *now) {
        if (old != editor || now == editor)
            return;
        _commit_note_text(note_num);
    });
}

void MainWindow::_commit_note_text(int note_num)
{
    const auto it = _note_widgets_by_num.find(note_num);
    if (it == _note_widgets_by_num.end() || !it->second || !it->second->desc_edit)
        return;
    QTextEdit *editor = it->second->desc_edit;
    if (_edit_open_editor == editor) {
        // Stop watching first: clearing the focus below is itself a focus change.
        QObject::disconnect(_edit_focus_watch.c);
        _edit_open_editor.clear();
        _edit_open_num.reset();
    }

    QString text = note_text_one_line(editor->toPlainText());
    if (textunits::code_point_count(text) > TEXT_MAX_LEN) {
        text = textunits::left_code_points(text, TEXT_MAX_LEN);
        const QSignalBlocker block(editor);
        editor->setPlainText(text);
    }
    const auto idx = _note_idx_by_num.find(note_num);
    if (idx != _note_idx_by_num.end())
        if (TrackPoint *p = point_at(database_traccia, idx->second))
            document.edit(tx(QStringLiteral("undo.cmd.text"), {{QStringLiteral("n"), note_num}}),
                          [p, &text](TrackStore &) { p->testo = text; });
    editor->setReadOnly(true);
    editor->clearFocus();
}

void MainWindow::_fit_two_lines(QTextEdit *editor)
{
    if (!editor)
        return;
    QString text = textunits::left_code_points(note_text_one_line(editor->toPlainText()), TEXT_MAX_LEN);
    const int allowed = editor->viewport()->height();
    {
        const QSignalBlocker block(editor);
        editor->setPlainText(text);
        while (!text.isEmpty() && document_height(editor) > allowed) {
            textunits::chop_code_point(text);
            editor->setPlainText(text);
        }
    }
    editor->moveCursor(QTextCursor::End);
}

void MainWindow::_save_icons_for_note(int note_num, const Json &icons)
{
    const auto it = _note_idx_by_num.find(note_num);
    if (it == _note_idx_by_num.end())
        return;
    TrackPoint *p = point_at(database_traccia, it->second);
    if (!p)
        return;
    // The canvas usually reports the point's own list; assigning it to itself keeps it intact.
    if (&icons != &p->icone)
        p->icone = icons.is_array() ? icons : Json::array();
    file_modificato_flag = true;
}
