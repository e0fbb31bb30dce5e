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

// ------------------------------------------------------------------ keys between notes

bool MainWindow::_note_key_press(QObject *obj, QKeyEvent *event) { return _note_list->key_press(obj, event); }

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

