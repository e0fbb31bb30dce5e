// Main window: the PDF roadbook, the header, title and note rows photographed onto PDF pages.
#include "shell/main_window.h"

#include "notes/note_row.h"
#include "print/pdf_layout.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace {

// Pictures are taken at this many pixels per screen pixel: a 160 px row printed 40 mm high
// then holds about 400 dots per inch instead of a blurred 100.
constexpr qreal kPrintPixelRatio = 4.0;

const QString kPlainRowStyle = QStringLiteral("#note-row { border-bottom:1px solid #bdbdbd; }");
const QString kPlainTabIconStyle = QStringLiteral("QToolButton { border: 0; padding: 0 2px; }");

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
    w->render(&img, QPoint(), QRegion(r),
              QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    return img;
}

QRect rect_in(QWidget *w, QWidget *ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

QSize logical_size(const QImage &img)
{
    return img.deviceIndependentSize().toSize();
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
        parts.separators = {row->sep1, row->sep2};
    }
    return parts;
}

// The row's frame and column lines, drawn in the row's own pixels so that they scale with it.
void draw_row_frame(QImage &img, const RowParts &parts)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 6);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QSize s = logical_size(img);
    p.drawRect(QRectF(0, 0, s.width() - 1, s.height() - 1));
    for (QWidget *sep : parts.separators) {
        if (!sep)
            continue;
        const int x = sep->mapTo(parts.row, QPoint(sep->width() / 2, 0)).x();
        p.drawLine(QLineF(x, 0, x, s.height() - 1));
    }
}

// Why a file cannot be written, found without truncating or leaving behind a file.
QString write_failure_reason(const QString &path)
{
    const bool existed = QFileInfo::exists(path);
    QFile f(path);
    if (!f.open(QIODevice::Append))
        return f.errorString();
    f.close();
    if (!existed)
        QFile::remove(path);
    return QStringLiteral("il file non può essere scritto");
}

} // namespace

std::vector<QWidget *> MainWindow::_iter_note_widgets() const
{
    std::vector<QWidget *> rows;
    if (!note_v)
        return rows;
    for (int i = 0; i < note_v->count(); ++i)
        if (QLayoutItem *item = note_v->itemAt(i); item && item->widget())
            rows.push_back(item->widget());
    return rows;
}

void MainWindow::_deselect_all_for_print()
{
    guarded([&] { _current_note_num.reset(); });
    guarded([&] { termina_muovi_punto(); });
    guarded([&] {
        clear_vector_selection();
        clear_bivio_selection();
    });
    guarded([&] {
        for (auto &[prefix, button] : _tab_selected)
            if (button)
                button->setStyleSheet(kPlainTabIconStyle);
        _tab_selected.clear();
    });
    // Losing the focus commits a note text still open for editing.
    guarded([&] {
        QWidget *fw = QApplication::focusWidget();
        if (!fw)
            fw = focusWidget();
        if (fw && fw != this)
            fw->clearFocus();
        setFocus(Qt::OtherFocusReason);
    });
    guarded([&] {
        map_page().runJavaScript(
            QStringLiteral("try{ if(window.clearSelection) clearSelection(); }catch(e){};"));
    });
}

std::optional<QImage> MainWindow::_grab_header_image(int margin)
{
    if (!right)
        return std::nullopt;
    QRect r;
    for (QWidget *w : {static_cast<QWidget *>(lbl_km), static_cast<QWidget *>(lbl_note),
                       static_cast<QWidget *>(linea_separatore_verticale),
                       static_cast<QWidget *>(logo)})
        if (w)
            r |= rect_in(w, right);
    if (r.isEmpty())
        r = QRect(0, 0, right->width(), std::min(220, right->height()));
    const QImage img = render_part(right, r.adjusted(-margin, -margin, margin, margin));
    if (img.isNull())
        return std::nullopt;
    return img;
}

std::optional<QImage> MainWindow::_grab_title_image(int margin)
{
    if (!right || !titolo_roadbook)
        return std::nullopt;
    const QRect r = rect_in(titolo_roadbook, right).adjusted(-margin, -margin, margin, margin);
    const QImage img = render_part(right, r);
    if (img.isNull())
        return std::nullopt;
    return img;
}

