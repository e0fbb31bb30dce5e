// The Track commands: GPX load and save, reduction, inversion and the total length.
#include "ui/track/track_commands.h"

#include "app/added_texts.h"
#include "track/geo.h"
#include "track/gpx.h"
#include "track/reduction.h"
#include "track/store.h"
#include "ui/map/map_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QWidget>

#include <algorithm>

// Runs from the menu and, on a Yes, straight after a load. It refuses while the modified flag is
// set, so the offer made by carica_gpx works only because a fresh load is expected to leave that
// flag clear. With fewer than three points it returns without a message, since there is no point
// between the two ends to drop.
void TrackCommands::riduci_punti_rdp(double soglia_rdp)
{
    termina_muovi_punto();
    if (_document.file_modificato_flag()) {
        prompter().warning(_window, QStringLiteral("Operazione non consentita"),
                           QStringLiteral("Il file è stato modificato. Salva o ricarica prima di ridurre i punti."));
        return;
    }
    if (store().size() < 3)
        return;

    // The reduction is built as a separate store, so the document stays untouched until the result
    // is known to be smaller.
    TrackStore reduced = reduction::rdp_reduce(store(), soglia_rdp);
    // An equal size means that no point was dropped. Returning here keeps a command that changed
    // nothing out of the document, and the map and notes are not rebuilt.
    if (reduced.size() == store().size()) {
        _status_bar.showMessage(QStringLiteral("Nessun punto da ridurre: già ottimizzata: %1 (%2 punti)")
                                    .arg(_document.nome_file_gpx(), QString::number(_document.num_punti_traccia())));
        return;
    }
    // The reduced store is moved into the document, so from here on the new track must be read
    // through store(). The label carries the tolerance with one decimal, 10.0 for the default.
    _document.reduce(std::move(reduced),
                     tx(QStringLiteral("undo.cmd.reduce"), {{QStringLiteral("m"), QString::number(soglia_rdp, 'f', 1)}}));

    _hooks.menus();
    aggiorna_km_totali();
    refresh_note_count();
    _hooks.send_track();
    _map.recenter();
    _hooks.status(QStringLiteral("Ridotti i punti (RDP=%1 m)").arg(soglia_rdp, 0, 'f', 1));
    _hooks.rebuild_notes(nullptr);
    _hooks.highlight_selected_note();
}

