// The PDF roadbook: the header, title and note rows drawn by the widgets onto PDF pages.
#include "ui/print/pdf_printer.h"

#include "app/added_texts.h"
#include "app/atomic_file.h"
#include "document/roadbook_document.h"
#include "notes/metrics.h"
#include "ui/notes/note_row.h"
#include "print/pdf_layout.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace {

// The header and the title as pictures (for whoever asks for them) are taken at this many
// pixels per screen pixel; the printed page draws the widgets themselves.
constexpr qreal kPrintPixelRatio = 4.0;

constexpr int kPdfResolution = 1200;

constexpr QWidget::RenderFlags kRenderFlags =
    QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask;

const QString kPlainRowStyle = QStringLiteral("#note-row { border-bottom:1px solid #bdbdbd; }");

// A step that fails is skipped; the others still run.
template <typename F>
void guarded(F &&step)
{
    try {
        step();
    } catch (const std::exception &) {
    } catch (...) {
    }
}

// The part `r` of `w` (in w's coordinates) as an opaque image at kPrintPixelRatio; null when
// `r` misses the widget. The page is white, so a white ground equals a transparent one.
QImage render_part(QWidget *w, const QRect &r)
{
    if (!w || r.isEmpty() || !r.intersects(w->rect()))
        return {};
    QImage img((QSizeF(r.size()) * kPrintPixelRatio).toSize(), QImage::Format_RGB32);
    if (img.isNull())
        return {};
    img.setDevicePixelRatio(kPrintPixelRatio);
    img.fill(Qt::white);
    w->render(&img, QPoint(), QRegion(r), kRenderFlags);
    return img;
}

// The part `src` of `w` (in w's coordinates) drawn by the widgets themselves into `target` on
// the page, at one scale for both directions (the smaller fit, so nothing is stretched), from
// the target's top-left corner. The page receives the widgets' own lines, text and images
// instead of one picture of them; `over` then draws in src's coordinates.
void paint_part(QPainter &p, QWidget *w, const QRect &src, const QRect &target,
                const std::function<void(QPainter &)> &over = {})
{
    const qreal k = std::min(qreal(target.width()) / src.width(), qreal(target.height()) / src.height());
    p.save();
    p.translate(target.topLeft());
    p.scale(k, k);
    const QRect local(QPoint(0, 0), src.size());
    p.setClipRect(local);
    p.fillRect(local, Qt::white);
    w->render(&p, QPoint(), QRegion(src), kRenderFlags);
    if (over)
        over(p);
    p.restore();
}

// `w` and every widget inside it laid out now, each before its children: a row filled again
// asks for its new layout through posted events, which a drawing does not wait for.
void lay_out_now(QWidget *w)
{
    if (QLayout *l = w->layout())
        l->activate();
    for (QWidget *child : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        lay_out_now(child);
}

QRect rect_in(QWidget *w, QWidget *ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// The parts of a row widget the printer needs; a widget that is no note row has neither
// highlight nor column separators.
struct RowParts {
    QWidget *row = nullptr;
    std::function<void(bool)> set_selected;
    std::vector<QWidget *> separators;
};

RowParts row_parts(QWidget *w)
{
    RowParts parts;
    parts.row = w;
    if (auto *row = dynamic_cast<NoteRow *>(w)) {
        parts.set_selected = [row](bool on) { row->set_selected(on); };
        // A row not built yet has no parts to measure; it is drawn from a built copy anyway.
        if (row->is_built())
            parts.separators = {row->sep1(), row->sep2()};
    }
    return parts;
}

// The row's frame and column lines, in the row's own pixels so that they scale with it.
void draw_row_frame(QPainter &p, const RowParts &parts, QSize s)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 6);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0, 0, s.width() - 1, s.height() - 1));
    for (QWidget *sep : parts.separators) {
        if (!sep)
            continue;
        const int x = sep->mapTo(parts.row, QPoint(sep->width() / 2, 0)).x();
        p.drawLine(QLineF(x, 0, x, s.height() - 1));
    }
}

// A part of the window to print: a widget and the rectangle of it, in its own coordinates.
struct PrintPart {
    QWidget *w = nullptr;
    QRect src;
};