void MainWindow::crea_pdf()
{
    _deselect_all_for_print();

    // Page setup; the output is always a PDF file, whatever printer the user picks here.
    QPrinter setup(QPrinter::HighResolution);
    setup.setOutputFormat(QPrinter::NativeFormat);
    setup.setColorMode(QPrinter::Color);
    setup.setFullPage(true);
    if (!prompter().print_dialog(this, &setup))
        return;

    if (titolo_roadbook && pdf_layout::title_needs_hint(titolo_roadbook->text()))
        prompter().information(this, t(QStringLiteral("msg.title.info")),
                               t(QStringLiteral("info.save_before_print")));

    if (act_crea_pdf)
        act_crea_pdf->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar()->showMessage(t(QStringLiteral("status.pdf_working")));
    auto restore = [this] {
        QApplication::restoreOverrideCursor();
        statusBar()->clearMessage();
        if (act_crea_pdf)
            act_crea_pdf->setEnabled(true);
    };

    const std::optional<QString> title =
        titolo_roadbook ? std::optional<QString>(titolo_roadbook->text()) : std::nullopt;
    QString path = prompter().save_file(this, QStringLiteral("Salva come PDF"),
                                        pdf_layout::default_pdf_name(title, nome_file_gpx),
                                        QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        restore();
        return;
    }
    path = pdf_layout::with_pdf_suffix(path);

    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setColorMode(QPrinter::Color);
    const QPageLayout chosen = setup.pageLayout();
    if (!pdf.setPageLayout(chosen)) {
        pdf.setPageOrientation(chosen.orientation());
        pdf.setPageSize(chosen.pageSize());
    }
    // After the layout, which carries a page mode of its own.
    pdf.setFullPage(true);
    pdf.setOutputFileName(path);

    // The rows must be laid out and painted in their deselected state before they are taken.
    for (QWidget *w : {right, note_root})
        if (w) {
            if (w->layout())
                w->layout()->activate();
            w->update();
        }
    QCoreApplication::processEvents();

    QString failure;
    {
        QPainter painter;
        if (!painter.begin(&pdf)) {
            failure = write_failure_reason(path);
        } else {
            const pdf_layout::PageGeometry g =
                pdf_layout::page_geometry(pdf.width(), pdf.height(), pdf.resolution());
            const QRect page(0, 0, g.pw, g.ph);
            painter.fillRect(page, Qt::white);
            pdf_layout::PageFlow flow(g);

            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            if (const auto header = _grab_header_image())
                if (const auto r = flow.place_block(logical_size(*header), g.header_max_h))
                    painter.drawImage(*r, *header);
            if (const auto title_img = _grab_title_image())
                if (const auto r = flow.place_block(logical_size(*title_img), g.title_max_h))
                    painter.drawImage(*r, *title_img);

            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            for (QWidget *w : _iter_note_widgets()) {
                const RowParts parts = row_parts(w);
                if (parts.set_selected)
                    parts.set_selected(false);
                else
                    w->setStyleSheet(kPlainRowStyle);
                w->update();

                QImage img = render_part(w, w->rect());
                if (img.isNull())
                    continue;
                guarded([&] { draw_row_frame(img, parts); });

                const auto place = flow.place_row(logical_size(img));
                if (!place)
                    continue;
                if (place->new_page) {
                    if (!pdf.newPage()) {
                        failure = QStringLiteral("impossibile aggiungere una pagina");
                        break;
                    }
                    painter.fillRect(page, Qt::white);
                }
                painter.drawImage(place->rect, img);
            }
            if (!painter.end() && failure.isEmpty())
                failure = write_failure_reason(path);
        }
    }
    if (failure.isEmpty() && QFileInfo(path).size() <= 0)
        failure = write_failure_reason(path);

    restore();
    if (!failure.isEmpty()) {
        prompter().warning(this, QStringLiteral("Errore PDF"),
                           QStringLiteral("Impossibile creare il PDF:\n%1\n\n%2").arg(path, failure));
        return;
    }
    const QString saved = t(QStringLiteral("status.pdf_saved"), {{QStringLiteral("path"), path}});
    statusBar()->showMessage(saved, 5000);
    prompter().information(this, QStringLiteral("Info"), saved);
}