// Replaces the document's track with the one in a GPX file. Until start_new runs, each early
// return (cancelled question, no path chosen, unreadable file) leaves the old track in place.
void TrackCommands::carica_gpx(const QString &given_path)
{
    // This comes before the modified flag is read, so that text still in an editor is already in
    // the document when the save question is decided and a save includes it.
    _hooks.commit_open_text();
    termina_muovi_punto();
    if (_document.file_modificato_flag() && !_hooks.save_question())
        return;
    const QString path = !given_path.isEmpty()
        ? given_path
        : prompter().open_file(_window, QStringLiteral("Seleziona un file GPX"), QString(),
                               QStringLiteral("File GPX (*.gpx)"));
    if (path.isEmpty())
        return;

    // Progress shows only when the load lasts; it ends before the reduction question.
    std::optional<LongWork> work;
    // Held in an optional so that reset() can end the progress at a chosen point, before the
    // function's own scope closes.
    work.emplace(progress_view(), _window, tx(QStringLiteral("progress.gpx.title")), false);
    // Everything is read and checked before the store is touched, so a refused file leaves
    // the document exactly as it was.
    const gpx::ReadResult read = gpx::read_file(path);
    if (!read.ok) {
        prompter().warning(_window, QStringLiteral("Errore caricamento GPX"),
                           QStringLiteral("Impossibile caricare il file GPX '%1': %2")
                               .arg(QDir::toNativeSeparators(path), read.error));
        return;
    }

    // Segments and tracks are joined by straight lines the navigator did not drive; how many
    // and the longest such line are said after the load, so the joins get checked.
    QString joined;
    // Each entry is the index of the first point of a piece after the first one, so k - 1 is the
    // last point of the piece before it. With starts 40 and 90 the joins are 39–40 and 89–90, and
    // the text reports three pieces.
    if (!read.piece_starts.empty()) {
        double longest_km = 0.0;
        for (const std::size_t k : read.piece_starts) {
            const gpx::LatLon &a = read.points[k - 1], &b = read.points[k];
            longest_km = std::max(longest_km, geo::haversine_km(a.lat, a.lon, b.lat, b.lon));
        }
        joined = tx(QStringLiteral("gpx.joined"),
                    {{QStringLiteral("n"), QString::number(read.piece_starts.size() + 1)},
                     {QStringLiteral("km"), QString::number(longest_km, 'f', 2)}});
    }

    {
        // The waypoints are counted before the store is moved away, because afterwards `loaded` no
        // longer holds the track.
        TrackStore loaded = gpx::make_store(read.points);
        const int notes = store::count_waypoints(loaded);
        const QString name = QFileInfo(path).completeBaseName();
        _document.start_new(std::move(loaded), name, name, notes);
    }
    const int n = static_cast<int>(store().size());
    _hooks.new_track(_document.nome_file_gpx());

    aggiorna_km_totali();
    refresh_note_count();
    _hooks.menus();
    if (store().empty()) {
        // Nothing is sent for an empty store; without this the previous track would stay on
        // the map although the document no longer holds it.
        _map.clear_track();
    } else {
        _hooks.send_track();
        _map.recenter();
    }
    // The hook gets a pointer into the optional, which the reset() below makes invalid, so it must
    // not be kept after the call.
    _hooks.rebuild_notes(&*work);
    work.reset();
    _hooks.highlight_selected_note();

    const auto answer = prompter().question(
        _window, QStringLiteral("Riduzione punti"),
        QStringLiteral("Hai caricato %1 punti, vuoi provare a ridurli?").arg(n),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // A Yes leaves the status text to the reduction, which sets its own on success or when nothing
    // could be dropped.
    if (answer == QMessageBox::Yes)
        riduci_punti_rdp(soglia_rdp_default);
    else
        _hooks.status(QStringLiteral("Caricata traccia GPX"));
    // Appended last, to whichever message is showing by then, because a status set later would
    // replace the joins' text.
    if (!joined.isEmpty())
        _status_bar.showMessage(_status_bar.currentMessage() + QStringLiteral(" — ") + joined);
}

// Shows the length with two decimals, so 12.5 reads "12.50", and refreshes the menus as well.
void TrackCommands::aggiorna_km_totali()
{
    // The document keeps the length, from the legs each edit changed.
    _hooks.show_km(QString::number(_document.km_totali(), 'f', 2));
    _hooks.menus();
}

// Unlike the reduction, this does not look at the modified flag. What it requires is a count of
// exactly two waypoints: one or three bring up the warning and change nothing.
void TrackCommands::inverti_gpx()
{
    termina_muovi_punto();
    if (store().size() < 2)
        return;
    if (store::count_waypoints(store()) != 2) {
        prompter().warning(_window, QStringLiteral("Operazione non consentita"),
                           QStringLiteral("Puoi invertire solo se esistono le sole due note "
                                          "iniziali/finali."));
        return;
    }
    // The document reverses its own store here, so no separate copy is built as in the reduction.
    _document.invert(tx(QStringLiteral("undo.cmd.invert")));

    refresh_note_count();
    aggiorna_km_totali();
    _hooks.menus();
    _hooks.send_track();
    _map.recenter();
    _hooks.status(QStringLiteral("Invertita la traccia"));
    _hooks.rebuild_notes(nullptr);
    _hooks.highlight_selected_note();
}

// Writes the current store to a GPX file and only reads the document.
void TrackCommands::salva_gpx()
{
    termina_muovi_punto();
    if (store().size() < 2) {
        prompter().warning(_window, QStringLiteral("Nessuna traccia"),
                           QStringLiteral("Carica prima una traccia."));
        return;
    }
    const QString &name = _document.nome_file_gpx();
    // A document without a name proposes "traccia.gpx".
    const QString proposed = (name.isEmpty() ? QStringLiteral("traccia") : name) + QStringLiteral(".gpx");
    QString path = prompter().save_file(_window, QStringLiteral("Salva traccia GPX"), proposed,
                                        QStringLiteral("File GPX (*.gpx)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive))
        path += QStringLiteral(".gpx");

    QString error;
    // The name passed along is the document's, even when the user picked a different file name in
    // the dialog.
    if (!gpx::save_file(path, store(), _document.nome_file_gpx(), &error)) {
        prompter().warning(_window, QStringLiteral("Errore salvataggio GPX"),
                           QStringLiteral("Impossibile salvare la traccia in '%1': %2\n"
                                          "Un eventuale file già presente non è stato modificato.")
                               .arg(QDir::toNativeSeparators(path), error));
        return;
    }
    _hooks.status(QStringLiteral("Salvata traccia GPX"));
}
