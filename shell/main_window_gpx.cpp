// Main window: GPX load and save, track inversion, total length; the map is the controller's.
#include "shell/main_window.h"

#include "track/geo.h"
#include "track/gpx.h"
#include "track/map_bridge.h"
#include "track/store.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

void MainWindow::_get_selected_index_from_map(std::function<void(std::optional<double>)> cb,
                                              int attempt)
{
    _map->read_selection(std::move(cb), attempt);
}

void MainWindow::carica_gpx(const QString &given_path)
{
    _commit_open_text();
    termina_muovi_punto();
    if (file_modificato_flag && !warning_chiudiSovrascrivi())
        return;
    const QString path = !given_path.isEmpty()
        ? given_path
        : prompter().open_file(this, QStringLiteral("Seleziona un file GPX"), QString(),
                               QStringLiteral("File GPX (*.gpx)"));
    if (path.isEmpty())
        return;

    // Progress shows only when the load lasts; it ends before the reduction question.
    std::optional<LongWork> work;
    work.emplace(progress_view(), this, tx(QStringLiteral("progress.gpx.title")), false);
    // Everything is read and checked before the store is touched, so a refused file leaves
    // the document exactly as it was.
    const gpx::ReadResult read = gpx::read_file(path);
    if (!read.ok) {
        prompter().warning(this, QStringLiteral("Errore caricamento GPX"),
                           QStringLiteral("Impossibile caricare il file GPX '%1': %2")
                               .arg(QDir::toNativeSeparators(path), read.error));
        return;
    }

    // Segments and tracks are joined by straight lines the navigator did not drive; how many
    // and the longest such line are said after the load, so the joins get checked.
    QString joined;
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
        TrackStore loaded = gpx::make_store(read.points);
        const int notes = store::count_waypoints(loaded);
        const QString name = QFileInfo(path).completeBaseName();
        document.start_new(std::move(loaded), name, name, notes);
    }
    database_traccia_defined = true;
    const int n = static_cast<int>(database_traccia.size());
    if (title_edit)
        title_edit->setText(nome_file_gpx);

    aggiorna_km_totali();
    if (lbl_note)
        lbl_note->setText(QString::number(note_totali));
    update_menu_traccia();
    if (database_traccia.empty()) {
        // Nothing is sent for an empty store; without this the previous track would stay on
        // the map although the document no longer holds it.
        _map->clear_track();
    } else {
        invia_traccia_a_mappa();
        _map->recenter();
    }
    _long_work = &*work;
    rebuild_notes_from_db();
    _long_work = nullptr;
    work.reset();
    highlight_note_by_selected_point();

    const auto answer = prompter().question(
        this, QStringLiteral("Riduzione punti"),
        QStringLiteral("Hai caricato %1 punti, vuoi provare a ridurli?").arg(n),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        riduci_punti_rdp(soglia_rdp_default);
    else
        aggiorna_status(QStringLiteral("Caricata traccia GPX"));
    if (!joined.isEmpty())
        statusBar()->showMessage(statusBar()->currentMessage() + QStringLiteral(" — ") + joined);
}

void MainWindow::invia_traccia_a_mappa() { _map_view->send_track(); }

void MainWindow::aggiorna_km_totali()
{
    // The document keeps the length, from the legs each edit changed.
    if (lbl_km)
        lbl_km->setText(QString::number(km_totali, 'f', 2));
    update_menu_traccia();
}

void MainWindow::inverti_gpx()
{
    termina_muovi_punto();
    if (database_traccia.size() < 2)
        return;
    if (store::count_waypoints(database_traccia) != 2) {
        prompter().warning(this, QStringLiteral("Operazione non consentita"),
                           QStringLiteral("Puoi invertire solo se esistono le sole due note "
                                          "iniziali/finali."));
        return;
    }
    document.invert(tx(QStringLiteral("undo.cmd.invert")));

    if (lbl_note)
        lbl_note->setText(QString::number(note_totali));
    aggiorna_km_totali();
    update_menu_traccia();
    invia_traccia_a_mappa();
    _map->recenter();
    aggiorna_status(QStringLiteral("Invertita la traccia"));
    rebuild_notes_from_db();
    highlight_note_by_selected_point();
}

void MainWindow::salva_gpx()
{
    termina_muovi_punto();
    if (database_traccia.size() < 2) {
        prompter().warning(this, QStringLiteral("Nessuna traccia"),
                           QStringLiteral("Carica prima una traccia."));
        return;
    }
    const QString proposed =
        (nome_file_gpx.isEmpty() ? QStringLiteral("traccia") : nome_file_gpx) + QStringLiteral(".gpx");
    QString path = prompter().save_file(this, QStringLiteral("Salva traccia GPX"), proposed,
                                        QStringLiteral("File GPX (*.gpx)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive))
        path += QStringLiteral(".gpx");

    QString error;
    if (!gpx::save_file(path, database_traccia, nome_file_gpx, &error)) {
        prompter().warning(this, QStringLiteral("Errore salvataggio GPX"),
                           QStringLiteral("Impossibile salvare la traccia in '%1': %2\n"
                                          "Un eventuale file già presente non è stato modificato.")
                               .arg(QDir::toNativeSeparators(path), error));
        return;
    }
    aggiorna_status(QStringLiteral("Salvata traccia GPX"));
}
