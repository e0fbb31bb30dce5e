// The translation table (Italian, Spanish, English) and its lookup.
#include "app/i18n.h"

#include <QLocale>
#include <QRegularExpression>

namespace i18n {

namespace {

// Fills a map from language code to key to text on first use and answers lookups from it for the
// rest of the run. build writes its rows through put, I18N holds the finished table, and lookup
// searches it in the asked language, then in English, then gives back the key. The t overload with
// values passes the text it finds to fill_placeholders. choose_language turns a stored setting or
// a locale name into a code that is_language finds in the table. The codes written by put and
// those listed by languages have to agree.
Table build()
{
    Table t;
    // Languages and printing
    put(t, "menu.languages", "Lingue", "Idiomas", "Languages");
    put(t, "lang.it", "Italiano", "Italiano", "Italian");
    put(t, "lang.es", "Español", "Español", "Spanish");
    put(t, "lang.en", "English", "English", "English");
    put(t, "menu.print", "Stampa PDF", "Imprimir PDF", "Print PDF");
    put(t, "action.create_pdf", "Crea PDF", "Crear PDF", "Create PDF");
    // Status and information messages
    put(t, "status.icon_deleted", "Icona eliminata.", "Icono eliminado.", "Icon deleted.");
    put(t, "status.icon_flipped", "Icona ribaltata (Flip H).", "Icono volteado (Flip H).", "Icon flipped (Flip H).");
    put(t, "status.select_icon_first", "Seleziona prima un'icona da ribaltare.", "Selecciona un icono para voltear.", "Select an icon to flip.");
    put(t, "status.pdf_working", "Creazione PDF in corso… potrebbe richiedere ~20 secondi.",
        "Creando PDF… puede tardar ~20 segundos.", "Creating PDF… this may take ~20 seconds.");
    // The name in braces is matched against the names the caller passes to t, so it stays the same
    // in the three texts. Translating it to {ruta} in one column would leave that language's
    // message unfilled.
    put(t, "status.pdf_saved", "PDF salvato in: {path}", "PDF guardado en: {path}", "PDF saved to: {path}");
    put(t, "info.save_before_print", "Per includere il titolo corretto, salva il roadbook prima di stampare.",
        "Para incluir el título correcto, guarda el roadbook antes de imprimir.",
        "To include the correct title, save the roadbook before printing.");
    put(t, "status.roadbook_saved", "Roadbook salvato.", "Roadbook guardado.", "Roadbook saved.");
    put(t, "status.opened", "Aperto: {name}", "Abierto: {name}", "Opened: {name}");
    // Track menu
    put(t, "menu.track", "Traccia", "Ruta", "Track");
    put(t, "action.load_gpx", "Carica GPX", "Cargar GPX", "Load GPX");
    put(t, "action.reduce_track_points", "Riduci i punti della traccia", "Reducir puntos de la ruta", "Reduce track points");
    put(t, "action.invert_track", "Inverti la traccia", "Invertir la ruta", "Invert track");
    // Edit points menu
    put(t, "menu.edit_points", "Edita punti", "Editar puntos", "Edit points");
    put(t, "action.add_wp", "Aggiungi waypoint", "Añadir waypoint", "Add waypoint");
    put(t, "action.move_pt", "Muovi punto", "Mover punto", "Move point");
    put(t, "action.add_mid_pt", "Aggiungi punto intermedio", "Añadir punto intermedio", "Add intermediate point");
    put(t, "action.add_on_line", "Aggiungi punto su linea", "Añadir punto en la línea", "Add point on line");
    put(t, "action.wp_to_tp", "Trasforma waypoint in trackpoint", "Convertir waypoint en trackpoint", "Convert waypoint to trackpoint");
    put(t, "action.del_pt", "Cancella punto", "Eliminar punto", "Delete point");
    // Icon tab titles
    put(t, "tab.terrain", "TERRENO", "TERRENO", "TERRAIN");
    put(t, "tab.alerts", "AVVISI", "AVISOS", "ALERTS");
    put(t, "tab.info", "INFO!", "INFO!", "INFO!");
    put(t, "tab.poi", "POI", "POI", "POI");
    put(t, "tab.signs", "SEGNALI", "SEÑALES", "SIGNS");
    // Toolbar tooltips
    put(t, "tip.flip_h", "Flip H", "Voltear H", "Flip H");
    put(t, "tip.delete", "Elimina selezionato", "Eliminar seleccionado", "Delete selected");
    put(t, "tip.highway", "Autostrada", "Autopista", "Highway");
    put(t, "tip.asphalt", "Asfalto", "Asfalto", "Asphalt");
    put(t, "tip.dirt", "Pista", "Pista", "Dirt track");
    put(t, "tip.offroad", "Fuoripista", "Off-road", "Off-road");
    put(t, "tip.add_bivio", "Aggiungi bivio", "Añadir cruce", "Add junction");
    put(t, "tip.insert_cap", "Inserisci CAP", "Insertar CAP", "Insert CAP");
    put(t, "tip.insert_text", "Inserisci testo", "Insertar texto", "Insert text");
    // Message titles, note count and errors
    put(t, "msg.title.info", "Informazioni", "Información", "Info");
    put(t, "status.notes", "Note: {n}", "Notas: {n}", "Notes: {n}");
    put(t, "msg.title.error", "Errore", "Error", "Error");
    put(t, "error.open", "Errore apertura roadbook: {err}", "Error al abrir el roadbook: {err}", "Error opening roadbook: {err}");
    put(t, "error.save", "Errore salvataggio roadbook: {err}", "Error al guardar el roadbook: {err}", "Error saving roadbook: {err}");
    put(t, "error.cap", "Errore nel calcolo del CAP.", "Error en el cálculo del CAP.", "Error calculating CAP.");
    // File and Help menus
    put(t, "menu.file", "File", "Archivo", "File");
    put(t, "menu.open", "Apri…", "Abrir…", "Open…");
    put(t, "menu.save_rb", "Salva roadbook…", "Guardar roadbook…", "Save roadbook…");
    put(t, "menu.export_digital", "Esporta digitale", "Exportar digital", "Export digital");
    put(t, "menu.exit", "Esci", "Salir", "Exit");
    put(t, "menu.save_track_gpx", "Salva la sola traccia", "Guardar solo la ruta", "Save track only");
    put(t, "menu.help", "Aiuto", "Ayuda", "Help");
    put(t, "help.open_it", "Apri guida (Italiano)", "Abrir guía (Italiano)", "Open guide (Italian)");
    // Map menu
    put(t, "menu.map", "Mappa", "Mapa", "Map");
    put(t, "action.labels", "Satellite-->etichette on/off", "Satélit-->etiquetas on/off", "Satellite-->labels on/off");
    put(t, "action.map_outdoor", "Outdoor", "Outdoor", "Outdoors");
    // Map context menu
    put(t, "map.open_earth", "Apri in Google Earth Pro", "Abrir en Google Earth Pro", "Open in Google Earth Pro");
    put(t, "map.open_wayback", "Apri in ArcGIS Wayback", "Abrir en ArcGIS Wayback", "Open in ArcGIS Wayback");
    put(t, "map.open_gmaps", "Apri in Google Maps", "Abrir en Google Maps", "Open in Google Maps");
    put(t, "map.copy_coords", "Copia coordinate", "Copiar coordenadas", "Copy coordinates");
    // The edit points group above sets this key too, with the same three texts. put assigns, so
    // the row written last is the one kept: a change made just in the earlier row has no effect.
    put(t, "menu.edit_points", "Edita punti", "Editar puntos", "Edit points");
    // Title field
    put(t, "ui.title_placeholder", "Inserire un nome per il RoadBook", "Introduce un nombre para el RoadBook",
        "Enter a name for the RoadBook");
    return t;
}

// Doubles and floats take the shortest digits that read back to the same double, with a decimal
// point whatever the locale: 0.1 gives "0.1" and 3.0 gives "3". Other types take QVariant's own
// text, which is empty for a type that has no conversion to a string.
QString value_text(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    // A float is widened to double first and its digits are those of the double, so a float 0.1
    // comes out as 0.10000000149011612.
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString();
    }
}

} // namespace

