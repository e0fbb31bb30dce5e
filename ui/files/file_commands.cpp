/*
 * Runs the roadbook's save, open, import and export commands, asking the user through the prompter
 * and reaching the window through hooks. Open and import settle unsaved work, read the file into a
 * local result, and only then hand its store to the document and let the window redraw. The
 * digital pack is built from the saved file on disk, the OpenRally export from the document in
 * memory. The last roadbook path ties them together: save and open set it, import clears it, and
 * the dialogs and exports read it.
 */
#include "ui/files/file_commands.h"

#include "app/added_texts.h"

#include "diagram/icon_library.h"
#include "notes/export_pack.h"
#include "notes/openrally_export.h"
#include "notes/openrally_import.h"
#include "notes/roadbook_file.h"
#include "track/store.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

// The document and the config are kept as references, so both must outlive this object, which the
// window owns as its QObject parent. Of the hooks called here only check and show_problems are
// tested first; calling another one left empty throws std::bad_function_call.
FileCommands::FileCommands(QWidget *window, RoadbookDocument &document, std::shared_ptr<Prompter> prompter,
                           std::shared_ptr<ProgressView> progress, const AppConfig &config, Hooks hooks)
    : QObject(window),
      _window(window),
      _document(document),
      _prompter(std::move(prompter)),
      _progress_view(std::move(progress)),
      _config(config),
      _hooks(std::move(hooks))
{
}

// The language is asked at each call, so a switch shows in the next text without anything to
// refresh here.
QString FileCommands::t(const QString &key) const { return i18n::t(_hooks.language(), key); }

QString FileCommands::t(const QString &key, const I18nArgs &values) const
{
    return i18n::t(_hooks.language(), key, values);
}

// Looks the key up among the added texts, apart from those t() reads: progress.open.title goes
// through here, error.open through t().
QString FileCommands::tx(const QString &key) const { return i18n::added(_hooks.language(), key); }

QString FileCommands::tx(const QString &key, const I18nArgs &values) const
{
    return i18n::added(_hooks.language(), key, values);
}