// The header's upper block in the roadbook column.
std::optional<PrintPart> header_part(QWidget *right, const std::vector<QWidget *> &parts, int margin)
{
    if (!right)
        return std::nullopt;
    QRect r;
    for (QWidget *w : parts)
        if (w)
            r |= rect_in(w, right);
    if (r.isEmpty())
        r = QRect(0, 0, right->width(), std::min(220, right->height()));
    r.adjust(-margin, -margin, margin, margin);
    if (r.isEmpty() || !r.intersects(right->rect()))
        return std::nullopt;
    return PrintPart{right, r};
}

// The title editor's rectangle, drawn from the title frame alone: the editor is taller than
// its frame, and what lies under the frame on screen (the note list, scrolled or not) is no
// part of the title.
std::optional<PrintPart> title_part(QWidget *right, QWidget *frame, QWidget *editor, int margin)
{
    if (!right || !editor)
        return std::nullopt;
    QWidget *from = frame && frame->isAncestorOf(editor) ? frame : right;
    const QRect r = rect_in(editor, from).adjusted(-margin, -margin, margin, margin);
    if (r.isEmpty() || !r.intersects(from->rect()))
        return std::nullopt;
    return PrintPart{from, r};
}

// A part as a picture, or nothing when there is no part or it draws into no image.
std::optional<QImage> picture_of(const std::optional<PrintPart> &part)
{
    if (!part)
        return std::nullopt;
    QImage img = render_part(part->w, part->src);
    if (img.isNull())
        return std::nullopt;
    return img;
}

} // namespace

PdfPrinter::PdfPrinter(Window window, std::shared_ptr<Prompter> prompter,
                       std::shared_ptr<ProgressView> progress)
    : _w(std::move(window)), _prompter(std::move(prompter)), _progress(std::move(progress))
{
}

QString PdfPrinter::t(const QString &key) const { return i18n::t(_w.lang(), key); }

QString PdfPrinter::t(const QString &key, const I18nArgs &values) const
{
    return i18n::t(_w.lang(), key, values);
}

QString PdfPrinter::tx(const QString &key) const { return i18n::added(_w.lang(), key); }

QString PdfPrinter::tx(const QString &key, const I18nArgs &values) const
{
    return i18n::added(_w.lang(), key, values);
}

std::vector<QWidget *> PdfPrinter::note_widgets() const
{
    std::vector<QWidget *> rows;
    QVBoxLayout *note_v = _w.note_v;
    if (!note_v)
        return rows;
    for (int i = 0; i < note_v->count(); ++i)
        if (QLayoutItem *item = note_v->itemAt(i); item && item->widget())
            rows.push_back(item->widget());
    return rows;
}

PdfPrinter::PrintFocus::~PrintFocus()
{
    QWidget *now = QApplication::focusWidget();
    if (_had_focus && (!now || now == _had_focus->window()))
        _had_focus->setFocus(Qt::OtherFocusReason);
}

PdfPrinter::PrintFocus PdfPrinter::deselect_all_for_print()
{
    for (const auto &step : _w.deselect)
        if (step)
            guarded([&] { step(); });
    // The rows are printed from the store: a note text being typed goes into it, and its edit
    // stays open with the keyboard (a dialog that takes it gives it back when it closes). Any
    // other widget gives its cursor up while the pages are drawn and has the keyboard back
    // afterwards.
    QWidget *gave_up = nullptr;
    guarded([&] {
        if (_w.commit_open_text)
            _w.commit_open_text();
        QWidget *fw = QApplication::focusWidget();
        QWidget *window = _w.window;
        if (!fw || fw == window || fw->window() != window)
            return;
        QWidget *open_editor = _w.open_editor ? _w.open_editor() : nullptr;
        if (open_editor && (fw == open_editor || open_editor->isAncestorOf(fw)))
            return;
        fw->clearFocus();
        gave_up = fw;
    });
    guarded([&] {
        if (_w.clear_map_selection)
            _w.clear_map_selection();
    });
    return PrintFocus(gave_up);
}

std::optional<QImage> PdfPrinter::grab_header_image(int margin) const
{
    return picture_of(header_part(_w.right, _w.header, margin));
}

std::optional<QImage> PdfPrinter::grab_title_image(int margin) const
{
    return picture_of(title_part(_w.right, _w.title_frame, _w.title, margin));
}