// operator[] creates the language's map and the key on first use and overwrites the text of a key
// already there. An empty text still counts as present: lookup returns it and does not go on to
// English.
void put(Table &t, const char *key, const char *it, const char *es, const char *en)
{
    t[QStringLiteral("it")][QString::fromUtf8(key)] = QString::fromUtf8(it);
    t[QStringLiteral("es")][QString::fromUtf8(key)] = QString::fromUtf8(es);
    t[QStringLiteral("en")][QString::fromUtf8(key)] = QString::fromUtf8(en);
}

const Table &I18N()
{
    // The static is filled during the first call, and the language makes other threads wait until
    // build is done. It is const afterwards, so references into it stay valid until the program
    // ends.
    static const Table table = build();
    return table;
}

const QStringList &languages()
{
    // A new language needs its code here and a matching column in put; listed here alone, its
    // texts would come out in English.
    static const QStringList l = {QStringLiteral("it"), QStringLiteral("es"), QStringLiteral("en")};
    return l;
}

// Asks the table, not the list in languages(). The match is exact and case-sensitive, so "it"
// passes while "IT" and "it_IT" do not.
bool is_language(const QString &code) { return I18N().count(code) > 0; }

const std::map<QString, QString> &TAB_KEYS()
{
    // The values must be keys that build sets, since lookup would show a misspelled one as it
    // stands. The map sorts by prefix, so iterating gives a, i, p, s, t and not the order written
    // here.
    static const std::map<QString, QString> m = {
        {"t", "tab.terrain"}, {"a", "tab.alerts"}, {"i", "tab.info"}, {"p", "tab.poi"}, {"s", "tab.signs"}};
    return m;
}

