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
    (void)t;
}

void add_progress_texts(Table &t)
{
    (void)t;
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