// True only once the file is written. A cancelled dialog and a failed write both give false, and
// warning_chiudiSovrascrivi() relies on that to stop whatever would replace the document.
bool FileCommands::salva_roadbook()
{
    // Comes before the title and the metrics are read, so that text still in an editor is part of
    // what gets saved.
    _hooks.commit_open_text();
    const QString title = _hooks.title();
    const QString folder = _last_roadbook_path.isEmpty() ? QDir::currentPath()
                                                         : QFileInfo(_last_roadbook_path).absolutePath();
    const QString proposed = QDir(folder).filePath(roadbook::slug(title) + QStringLiteral(".json"));
    const QString path = prompter().save_file(_window, QStringLiteral("Salva Roadbook"), proposed,
                                              QStringLiteral("Roadbook JSON (*.json)"));
    if (path.isEmpty())
        return false;

    try {
        // The header's total travels with the document for the reader app; opening ignores it.
        const Json doc = roadbook::build_document(_document.database_traccia(), _hooks.metrics(), title,
                                                  _hooks.km_text());
        // A throw here skips the lines after the catch: the path stays the old one and the
        // document still counts as modified.
        roadbook::write_file_atomic(path, roadbook::to_text(doc));
    } catch (const std::exception &e) {
        _hooks.status(t(QStringLiteral("error.save"), {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
        return false;
    }

    _last_roadbook_path = path;
    _document.mark_saved();
    _hooks.message(t(QStringLiteral("status.roadbook_saved")), 2000);
    return true;
}

void FileCommands::apri_roadbook(const QString &given_path)
{
    // Must precede the modified test, or text still being typed would be lost without the
    // question.
    _hooks.commit_open_text();
    if (_document.file_modificato_flag() && !warning_chiudiSovrascrivi())
        return;
    // The dialog gets the last roadbook's full path here, not just its folder.
    const QString path = !given_path.isEmpty()
        ? given_path
        : prompter().open_file(_window, QStringLiteral("Apri Roadbook"), _last_roadbook_path,
                               QStringLiteral("Roadbook JSON (*.json)"));
    if (path.isEmpty())
        return;

    // Progress shows only when the open lasts.
    LongWork work(progress_view(), _window, tx(QStringLiteral("progress.open.title")), false);
    // Filled apart from the document, so a read that throws or gives no track returns with the
    // current roadbook untouched.
    roadbook::OpenedRoadbook opened;
    try {
        const QString prog = program_dir(), user = config().user_icons_dir;
        // The reader gets an empty string for an icon found in neither place; the missing icon
        // alone does not raise an error here.
        opened = roadbook::open_file(path, [prog, user](const QString &name) {
            return resolve_icon_path(name, prog, user).value_or(QString());
        });
    } catch (const std::exception &e) {
        _hooks.status(t(QStringLiteral("error.open"), {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
        return;
    }
    // A track whose every entry is unreadable is as empty as an absent one.
    if (opened.store.empty()) {
        _hooks.status(QStringLiteral("Roadbook senza traccia."));
        return;
    }

    {
        // Counted in its own statement because the next one moves the store away, and the order in
        // which a call's arguments are evaluated is not fixed.
        const int notes = store::count_numbered_waypoints(opened.store);
        // The GPX name is handed back as the document already had it; only the store, the title
        // and the note count come from the file.
        _document.start_new(std::move(opened.store), _document.nome_file_gpx(), opened.title, notes);
    }
    _last_roadbook_path = path;
    // Runs after start_new() because the window rebuilds itself from the document. Only the store
    // was moved out, so the title is still valid.
    _hooks.show_opened(opened.title, work);

    QString status =
        t(QStringLiteral("status.opened"), {{QStringLiteral("name"), QFileInfo(path).fileName()}})
        + QStringLiteral("  |  ")
        + t(QStringLiteral("status.notes"), {{QStringLiteral("n"), _document.note_totali()}});
    // Dropped points change the distances: the message stays until the next one.
    if (opened.out_of_range > 0 && opened.notes_dropped > 0)
        status += QStringLiteral("  |  ")
                + tx(QStringLiteral("file.coords_notes_skipped"),
                     {{QStringLiteral("n"), opened.out_of_range}, {QStringLiteral("notes"), opened.notes_dropped}});
    else if (opened.out_of_range > 0)
        status += QStringLiteral("  |  ")
                + tx(QStringLiteral("file.coords_skipped"), {{QStringLiteral("n"), opened.out_of_range}});
    // With 3 points out of range and 2 notes dropped, the text ends with both counts and the
    // timeout is 0; with none out of range it is 2000 ms.
    _hooks.message(status, opened.out_of_range > 0 ? 0 : 2000);
}

// True means the caller may replace the document: No gives true, Yes gives the outcome of the
// save, and Cancel gives false.
bool FileCommands::warning_chiudiSovrascrivi()
{
    const auto r = prompter().question(_window, QStringLiteral("Modifica in corso"),
                                       QStringLiteral("Vuoi salvare le modifiche? "),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                       QMessageBox::Yes, QMessageBox::Warning);
    // Going on after a save that did not happen would drop the unsaved work.
    if (r == QMessageBox::Yes)
        return salva_roadbook();
    return r == QMessageBox::No;
}

QStringList FileCommands::_search_dirs() const
{
    return exportpack::_search_dirs(config().user_icons_dir, program_dir());
}

// Built anew at each call, so the pack sees the icon folders as they are at export time.
std::map<QString, QString> FileCommands::_build_index() const
{
    return exportpack::_build_index(_search_dirs());
}

// An unmodified roadbook passes without a question. The save's result is not passed on, so a
// caller that needs a file on disk must test for it, as esporta_digitale() does.
bool FileCommands::_ask_save_before_export(const QString &box_title)
{
    if (!_document.file_modificato_flag())
        return true;
    const auto r = prompter().question(
        _window, box_title, QStringLiteral("Il roadbook \u00e8 stato modificato.\nVuoi salvare prima di esportare?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Yes goes on even when the save dialog is cancelled, as No does.
    if (r == QMessageBox::Yes)
        salva_roadbook();
    return r == QMessageBox::Yes || r == QMessageBox::No;
}

void FileCommands::esporta_digitale()
{
    const QString box_title = QStringLiteral("Esporta digitale");
    if (!_ask_save_before_export(box_title))
        return;

    // Reached with an empty path when a roadbook never saved had its save declined or cancelled.
    // The file test also stops a path whose file has since been removed.
    if (_last_roadbook_path.isEmpty() || !QFileInfo(_last_roadbook_path).isFile()) {
        prompter().warning(_window, box_title, QStringLiteral("Prima salva il roadbook (CTRL+S)."));
        return;
    }

    try {
        const QString rb_path = _last_roadbook_path;
        // Read from disk, so after a No the pack holds the last saved state and not the window's.
        const Json doc = roadbook::read_file(rb_path);
        const QString slug = roadbook::slug(exportpack::pack_title(doc, rb_path));

        const QString proposed = QDir(QFileInfo(rb_path).absolutePath())
                                     .filePath(slug + QStringLiteral("_Sarvio_pack.zip"));
        QString chosen = prompter().save_file(_window, QStringLiteral("Esporta digitale (ZIP per Sarvio)"),
                                              proposed, QStringLiteral("ZIP (*.zip)"));
        if (chosen.isEmpty())
            return;
        // Done before the folder is worked out, since that is derived from the final file name.
        chosen = exportpack::with_zip_suffix(chosen);

        const QString folder = exportpack::pack_folder_for(chosen);
        // exists() follows links and is false for one whose target is gone, so the link itself is
        // tested too.
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            const auto r = prompter().question(
                _window, box_title,
                QStringLiteral("La cartella '") + QDir::toNativeSeparators(folder)
                    + QStringLiteral("' esiste gi\u00e0.\nVuoi rigenerarla?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
            if (r != QMessageBox::Yes)
                return;
            // Reached only after an explicit Yes; a throw here goes to the catch below, before any
            // pack is made.
            exportpack::remove_pack_folder(folder);
        }

        const exportpack::PackResult result = exportpack::make_pack(doc, chosen, _build_index());
        prompter().information(_window, box_title, exportpack::summary_text(result));
        _hooks.message(QStringLiteral("Esportazione digitale completata."), 2000);
    } catch (const std::exception &e) {
        prompter().warning(_window, box_title, QStringLiteral("Errore esportazione:\n") + QString::fromUtf8(e.what()));
    }
}

void FileCommands::esporta_openrally()
{
    const QString box_title = tx(QStringLiteral("openrally.title"));
    // The file is written from the window, so a save here only keeps the roadbook in step with
    // what is exported.
    if (!_ask_save_before_export(box_title))
        return;
    // A reference to the live store, not a copy: the checks and the writer both work on what the
    // document holds now.
    const TrackStore &db = _document.database_traccia();
    if (db.empty()) {
        prompter().warning(_window, box_title, tx(QStringLiteral("openrally.no_track")));
        return;
    }
    // A file with errors serves no stage: they are shown, and the export goes on only when asked.
    if (_hooks.check) {
        // Without a check hook the export goes on unchecked.
        const auto problems = _hooks.check();
        // Only errors raise the question, though the panel gets the whole list. With 3 errors the
        // question carries n = 3 and preselects No; any answer but Yes ends the export.
        if (const int errors = checks::error_count(problems)) {
            if (_hooks.show_problems)
                _hooks.show_problems(problems);
            const auto answer = prompter().question(_window, box_title,
                                                    tx(QStringLiteral("check.ask"), {{QStringLiteral("n"), errors}}),
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                _hooks.message(tx(QStringLiteral("check.export_stopped"), {{QStringLiteral("n"), errors}}), 5000);
                return;
            }
        }
    }

    QString title = _hooks.title();
    // An untitled roadbook takes its file's name up to the last dot: "giro.v2.json" gives
    // "giro.v2". If it was never saved either, the title stays empty.
    if (title.isEmpty() && !_last_roadbook_path.isEmpty())
        title = QFileInfo(_last_roadbook_path).completeBaseName();
    const QString folder = _last_roadbook_path.isEmpty() ? QDir::currentPath()
                                                         : QFileInfo(_last_roadbook_path).absolutePath();
    QString chosen = prompter().save_file(_window, box_title,
                                          QDir(folder).filePath(roadbook::slug(title) + QStringLiteral(".gpx")),
                                          QStringLiteral("OpenRally GPX (*.gpx)"));
    if (chosen.isEmpty())
        return;
    // "giro" becomes "giro.gpx", while "giro.GPX" is kept as typed.
    if (!chosen.endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive))
        chosen += QStringLiteral(".gpx");

    // Only files found by name in the icon folders are read, whatever path a note carries.
    const QString prog = program_dir(), user = config().user_icons_dir;
    // Tries the icon's "file" first and its "name" when that is missing, empty or not a string. An
    // icon not found gives a null QImage rather than an error.
    const auto image_of = [prog, user](const Json &icon) {
        QString ref;
        if (icon.is_object() && icon.contains("file") && icon["file"].is_string())
            ref = QString::fromStdString(icon["file"].get<std::string>());
        if (ref.isEmpty() && icon.is_object() && icon.contains("name") && icon["name"].is_string())
            ref = QString::fromStdString(icon["name"].get<std::string>());
        const auto path = resolve_icon_path(exportpack::ref_base_name(ref), prog, user);
        return path ? QImage(*path) : QImage();
    };
    openrally::OpenRallyWriter writer(db, title, _hooks.road_type_style_of, image_of);
    // Failure comes back as false with the text in errorString(), so this command needs no try
    // block.
    if (!writer.save(chosen)) {
        prompter().warning(_window, box_title,
                           tx(QStringLiteral("openrally.failed"), {{QStringLiteral("err"), writer.errorString()}}));
        return;
    }
    _hooks.message(tx(QStringLiteral("openrally.done"),
                      {{QStringLiteral("n"), writer.waypoints_written()},
                       {QStringLiteral("file"), QDir::toNativeSeparators(chosen)}}),
                   5000);
}

void FileCommands::importa_openrally(const QString &given_path)
{
    _hooks.commit_open_text();
    if (_document.file_modificato_flag() && !warning_chiudiSovrascrivi())
        return;
    const QString box_title = tx(QStringLiteral("import.title"));
    // Left empty when there is no last roadbook, unlike the save dialogs, which then start in the
    // current directory.
    const QString folder = _last_roadbook_path.isEmpty() ? QString() : QFileInfo(_last_roadbook_path).absolutePath();
    const QString path = !given_path.isEmpty()
        ? given_path
        : prompter().open_file(_window, box_title, folder, QStringLiteral("OpenRally GPX (*.gpx)"));
    if (path.isEmpty())
        return;

    LongWork work(progress_view(), _window, tx(QStringLiteral("progress.open.title")), false);
    // Everything is read before the document is touched.
    roadbook::OpenedRoadbook opened;
    openrally::ImportResult result;
    QString message;
    const QString prog = program_dir(), user = config().user_icons_dir;
    // Reports a refused file by returning false with the reason in message; the document is not
    // yet involved, so the return below leaves it as it was.
    const bool ok = openrally::import_roadbook(
        path, _hooks.language(),
        [prog, user](const QString &name) { return resolve_icon_path(name, prog, user).value_or(QString()); },
        &opened, &result, &message);
    if (!ok) {
        prompter().warning(_window, box_title, message);
        return;
    }

    {
        const int notes = store::count_numbered_waypoints(opened.store);
        // Unlike open, import also replaces the GPX name, with the imported file's name less its
        // last extension.
        _document.start_new(std::move(opened.store), QFileInfo(path).completeBaseName(), opened.title, notes);
    }
    // The roadbook is new: the next save asks where, and no export takes the last roadbook file
    // for this one.
    _last_roadbook_path.clear();
    _hooks.show_opened(opened.title, work);
    _hooks.message(tx(QStringLiteral("import.done"), {{QStringLiteral("file"), QFileInfo(path).fileName()},
                                                      {QStringLiteral("n"), _document.note_totali()}}),
                   5000);
    // Shown last, so the new roadbook is already in the window behind the box; an import with
    // nothing to report opens no box.
    const QStringList reports = openrally::report_texts(result, _hooks.language());
    if (!reports.isEmpty())
        prompter().information(_window, box_title, reports.join(QLatin1Char('\n')));
}
