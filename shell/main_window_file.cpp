// Main window: roadbook save and open, the save-changes question, and the digital export.
#include "shell/main_window.h"

#include "diagram/icon_library.h"
#include "notes/export_pack.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "track/store.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

bool MainWindow::salva_roadbook()
{
    _commit_open_text();
    const QString title = title_edit ? title_edit->text().trimmed() : QString();
    const QString folder = last_roadbook_path.isEmpty() ? QDir::currentPath()
                                                        : QFileInfo(last_roadbook_path).absolutePath();
    const QString proposed = QDir(folder).filePath(_slug(title) + QStringLiteral(".json"));
    const QString path = prompter().save_file(this, QStringLiteral("Salva Roadbook"), proposed,
                                              QStringLiteral("Roadbook JSON (*.json)"));
    if (path.isEmpty())
        return false;

    try {
        // The header's total travels with the document for the reader app; opening ignores it.
        const Json doc = roadbook::build_document(database_traccia, _compute_waypoint_metrics(),
                                                  title, lbl_km ? lbl_km->text() : QString());
        roadbook::write_file_atomic(path, roadbook::to_text(doc));
    } catch (const std::exception &e) {
        aggiorna_status(t(QStringLiteral("error.save"), {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
        return false;
    }

    last_roadbook_path = path;
    document.mark_saved();
    statusBar()->showMessage(t(QStringLiteral("status.roadbook_saved")), 2000);
    return true;
}

void MainWindow::apri_roadbook(const QString &given_path)
{
    _commit_open_text();
    if (file_modificato_flag && !warning_chiudiSovrascrivi())
        return;
    const QString path = !given_path.isEmpty()
        ? given_path
        : prompter().open_file(this, QStringLiteral("Apri Roadbook"), last_roadbook_path,
                               QStringLiteral("Roadbook JSON (*.json)"));
    if (path.isEmpty())
        return;

    // Progress shows only when the open lasts.
    LongWork work(progress_view(), this, tx(QStringLiteral("progress.open.title")), false);
    roadbook::OpenedRoadbook opened;
    try {
        const Json doc = roadbook::read_file(path);
        const QString prog = program_dir(), user = config().user_icons_dir;
        opened = roadbook::read_document(doc, path, [prog, user](const QString &name) {
            return resolve_icon_path(name, prog, user).value_or(QString());
        });
    } catch (const std::exception &e) {
        aggiorna_status(t(QStringLiteral("error.open"), {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
        return;
    }
    // A track whose every entry is unreadable is as empty as an absent one.
    if (opened.store.empty()) {
        aggiorna_status(QStringLiteral("Roadbook senza traccia."));
        return;
    }

    {
        const int notes = store::count_numbered_waypoints(opened.store);
        document.start_new(std::move(opened.store), nome_file_gpx, opened.title, notes);
    }
    database_traccia_defined = true;
    _note_widgets_by_num.clear();
    _note_idx_by_num.clear();
    last_roadbook_path = path;

    if (title_edit)
        title_edit->setText(opened.title);
    setWindowTitle(QStringLiteral("Quorvel \u2014 ") + opened.title + QStringLiteral("[*]"));

    aggiorna_km_totali();
    if (lbl_note)
        lbl_note->setText(QString::number(note_totali));

    update_menu_traccia();
    invia_traccia_a_mappa();
    _map->recenter_when_idle();

    _long_work = &work;
    rebuild_notes_from_db();
    _long_work = nullptr;
    highlight_note_by_selected_point();

    QString status =
        t(QStringLiteral("status.opened"), {{QStringLiteral("name"), QFileInfo(path).fileName()}})
        + QStringLiteral("  |  ") + t(QStringLiteral("status.notes"), {{QStringLiteral("n"), note_totali}});
    // Dropped points change the distances: the message stays until the next one.
    if (opened.out_of_range > 0 && opened.notes_dropped > 0)
        status += QStringLiteral("  |  ")
                + tx(QStringLiteral("file.coords_notes_skipped"),
                     {{QStringLiteral("n"), opened.out_of_range}, {QStringLiteral("notes"), opened.notes_dropped}});
    else if (opened.out_of_range > 0)
        status += QStringLiteral("  |  ")
                + tx(QStringLiteral("file.coords_skipped"), {{QStringLiteral("n"), opened.out_of_range}});
    statusBar()->showMessage(status, opened.out_of_range > 0 ? 0 : 2000);
}

bool MainWindow::warning_chiudiSovrascrivi()
{
    const auto r = prompter().question(this, QStringLiteral("Modifica in corso"),
                                       QStringLiteral("Vuoi salvare le modifiche? "),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                       QMessageBox::Yes, QMessageBox::Warning);
    // Going on after a save that did not happen would drop the unsaved work.
    if (r == QMessageBox::Yes)
        return salva_roadbook();
    return r == QMessageBox::No;
}

QString MainWindow::_slug(const QString &text) { return roadbook::slug(text); }

QStringList MainWindow::_search_dirs() const
{
    return exportpack::_search_dirs(config().user_icons_dir, program_dir());
}

std::map<QString, QString> MainWindow::_build_index() const
{
    return exportpack::_build_index(_search_dirs());
}

void MainWindow::esporta_digitale()
{
    const QString box_title = QStringLiteral("Esporta digitale");
    if (!_ask_save_before_export(box_title))
        return;

    if (last_roadbook_path.isEmpty() || !QFileInfo(last_roadbook_path).isFile()) {
        prompter().warning(this, box_title, QStringLiteral("Prima salva il roadbook (CTRL+S)."));
        return;
    }

    try {
        const QString rb_path = last_roadbook_path;
        const Json doc = roadbook::read_file(rb_path);
        const QString slug = _slug(exportpack::pack_title(doc, rb_path));

        const QString proposed = QDir(QFileInfo(rb_path).absolutePath())
                                     .filePath(slug + QStringLiteral("_Sarvio_pack.zip"));
        QString chosen = prompter().save_file(this, QStringLiteral("Esporta digitale (ZIP per Sarvio)"),
                                              proposed, QStringLiteral("ZIP (*.zip)"));
        if (chosen.isEmpty())
            return;
        chosen = exportpack::with_zip_suffix(chosen);

        const QString folder = exportpack::pack_folder_for(chosen);
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            const auto r = prompter().question(
                this, box_title,
                QStringLiteral("La cartella '") + QDir::toNativeSeparators(folder)
                    + QStringLiteral("' esiste gi\u00e0.\nVuoi rigenerarla?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
            if (r != QMessageBox::Yes)
                return;
            exportpack::remove_pack_folder(folder);
        }

        const exportpack::PackResult result = exportpack::make_pack(doc, chosen, _build_index());
        prompter().information(this, box_title, exportpack::summary_text(result));
        statusBar()->showMessage(QStringLiteral("Esportazione digitale completata."), 2000);
    } catch (const std::exception &e) {
        prompter().warning(this, box_title, QStringLiteral("Errore esportazione:\n") + QString::fromUtf8(e.what()));
    }
}
