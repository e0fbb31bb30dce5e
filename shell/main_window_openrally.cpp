// Main window: the OpenRally GPX export command.
#include "shell/main_window.h"

#include "diagram/icon_library.h"
#include "notes/export_pack.h"
#include "notes/openrally_export.h"
#include "notes/roadbook_file.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QStatusBar>

// Exports the loaded track as an OpenRally GPX file, through a window action with its own
// shortcut. esporta_openrally settles unsaved changes, checks that there is a track, works out a
// title and a file name, and then gives the writer the track, the title and two callbacks, one for
// road styles and one for icon images. Each early return comes before writer.save, so giving up at
// any question writes no export file. The outcome is shown in a warning box or in the status bar.
void MainWindow::_init_openrally_action()
{
    act_esporta_openrally = new QAction(tx(QStringLiteral("openrally.title")), this);
    act_esporta_openrally->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    connect(act_esporta_openrally, &QAction::triggered, this, [this] { esporta_openrally(); });
    // Adding the action to the window itself makes the shortcut work without the action being in a
    // menu.
    addAction(act_esporta_openrally);
}

bool MainWindow::_ask_save_before_export(const QString &box_title)
{
    // With no changes there is nothing to ask and the export goes on at once.
    if (!file_modificato_flag)
        return true;
    const auto r = prompter().question(
        this, box_title, QStringLiteral("Il roadbook \u00e8 stato modificato.\nVuoi salvare prima di esportare?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Yes goes on even when the save dialog is cancelled, as No does.
    if (r == QMessageBox::Yes)
        salva_roadbook();
    // Any other answer, Cancel included, stops the export.
    return r == QMessageBox::Yes || r == QMessageBox::No;
}

void MainWindow::esporta_openrally()
{
    const QString box_title = tx(QStringLiteral("openrally.title"));
    // The file is written from the window, so a save here only keeps the roadbook in step with
    // what is exported.
    if (!_ask_save_before_export(box_title))
        return;
    if (database_traccia.empty()) {
        prompter().warning(this, box_title, tx(QStringLiteral("openrally.no_track")));
        return;
    }

    QString title = title_edit ? title_edit->text().trimmed() : QString();
    // A blank title falls back to the roadbook's file name without its last suffix: "giro.v2.json"
    // gives "giro.v2". If there is no saved path either, the title stays empty.
    if (title.isEmpty() && !last_roadbook_path.isEmpty())
        title = QFileInfo(last_roadbook_path).completeBaseName();
    const QString folder = last_roadbook_path.isEmpty() ? QDir::currentPath()
                                                        : QFileInfo(last_roadbook_path).absolutePath();
    QString chosen = prompter().save_file(this, box_title,
                                          QDir(folder).filePath(_slug(title) + QStringLiteral(".gpx")),
                                          QStringLiteral("OpenRally GPX (*.gpx)"));
    if (chosen.isEmpty())
        return;
    // The suffix test ignores case: "tour" becomes "tour.gpx", "tour.GPX" is kept, and "tour.xml"
    // becomes "tour.xml.gpx".
    if (!chosen.endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive))
        chosen += QStringLiteral(".gpx");

    // Only files found by name in the icon folders are read, whatever path a note carries.
    const QString prog = program_dir(), user = config().user_icons_dir;
    const auto image_of = [prog, user](const Json &icon) {
        QString ref;
        if (icon.is_object() && icon.contains("file") && icon["file"].is_string())
            ref = QString::fromStdString(icon["file"].get<std::string>());
        // The icon's "name" is used only when "file" is missing, is not a string or is empty.
        if (ref.isEmpty() && icon.is_object() && icon.contains("name") && icon["name"].is_string())
            ref = QString::fromStdString(icon["name"].get<std::string>());
        const auto path = resolve_icon_path(exportpack::ref_base_name(ref), prog, user);
        // An icon that is not found in the folders yields a null image instead of stopping the
        // export.
        return path ? QImage(*path) : QImage();
    };
    openrally::OpenRallyWriter writer(database_traccia, title,
                                      [this](const Json &code) { return _road_type_style_of(code); },
                                      image_of);
    if (!writer.save(chosen)) {
        prompter().warning(this, box_title,
                           tx(QStringLiteral("openrally.failed"), {{QStringLiteral("err"), writer.errorString()}}));
        return;
    }
    statusBar()->showMessage(tx(QStringLiteral("openrally.done"),
                                {{QStringLiteral("n"), writer.waypoints_written()},
                                 {QStringLiteral("file"), QDir::toNativeSeparators(chosen)}}),
                             5000);
}
