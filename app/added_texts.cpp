// The added texts in Italian, Spanish and English, one group per feature.
#include "app/added_texts.h"

namespace i18n {

namespace {

using Table = std::map<QString, std::map<QString, QString>>;

void put(Table &t, const char *key, const char *it, const char *es, const char *en)
{
    t[QStringLiteral("it")][QString::fromUtf8(key)] = QString::fromUtf8(it);
    t[QStringLiteral("es")][QString::fromUtf8(key)] = QString::fromUtf8(es);
    t[QStringLiteral("en")][QString::fromUtf8(key)] = QString::fromUtf8(en);
}

// Each feature keeps its rows in its own function, so that features added side by side do not
// edit the same lines.

void add_file_texts(Table &t)
{
    put(t, "file.coords_skipped", "{n} punti della traccia con coordinate fuori intervallo ignorati.",
        "{n} puntos de la traza con coordenadas fuera de rango ignorados.",
        "{n} track points with out-of-range coordinates skipped.");
}

void add_undo_texts(Table &t)
{
    (void)t;
}

void add_navigation_texts(Table &t)
{
    put(t, "map.fit_track", "Mostra tutta la traccia (F)", "Mostrar toda la traza (F)",
        "Show the whole track (F)");
    put(t, "status.drop_refused",
        "File non riconosciuto: '{name}'. Trascina una traccia .gpx o un roadbook .json.",
        "Archivo no reconocido: '{name}'. Arrastra una traza .gpx o un roadbook .json.",
        "File not recognised: '{name}'. Drop a .gpx track or a .json roadbook.");
    put(t, "status.drop_one_file", "Trascina un solo file alla volta.",
        "Arrastra un solo archivo cada vez.", "Drop one file at a time.");
    put(t, "status.map_reloaded", "La mappa si era interrotta ed è stata ricaricata.",
        "El mapa se había detenido y se ha recargado.",
        "The map had stopped and has been reloaded.");
    put(t, "status.map_stopped",
        "La mappa si è interrotta più volte e non viene ricaricata: riavvia Quorvel.",
        "El mapa se ha detenido varias veces y no se recarga: reinicia Quorvel.",
        "The map stopped several times and is not reloaded: restart Quorvel.");
    put(t, "status.offline_tiles_failed", "Mappa offline non disponibile ('{path}'): {err}",
        "Mapa sin conexión no disponible ('{path}'): {err}",
        "Offline map not available ('{path}'): {err}");
    put(t, "help.not_opened_title", "Guida non aperta", "Guía no abierta", "Guide not opened");
    put(t, "help.not_opened",
        "Nessun programma ha aperto la guida (manca un visualizzatore PDF?). La guida è qui:\n{path}",
        "Ningún programa ha abierto la guía (¿falta un visor de PDF?). La guía está aquí:\n{path}",
        "No program opened the guide (is a PDF viewer missing?). The guide is here:\n{path}");
}

void add_progress_texts(Table &t)
{
    put(t, "progress.pdf.title", "Creazione PDF", "Creación del PDF", "Creating PDF");
    put(t, "progress.pdf.rows", "Note impaginate: {done} di {total} — pagine: {pages}",
        "Notas colocadas: {done} de {total} — páginas: {pages}",
        "Rows placed: {done} of {total} — pages: {pages}");
    put(t, "progress.gpx.title", "Caricamento GPX", "Carga del GPX", "Loading GPX");
    put(t, "progress.open.title", "Apertura roadbook", "Apertura del roadbook", "Opening roadbook");
    put(t, "progress.rows", "Note preparate: {done} di {total}", "Notas preparadas: {done} de {total}",
        "Notes prepared: {done} of {total}");
}

void add_openrally_texts(Table &t)
{
    put(t, "openrally.title", "Esporta OpenRally GPX", "Exportar OpenRally GPX", "Export OpenRally GPX");
    put(t, "openrally.no_track", "Nessuna traccia da esportare.", "No hay ninguna traza que exportar.",
        "There is no track to export.");
    put(t, "openrally.failed", "Esportazione OpenRally non riuscita:\n{err}",
        "La exportación OpenRally ha fallado:\n{err}", "The OpenRally export failed:\n{err}");
    put(t, "openrally.done", "OpenRally GPX salvato: {n} waypoint in {file}",
        "OpenRally GPX guardado: {n} waypoints en {file}", "OpenRally GPX saved: {n} waypoints in {file}");
}

Table build()
{
    Table t;
    add_file_texts(t);
    add_undo_texts(t);
    add_navigation_texts(t);
    add_progress_texts(t);
    add_openrally_texts(t);
    return t;
}

} // namespace

const Table &ADDED_TEXTS()
{
    static const Table table = build();
    return table;
}

QString added(const QString &lang, const QString &key)
{
    const Table &table = ADDED_TEXTS();
    for (const QString &l : {lang, QStringLiteral("en")}) {
        auto sub = table.find(l);
        if (sub == table.end())
            continue;
        auto it = sub->second.find(key);
        if (it != sub->second.end())
            return it->second;
    }
    return key;
}

QString added(const QString &lang, const QString &key, const I18nArgs &values)
{
    return fill_placeholders(added(lang, key), values);
}

} // namespace i18n