const std::map<QString, QString> &TOOLTIP_KEYS()
{
    static const std::map<QString, QString> m = {
        {"porta_sotto_push_button", "tip.flip_h"}, {"delete_push_button", "tip.delete"},
        {"highway_road_type", "tip.highway"},      {"asphalt_road_type", "tip.asphalt"},
        {"dirt_track_road_type", "tip.dirt"},      {"off_road_type", "tip.offroad"},
        {"bivio_push_button", "tip.add_bivio"},    {"cap_push_button", "tip.insert_cap"},
        {"text_push_button", "tip.insert_text"}};
    return m;
}

QString lookup(const Table &table, const QString &lang, const QString &key)
{
    // For "en" the same map is searched twice, which costs a little time on a missing key and
    // changes nothing in the result.
    for (const QString &l : {lang, QStringLiteral("en")}) {
        const auto sub = table.find(l);
        if (sub == table.end())
            continue;
        // find leaves the table as it is on a miss, where operator[] would insert an empty text
        // and could not be used on a const map.
        const auto it = sub->second.find(key);
        if (it != sub->second.end())
            return it->second;
    }
    // A key without a row shows up as its own name, for instance "menu.foo", so a missing
    // translation is visible and not blank.
    return key;
}

QString t(const QString &lang, const QString &key) { return lookup(I18N(), lang, key); }

QString t(const QString &lang, const QString &key, const I18nArgs &values)
{
    return fill_placeholders(t(lang, key), values);
}

QString fill_placeholders(const QString &text, const I18nArgs &values)
{
    // Without values the text comes back with its braces, the same as from the t overload that
    // takes none.
    if (values.empty())
        return text;
    // The name may not contain braces, so in "{{n}}" just the inner "{n}" matches and a value of 5
    // gives "{5}". The pattern is compiled once and shared by later calls.
    static const QRegularExpression ph(QStringLiteral("\\{([^{}]*)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = ph.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(1);
        const QVariant *found = nullptr;
        // The search stops at the first pair with this name, so a later duplicate is ignored.
        // Values whose name does not occur in the text are ignored too.
        for (const auto &kv : values)
            if (kv.first == name) {
                found = &kv.second;
                break;
            }
        // Gives up on the whole text: with a value for a but none for b, "{a} {b}" comes back as
        // it was, because the part already filled sits in out and is dropped.
        if (!found)
            return text;
        // Copies the plain text since the previous match, then the value. For "Note: {n}" with n =
        // 12 the match spans 6 to 9, so "Note: " and "12" are appended and last becomes 9.
        out += text.mid(last, m.capturedStart() - last);
        out += value_text(*found);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString choose_language(const QString &stored, const QString &locale_name)
{
    QString lang = stored;
    // The locale counts just when nothing is stored. A stored "fr" skips this block and ends as
    // "en" below, even on an Italian system.
    if (lang.isEmpty()) {
        const QString loc = locale_name.toLower();
        if (loc.startsWith(QLatin1String("it")))
            lang = QStringLiteral("it");
        else if (loc.startsWith(QLatin1String("es")))
            lang = QStringLiteral("es");
        else
            lang = QStringLiteral("en");
    }
    // The codes set from the locale pass this test as long as put writes them; it is there for
    // stored values the table does not know.
    if (!is_language(lang))
        lang = QStringLiteral("en");
    return lang;
}

} // namespace i18n
