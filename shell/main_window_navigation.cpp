// Main window: the navigator's comforts: keys between notes and dropped files (the whole track
// in view, the map's recovery and the offline base map are the map view's).
#include "shell/main_window.h"

#include "ui/notes/note_row.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include "ui/diagram/vector_canvas.h"

#include <algorithm>

namespace {

bool inside(const QObject *obj, const QObject *ancestor)
{
    for (const QObject *o = obj; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

template <class T> bool inside_a(const QObject *obj)
{
    for (const QObject *o = obj; o; o = o->parent())
        if (qobject_cast<const T *>(o))
            return true;
    return false;
}

} // namespace

// ------------------------------------------------------------------ keys between notes

bool MainWindow::_note_key_press(QObject *obj, QKeyEvent *event)
{
    if (!note_scroll || !obj->isWidgetType())
        return false;
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown
        && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    // Only where the key first lands (a key a child ignores travels up through its parents),
    // in the note list or on a diagram, and never in a text editor, which keeps its own keys.
    auto *target = static_cast<QWidget *>(obj);
    QWidget *focus = QApplication::focusWidget();
    if ((focus && target != focus) || !inside(target, note_scroll) || inside_a<QTextEdit>(target))
        return false;
    if (_note_widgets_by_num.empty())
        return false;

    std::vector<int> nums;
    for (const auto &[num, row] : _note_widgets_by_num)
        nums.push_back(num);
    const int last = static_cast<int>(nums.size()) - 1;
    int at = -1;
    if (_current_note_num) {
        const auto it = std::find(nums.begin(), nums.end(), *_current_note_num);
        if (it != nums.end())
            at = static_cast<int>(it - nums.begin());
    }
    // A page is as many rows as the note area shows whole, at least one.
    int page = 1;
    const NoteRow *first = _note_widgets_by_num.begin()->second;
    if (first && first->height() > 0)
        page = std::max(1, note_scroll->viewport()->height() / first->height());

    int to = 0;
    switch (key) {
    case Qt::Key_Up: to = at < 0 ? 0 : at - 1; break;
    case Qt::Key_Down: to = at < 0 ? 0 : at + 1; break;
    case Qt::Key_PageUp: to = at < 0 ? 0 : at - page; break;
    case Qt::Key_PageDown: to = at < 0 ? 0 : at + page; break;
    case Qt::Key_Home: to = 0; break;
    default: to = last; break;
    }
    to = std::clamp(to, 0, last);

    const bool on_canvas = qobject_cast<VectorCanvas *>(target) != nullptr;
    _vai_a_nota(nums[static_cast<size_t>(to)]);
    // The diagram keeps the focus on the note the keys reached, so H and Del act there.
    if (on_canvas)
        if (VectorCanvas *c = _canvas_of_note(nums[static_cast<size_t>(to)]))
            c->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainWindow::_vai_a_nota(int note_num)
{
    const auto idx = _note_idx_by_num.find(note_num);
    if (idx == _note_idx_by_num.end())
        return;
    _map->selection_set_by_program(idx->second);
    _current_note_num = note_num;
    _ensure_note_visible(note_num, true);
    on_click_column_A(note_num);
}

// ------------------------------------------------------------------ dropped files

bool MainWindow::_file_drag_event(QObject *obj, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    if (!obj->isWidgetType() || static_cast<QWidget *>(obj)->window() != this)
        return false;
    auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *mime = drop->mimeData();
    // Dragged text goes to the field under it; only files are the window's.
    if (!mime || !mime->hasUrls())
        return false;
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // After the drop has ended: the commands may ask questions, and a modal box inside the
        // drop would hold the program the file came from.
        const QList<QUrl> urls = mime->urls();
        QTimer::singleShot(0, this, [this, urls] { _apri_file_trascinato(urls); });
    }
    return true;
}

void MainWindow::_apri_file_trascinato(const QList<QUrl> &urls)
{
    if (urls.size() != 1) {
        statusBar()->showMessage(tx(QStringLiteral("status.drop_one_file")), 5000);
        return;
    }
    const QUrl &url = urls.front();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (path.isEmpty() || !info.isFile() || (suffix != QLatin1String("gpx") && suffix != QLatin1String("json"))) {
        const QString name = path.isEmpty() ? url.toDisplayString() : info.fileName();
        statusBar()->showMessage(tx(QStringLiteral("status.drop_refused"), {{QStringLiteral("name"), name}}), 5000);
        return;
    }
    if (suffix == QLatin1String("gpx"))
        carica_gpx(path);
    else
        apri_roadbook(path);
}