void PdfPrinter::crea_pdf()
{
    const PrintFocus focus_back = deselect_all_for_print();
    QWidget *const window = _w.window;
    QAction *const act_crea_pdf = _w.action;
    QLineEdit *const titolo_roadbook = _w.title;
    QWidget *const right = _w.right;
    QWidget *const note_root = _w.note_root;

    // Page setup; the output is always a PDF file, whatever printer the user picks here.
    QPrinter setup(QPrinter::HighResolution);
    setup.setOutputFormat(QPrinter::NativeFormat);
    setup.setColorMode(QPrinter::Color);
    setup.setFullPage(true);
    if (!_prompter->print_dialog(window, &setup))
        return;

    if (titolo_roadbook && pdf_layout::title_needs_hint(titolo_roadbook->text()))
        _prompter->information(window, t(QStringLiteral("msg.title.info")),
                               t(QStringLiteral("info.save_before_print")));

    if (act_crea_pdf)
        act_crea_pdf->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    _w.status->showMessage(t(QStringLiteral("status.pdf_working")));
    auto restore = [&] {
        QApplication::restoreOverrideCursor();
        _w.status->clearMessage();
        if (act_crea_pdf)
            act_crea_pdf->setEnabled(true);
    };

    const std::optional<QString> title =
        titolo_roadbook ? std::optional<QString>(titolo_roadbook->text()) : std::nullopt;
    QString path = _prompter->save_file(window, QStringLiteral("Salva come PDF"),
                                        pdf_layout::default_pdf_name(title, _w.document->nome_file_gpx()),
                                        QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        restore();
        return;
    }
    path = pdf_layout::with_pdf_suffix(path);

    // Composed into a temporary file beside the target and put in place only when complete:
    // a crash, a cancel or a full disk leaves an old PDF of that name as it was.
    AtomicFile out(path);
    QString failure;
    const bool opened = out.open_for_writing(&failure);
    // A PDF writer rather than a PDF printer: a widget drawn onto a printer's painter is first
    // photographed into a picture at the printer's resolution, onto a writer's painter it
    // draws its own lines, text and images. Same resolution as the printer's high one.
    QPdfWriter pdf(&out);
    pdf.setResolution(kPdfResolution);
    pdf.setCreator(QStringLiteral("Quorvel"));
    QPageLayout chosen = setup.pageLayout();
    // The whole sheet is the page, as on a printer in full-page mode.
    chosen.setMode(QPageLayout::FullPageMode);
    if (!pdf.setPageLayout(chosen)) {
        pdf.setPageOrientation(chosen.orientation());
        pdf.setPageSize(chosen.pageSize());
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    }

    // The rows take their deselected look all before the first is drawn, and the list is laid
    // out once for all of them: restyled one by one inside the drawing loop, every row would
    // ask for a new layout of the whole list at the next turn of the event loop.
    const std::vector<QWidget *> rows = note_widgets();
    std::vector<RowParts> row_parts_list;
    row_parts_list.reserve(rows.size());
    for (QWidget *w : rows) {
        RowParts parts = row_parts(w);
        if (parts.set_selected)
            parts.set_selected(false);
        else
            w->setStyleSheet(kPlainRowStyle);
        row_parts_list.push_back(std::move(parts));
    }
    for (QWidget *w : {right, note_root})
        if (w) {
            if (w->layout())
                w->layout()->activate();
            w->update();
        }
    QCoreApplication::processEvents();

    bool cancelled = false;
    // The writer does not look at its device's errors; the file keeps them.
    const auto write_failure = [&out] {
        return out.failed() ? out.reason() : QStringLiteral("il PDF non si può comporre");
    };
    {
        QPainter painter;
        if (!opened) {
            // `failure` says why.
        } else if (!painter.begin(&pdf)) {
            failure = write_failure();
        } else {
            const pdf_layout::PageGeometry g =
                pdf_layout::page_geometry(pdf.width(), pdf.height(), pdf.resolution());
            const QRect page(0, 0, g.pw, g.ph);
            painter.fillRect(page, Qt::white);
            pdf_layout::PageFlow flow(g);

            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            if (const auto header = header_part(right, _w.header, 4))
                if (const auto r = flow.place_block(header->src.size(), g.header_max_h))
                    paint_part(painter, header->w, header->src, *r);
            if (const auto title_p = title_part(right, _w.title_frame, titolo_roadbook, 2))
                if (const auto r = flow.place_block(title_p->src.size(), g.title_max_h))
                    paint_part(painter, title_p->w, title_p->src, *r);

            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // Rendering a widget first sends pending move and resize events through its whole
            // window: a row drawn where it lives costs a walk over every row of the list. Each
            // note row is drawn instead from a copy made the way the list makes its rows, in a
            // small window of its own off screen, where that walk covers the copy alone. The
            // stage carries the style sheets, font and palette the rows inherit in the list.
            std::map<const QWidget *, NoteMetrics> note_of;
            for (const NoteMetrics &m : _w.metrics()) {
                const TrackStore &store = _w.document->database_traccia();
                QWidget *const live = _w.row_of_note(m.num);
                if (live && m.idx >= 0 && size_t(m.idx) < store.size() && store[size_t(m.idx)])
                    note_of.emplace(live, m);
            }
            QWidget stage;
            stage.setAttribute(Qt::WA_DontShowOnScreen);
            {
                QStringList sheets;
                for (QWidget *a = note_root; a; a = a->parentWidget())
                    if (!a->styleSheet().isEmpty())
                        sheets.prepend(a->styleSheet());
                stage.setStyleSheet(sheets.join(QLatin1Char('\n')));
                stage.setFont(note_root->font());
                stage.setPalette(note_root->palette());
            }
            int stage_w = 1, stage_h = 1;
            for (QWidget *w : rows) {
                stage_w = std::max(stage_w, w->width());
                stage_h = std::max(stage_h, w->height());
            }
            stage.resize(stage_w, stage_h);
            stage.show();
            // One copy serves every note, filled again for each the way the list fills a row it
            // keeps when the notes around it change: building a row and polishing its parts
            // under the style sheets costs several times what drawing it does.
            std::unique_ptr<NoteRow> copy;
            const auto draw_copy = [&](NoteRow *live, const NoteMetrics &m, const QRect &target) {
                if (!copy || !_w.fill_row)
                    copy.reset(_w.make_row(m, &stage));
                else
                    _w.fill_row(*copy, m);
                // The looks the printer gave the live row (not highlighted, the recent box).
                if (copy->styleSheet() != live->styleSheet())
                    copy->setStyleSheet(live->styleSheet());
                copy->set_short(live->is_short());
                copy->set_recent(live->is_recent());
                copy->setGeometry(QRect(QPoint(0, 0), live->size()));
                copy->show();
                lay_out_now(copy.get());
                const RowParts copy_parts = row_parts(copy.get());
                paint_part(painter, copy.get(), copy->rect(), target, [&](QPainter &p) {
                    guarded([&] { draw_row_frame(p, copy_parts, live->size()); });
                });
            };
            const int total = static_cast<int>(rows.size());
            LongWork work(*_progress, window, tx(QStringLiteral("progress.pdf.title")));
            int placed = 0;
            for (const RowParts &parts : row_parts_list) {
                QWidget *w = parts.row;
                if (const auto place = flow.place_row(w->size())) {
                    if (place->new_page) {
                        // The finished page has just been written: a full disk shows here.
                        if (!pdf.newPage() || out.failed()) {
                            failure = out.failed() ? out.reason() : QStringLiteral("impossibile aggiungere una pagina");
                            break;
                        }
                        painter.fillRect(page, Qt::white);
                    }
                    const auto note = note_of.find(w);
                    if (auto *live = dynamic_cast<NoteRow *>(w); live && note != note_of.end())
                        draw_copy(live, note->second, place->rect);
                    else
                        paint_part(painter, w, w->rect(), place->rect, [&](QPainter &p) {
                            guarded([&] { draw_row_frame(p, parts, w->size()); });
                        });
                }
                ++placed;
                const bool go_on = work.step(placed, total, [&] {
                    return tx(QStringLiteral("progress.pdf.rows"),
                              {{QStringLiteral("done"), placed}, {QStringLiteral("total"), total},
                               {QStringLiteral("pages"), flow.page_count()}});
                });
                if (!go_on) {
                    cancelled = true;
                    break;
                }
            }
            if (!painter.end() && failure.isEmpty() && !cancelled)
                failure = write_failure();
        }
    }
    if (cancelled) {
        // Half a roadbook is no roadbook: the unfinished file goes, an old one stays.
        out.discard();
        restore();
        return;
    }
    if (failure.isEmpty())
        out.finish(&failure);
    else
        out.discard();

    restore();
    if (!failure.isEmpty()) {
        _prompter->warning(window, QStringLiteral("Errore PDF"),
                           QStringLiteral("Impossibile creare il PDF:\n%1\n\n%2").arg(path, failure));
        return;
    }
    const QString saved = t(QStringLiteral("status.pdf_saved"), {{QStringLiteral("path"), path}});
    _w.status->showMessage(saved, 5000);
    _prompter->information(window, QStringLiteral("Info"), saved);
}
