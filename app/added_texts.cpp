// The added texts in Italian, Spanish and English, one group per feature.
#include "app/added_texts.h"

namespace i18n {

namespace {

// Each feature keeps its rows in its own function, so that features added side by side do not
// edit the same lines.

void add_file_texts(Table &t)
{
    // The placeholder names are the same in all three translations, because one set of values
    // fills whichever language is picked: n = 7 gives "7 track points with out-of-range
    // coordinates skipped."
    put(t, "file.coords_skipped", "{n} punti della traccia con coordinate fuori intervallo ignorati.",
        "{n} puntos de la traza con coordenadas fuera de rango ignorados.",
        "{n} track points with out-of-range coordinates skipped.");
}

// Nothing a file loses on the way in goes without a word.
void add_dropped_texts(Table &t)
{
    // Both counts sit in one sentence, so the agreement around {notes} is settled per language.
    // With n = 12 and notes = 3 the English reads "12 track points with out-of-range coordinates
    // skipped, and 3 notes with them."
    put(t, "file.coords_notes_skipped",
        "{n} punti della traccia con coordinate fuori intervallo ignorati, e con essi {notes} note.",
        "{n} puntos de la traza con coordenadas fuera de rango ignorados, y con ellos {notes} notas.",
        "{n} track points with out-of-range coordinates skipped, and {notes} notes with them.");
}

// The rows work in two layers: undo.undone and undo.redone are frames around {cmd}, and the
// undo.cmd.* rows are descriptions worded to fit in them. The rows undo.cmd.stage and
// undo.cmd.picture belong to the same family but sit with their own features below, so a search
// for the prefix must cover the whole file.
void add_undo_texts(Table &t)
{
    // With "Deleted point 5" as cmd this gives "Undone: Deleted point 5". The same description
    // must also read well after "Redone:", so a command text tells what was done and not that it
    // was reversed.
    put(t, "undo.undone", "Annullato: {cmd}", "Deshecho: {cmd}", "Undone: {cmd}");
    put(t, "undo.redone", "Ripetuto: {cmd}", "Rehecho: {cmd}", "Redone: {cmd}");
    // Nothing to fill in here, so the two-argument added() is enough for this row and the next.
    put(t, "undo.nothing_to_undo", "Niente da annullare", "Nada que deshacer", "Nothing to undo");
    put(t, "undo.nothing_to_redo", "Niente da ripetere", "Nada que rehacer", "Nothing to redo");
    put(t, "undo.cmd.add_wp", "Aggiunto waypoint sul punto {idx}", "Añadido waypoint en el punto {idx}",
        "Added waypoint at point {idx}");
    put(t, "undo.cmd.move_pt", "Spostato punto {idx}", "Movido punto {idx}", "Moved point {idx}");
    // A midpoint is named by the two points around it, {a} and {b}, while the next row names the
    // place by one segment, {k}. A caller must pass the names its own row uses.
    put(t, "undo.cmd.add_mid_pt", "Inserito punto intermedio tra {a} e {b}",
        "Insertado punto intermedio entre {a} y {b}", "Inserted midpoint between {a} and {b}");
    put(t, "undo.cmd.add_on_line", "Inserito punto su linea dopo segmento {k}",
        "Insertado punto en la línea tras el segmento {k}", "Inserted point on line after segment {k}");
    // The first "idx" in the brackets is plain text and only the one in braces is filled: idx = 8
    // gives "(idx 8)".
    put(t, "undo.cmd.wp_to_tp", "Trasformato waypoint in trackpoint (idx {idx})",
        "Waypoint convertido en trackpoint (idx {idx})", "Waypoint turned into trackpoint (idx {idx})");
    put(t, "undo.cmd.del_pt", "Cancellato punto {idx}", "Borrado punto {idx}", "Deleted point {idx}");
    // The {m} in braces is the value and the m after it is the unit, so the value is passed
    // without one: m = 5 gives "RDP=5 m".
    put(t, "undo.cmd.reduce", "Ridotti i punti (RDP={m} m)", "Puntos reducidos (RDP={m} m)",
        "Reduced points (RDP={m} m)");
    put(t, "undo.cmd.invert", "Invertita la traccia", "Traza invertida", "Track inverted");
    // OUT stays as it is in all three languages. This description is a noun phrase without a verb,
    // which still reads properly after "Undone:" and "Redone:".
    put(t, "undo.cmd.road_type", "Tipo strada OUT della nota {n}", "Tipo de vía OUT de la nota {n}",
        "Road type OUT of note {n}");
    // Each command has its whole sentence translated instead of being put together from a verb and
    // "note {n}": Italian changes the preposition with the verb (alla, dalla, nella nota), and a
    // shared ending could not follow that.
    put(t, "undo.cmd.branch_add", "Bivio aggiunto alla nota {n}", "Cruce añadido a la nota {n}",
        "Junction added to note {n}");
    put(t, "undo.cmd.branch_delete", "Bivio eliminato dalla nota {n}", "Cruce eliminado de la nota {n}",
        "Junction deleted from note {n}");
    put(t, "undo.cmd.branch_move", "Bivio spostato nella nota {n}", "Cruce movido en la nota {n}",
        "Junction moved in note {n}");
    put(t, "undo.cmd.branch_rotate", "Bivio ruotato nella nota {n}", "Cruce girado en la nota {n}",
        "Junction rotated in note {n}");
    put(t, "undo.cmd.branch_width", "Spessore bivio nella nota {n}", "Grosor del cruce en la nota {n}",
        "Junction thickness in note {n}");
    put(t, "undo.cmd.icon_place", "Icona aggiunta alla nota {n}", "Icono añadido a la nota {n}",
        "Icon added to note {n}");
    put(t, "undo.cmd.icon_move", "Icona spostata nella nota {n}", "Icono movido en la nota {n}",
        "Icon moved in note {n}");
    put(t, "undo.cmd.icon_rotate", "Icona ruotata nella nota {n}", "Icono girado en la nota {n}",
        "Icon rotated in note {n}");
    put(t, "undo.cmd.icon_flip", "Icona specchiata nella nota {n}", "Icono reflejado en la nota {n}",
        "Icon flipped in note {n}");
    put(t, "undo.cmd.icon_delete", "Icona eliminata dalla nota {n}", "Icono eliminado de la nota {n}",
        "Icon deleted from note {n}");
    // Turning the CAP on and off are two keys, so the undo line tells which of the two happened.
    put(t, "undo.cmd.cap_on", "CAP inserito nella nota {n}", "CAP insertado en la nota {n}",
        "CAP added to note {n}");
    put(t, "undo.cmd.cap_off", "CAP tolto dalla nota {n}", "CAP quitado de la nota {n}",
        "CAP removed from note {n}");
    put(t, "undo.cmd.text", "Testo della nota {n}", "Texto de la nota {n}", "Text of note {n}");
    // The title belongs to the whole roadbook, so this row carries no note number, unlike the text
    // row above it.
    put(t, "undo.cmd.title", "Titolo del roadbook", "Título del roadbook", "Roadbook title");
}

// These rows land in the same table as the other undo.* keys. The split into functions has no
// effect on lookups, which see only the full key.
void add_undo_history_texts(Table &t)
{
    // The message tells that the oldest steps are gone but has no placeholder for how many, so a
    // caller has no count to supply.
    put(t, "undo.history_trimmed",
        "Cronologia di annullamento al limite di memoria: i passi più vecchi sono stati scartati",
        "Historial de deshacer al límite de memoria: se han descartado los pasos más antiguos",
        "Undo history at its memory limit: the oldest steps were dropped");
}

// The grouping follows the feature and not the key prefix: map.*, status.* and help.* are mixed
// here, and other map.* rows are added with the startup texts.
void add_navigation_texts(Table &t)
{
    // The shortcut letter in brackets is plain text, so giving the action another key means
    // editing all three strings.
    put(t, "map.fit_track", "Mostra tutta la traccia (F)", "Mostrar toda la traza (F)",
        "Show the whole track (F)");
    // The quotes mark where the file name begins and ends, which matters for names with spaces.
    // The two extensions are written out in the text and have to follow the kinds of file that a
    // drop accepts.
    put(t, "status.drop_refused",
        "File non riconosciuto: '{name}'. Trascina una traccia .gpx o un roadbook .json.",
        "Archivo no reconocido: '{name}'. Arrastra una traza .gpx o un roadbook .json.",
        "File not recognised: '{name}'. Drop a .gpx track or a .json roadbook.");
    put(t, "status.drop_one_file", "Trascina un solo file alla volta.",
        "Arrastra un solo archivo cada vez.", "Drop one file at a time.");
    // This row and the next tell two outcomes apart: here the map is back and the user need do
    // nothing, while in the next one reloading has been given up and only a restart helps.
    put(t, "status.map_reloaded", "La mappa si era interrotta ed è stata ricaricata.",
        "El mapa se había detenido y se ha recargado.",
        "The map had stopped and has been reloaded.");
    put(t, "status.map_stopped",
        "La mappa si è interrotta più volte e non viene ricaricata: riavvia Quorvel.",
        "El mapa se ha detenido varias veces y no se recarga: reinicia Quorvel.",
        "The map stopped several times and is not reloaded: restart Quorvel.");
    // The table translates only the words around {err}; the reason itself appears in whatever
    // language it is handed in.
    put(t, "status.offline_tiles_failed", "Mappa offline non disponibile ('{path}'): {err}",
        "Mapa sin conexión no disponible ('{path}'): {err}",
        "Offline map not available ('{path}'): {err}");
    put(t, "help.not_opened_title", "Guida non aperta", "Guía no abierta", "Guide not opened");
    // The line break puts the path on a line of its own, so that a long one can be read whole when
    // the user has to open the guide by hand.
    put(t, "help.not_opened",
        "Nessun programma ha aperto la guida (manca un visualizzatore PDF?). La guida è qui:\n{path}",
        "Ningún programa ha abierto la guía (¿falta un visor de PDF?). La guía está aquí:\n{path}",
        "No program opened the guide (is a PDF viewer missing?). The guide is here:\n{path}");
}

void add_progress_texts(Table &t)
{
    put(t, "progress.pdf.title", "Creazione PDF", "Creación del PDF", "Creating PDF");
    // With done = 40, total = 120 and pages = 6 the line reads "Rows placed: 40 of 120 — pages:
    // 6". The page count has no total beside it, unlike the rows.
    put(t, "progress.pdf.rows", "Note impaginate: {done} di {total} — pagine: {pages}",
        "Notas colocadas: {done} de {total} — páginas: {pages}",
        "Rows placed: {done} of {total} — pages: {pages}");
    put(t, "progress.gpx.title", "Caricamento GPX", "Carga del GPX", "Loading GPX");
    put(t, "progress.open.title", "Apertura roadbook", "Apertura del roadbook", "Opening roadbook");
    // The wording names no operation, so it fits under the GPX title as well as under the roadbook
    // title.
    put(t, "progress.rows", "Note preparate: {done} di {total}", "Notas preparadas: {done} de {total}",
        "Notes prepared: {done} of {total}");
}

void add_openrally_texts(Table &t)
{
    put(t, "openrally.title", "Esporta OpenRally GPX", "Exportar OpenRally GPX", "Export OpenRally GPX");
    put(t, "openrally.no_track", "Nessuna traccia da esportare.", "No hay ninguna traza que exportar.",
        "There is no track to export.");
    // The reason goes on a second line, after the colon, so a long {err} does not run on from the
    // sentence.
    put(t, "openrally.failed", "Esportazione OpenRally non riuscita:\n{err}",
        "La exportación OpenRally ha fallado:\n{err}", "The OpenRally export failed:\n{err}");
    put(t, "openrally.done", "OpenRally GPX salvato: {n} waypoint in {file}",
        "OpenRally GPX guardado: {n} waypoints en {file}", "OpenRally GPX saved: {n} waypoints in {file}");
}

void add_startup_texts(Table &t)
{
    // Adjacent string literals are joined by the compiler with nothing between them, so each piece
    // that continues must end in its own space. Only a comma starts the next language: dropping
    // one would merge two translations and leave the call an argument short.
    put(t, "map.no_webgl",
        "La mappa non si può disegnare: serve WebGL, che la grafica di questo computer non offre. "
        "Aggiorna il driver della scheda grafica (o attiva l'accelerazione 3D della macchina virtuale) "
        "e riavvia Quorvel.",
        "No se puede dibujar el mapa: necesita WebGL, que la gráfica de este ordenador no ofrece. "
        "Actualiza el controlador de la tarjeta gráfica (o activa la aceleración 3D de la máquina "
        "virtual) y reinicia Quorvel.",
        "The map cannot be drawn: it needs WebGL, which this computer's graphics do not offer. "
        "Update the graphics card driver (or turn on the virtual machine's 3D acceleration) and "
        "restart Quorvel.");
    // The name cdn_base is the settings key that AppConfig::load() reads under "config/". It stays
    // untranslated so that the user can find it, and this text must change along with the key if
    // that is ever renamed.
    put(t, "map.no_library",
        "Libreria della mappa non disponibile: reinstalla Quorvel o controlla l'indirizzo cdn_base.",
        "Biblioteca del mapa no disponible: reinstala Quorvel o comprueba la dirección cdn_base.",
        "The map library is not available: reinstall Quorvel or check the cdn_base address.");
    // With n = 3 and km = 1.2 this reads "3 segments or tracks of the file joined into one track;
    // longest jump between them 1.2 km". The unit is in the text, so the distance must already be
    // in kilometres.
    put(t, "gpx.joined",
        "{n} segmenti o tracce del file uniti in una sola traccia; salto più lungo tra loro {km} km",
        "{n} segmentos o trazas del archivo unidos en una sola traza; salto más largo entre ellos {km} km",
        "{n} segments or tracks of the file joined into one track; longest jump between them {km} km");
}

// The command line: its help, and what is wrong with the arguments or the files named.
void add_command_line_texts(Table &t)
{
    put(t, "cli.description", "Quorvel, editor di roadbook da rally.", "Quorvel, editor de roadbooks de rally.",
        "Quorvel, a rally roadbook editor.");
    put(t, "cli.opt.help", "Mostra questo aiuto ed esce.", "Muestra esta ayuda y sale.",
        "Show this help and exit.");
    put(t, "cli.opt.version", "Mostra la versione ed esce.", "Muestra la versión y sale.",
        "Show the version and exit.");
    // IN.json and OUT.pdf are words for the reader and not placeholders: they have no braces, so
    // filling leaves them alone. They are the same in each language, and the file-count error
    // below uses the same names.
    put(t, "cli.opt.export_pdf", "Stampa il roadbook IN.json nel PDF OUT.pdf, senza finestra.",
        "Imprime el roadbook IN.json en el PDF OUT.pdf, sin ventana.",
        "Print the roadbook IN.json to the PDF file OUT.pdf, without a window.");
    put(t, "cli.opt.export_openrally", "Esporta il roadbook IN.json nel file OpenRally GPX OUT.gpx, senza finestra.",
        "Exporta el roadbook IN.json al archivo OpenRally GPX OUT.gpx, sin ventana.",
        "Export the roadbook IN.json to the OpenRally GPX file OUT.gpx, without a window.");
    put(t, "cli.opt.export_pack", "Scrive il pacchetto digitale del roadbook IN.json in OUT.zip, senza finestra.",
        "Escribe el paquete digital del roadbook IN.json en OUT.zip, sin ventana.",
        "Write the digital pack of the roadbook IN.json to OUT.zip, without a window.");
    // The words for width and height are translated, but the "x" between them and the sample
    // 145x297 are not, because they show what has to be typed.
    put(t, "cli.opt.page",
        "Foglio del PDF: A4 (predefinito), A5, Letter o LARGHEZZAxALTEZZA in millimetri (il rotolo da 145 mm: 145x297).",
        "Hoja del PDF: A4 (predeterminada), A5, Letter o ANCHOxALTO en milímetros (el rollo de 145 mm: 145x297).",
        "Sheet of the PDF: A4 (default), A5, Letter or WIDTHxHEIGHT in millimetres (the 145 mm roll: 145x297).");
    // One argument has two meanings, and the text must cover both: without an export the file is
    // opened in the window, and with one the arguments are the roadbook to read and the file to
    // write.
    put(t, "cli.arg.file",
        "Una traccia GPX o un roadbook da aprire nella finestra; con un'esportazione, il roadbook e il file da scrivere.",
        "Una traza GPX o un roadbook que abrir en la ventana; con una exportación, el roadbook y el archivo que escribir.",
        "A GPX track or a roadbook to open in the window; with an export, the roadbook and the file to write.");
    // The cli.err.* texts begin in lower case, or with an option or a quoted value, and end
    // without a full stop, unlike the cli.opt.* help sentences. A new error should keep that form.
    put(t, "cli.err.one_export", "una sola esportazione alla volta", "una sola exportación cada vez",
        "one export at a time");
    put(t, "cli.err.page_alone", "--page vale solo con --export-pdf", "--page solo vale con --export-pdf",
        "--page goes with --export-pdf only");
    // One row serves several exports. With option = --export-pdf, suffix = .pdf and n = 1 it reads
    // "--export-pdf takes two files, IN.json and OUT.pdf; given: 1". The suffix must bring its own
    // dot, since "OUT" is followed directly by the placeholder.
    put(t, "cli.err.two_files", "{option} vuole due file, IN.json e OUT{suffix}; dati: {n}",
        "{option} necesita dos archivos, IN.json y OUT{suffix}; dados: {n}",
        "{option} takes two files, IN.json and OUT{suffix}; given: {n}");
    put(t, "cli.err.suffix", "il file da scrivere deve finire in {suffix}",
        "el archivo que escribir debe terminar en {suffix}", "the file to write must end in {suffix}");
    put(t, "cli.err.same_file", "il file da scrivere è il roadbook stesso",
        "el archivo que escribir es el propio roadbook", "the file to write is the roadbook itself");
    // The limits 50 and 2000 are part of the text in three languages and are not filled in, so a
    // change to the accepted range has to be repeated here. The sample roll, 145x297, lies inside
    // them.
    put(t, "cli.err.page", "'{page}' non è un foglio: A4, A5, Letter o LARGHEZZAxALTEZZA in millimetri (da 50 a 2000)",
        "'{page}' no es una hoja: A4, A5, Letter o ANCHOxALTO en milímetros (de 50 a 2000)",
        "'{page}' is no sheet: A4, A5, Letter or WIDTHxHEIGHT in millimetres (50 to 2000)");
    put(t, "cli.err.write", "impossibile scrivere: {err}", "no se puede escribir: {err}", "cannot write: {err}");
}

// The stage menu of a note's number box.
void add_stage_texts(Table &t)
{
    put(t, "stage.menu", "Tappa", "Etapa", "Stage");
    put(t, "stage.type", "Tipo di waypoint", "Tipo de waypoint", "Waypoint type");
    put(t, "stage.none", "Nessuno", "Ninguno", "None");
    // The codes in brackets, here and in the rows below, are kept in all languages, and the check
    // messages use the same ones, so the user can match a complaint to the menu entry.
    put(t, "stage.dss", "Inizio del settore selettivo (DSS)", "Inicio del sector selectivo (DSS)",
        "Start of the selective section (DSS)");
    put(t, "stage.ass", "Fine del settore selettivo (ASS)", "Fin del sector selectivo (ASS)",
        "Finish of the selective section (ASS)");
    put(t, "stage.dz", "Inizio zona di velocit\u00e0 (DZ)\u2026", "Inicio de zona de velocidad (DZ)\u2026",
        "Speed zone start (DZ)\u2026");
    // The unit is in the question because the answer is a bare number. It has to agree with
    // stage.mark.speed, which puts km/h after the value in the note's mark.
    put(t, "stage.dz.ask", "Limite di velocit\u00e0 (km/h):", "L\u00edmite de velocidad (km/h):", "Speed limit (km/h):");
    put(t, "stage.fz", "Fine zona di velocit\u00e0 (FZ)", "Fin de zona de velocidad (FZ)", "Speed zone end (FZ)");
    put(t, "stage.danger", "Pericolo", "Peligro", "Danger");
    put(t, "stage.reset", "Azzeramento del parziale\u2026", "Puesta a cero del parcial\u2026", "Odometer reset\u2026");
    // The prompt asks for the value the trip is set to, in kilometres, so a reset need not mean
    // zero.
    put(t, "stage.reset.ask", "Km a cui si azzera il parziale:", "Km a los que se pone el parcial:",
        "Km the trip is reset to:");
    put(t, "stage.neutralization", "Neutralizzazione\u2026", "Neutralizaci\u00f3n\u2026", "Neutralisation\u2026");
    put(t, "stage.neutralization.ask", "Durata in secondi:", "Duraci\u00f3n en segundos:", "Length in seconds:");
    put(t, "stage.fuel", "Rifornimento", "Repostaje", "Fuel");
    // This single entry leads to two questions, the open radius and the clear radius, which is why
    // the next two rows are not named after stage.radii. Both ask for metres.
    put(t, "stage.radii", "Raggi\u2026", "Radios\u2026", "Radii\u2026");
    put(t, "stage.open.ask", "Raggio di apertura (m):", "Radio de apertura (m):", "Open radius (m):");
    put(t, "stage.clear.ask", "Raggio di validazione (m):", "Radio de validaci\u00f3n (m):", "Clear radius (m):");
    // The rejected input is shown back through {v}, so one row serves all the prompts above: v =
    // abc gives "Not a valid value: abc".
    put(t, "stage.bad_number", "Valore non valido: {v}", "Valor no v\u00e1lido: {v}", "Not a valid value: {v}");
    // This is a command description for the {cmd} of undo.undone and undo.redone, kept here with
    // the feature it describes.
    put(t, "undo.cmd.stage", "Tappa della nota {n}", "Etapa de la nota {n}", "Stage of note {n}");
}

// The roadbook checks: the window's action and panel, the question before the OpenRally export,
// and what each rule says.
void add_check_texts(Table &t)
{
    put(t, "check.title", "Controlla roadbook", "Revisar roadbook", "Check roadbook");
    put(t, "check.col.note", "Nota", "Nota", "Note");
    put(t, "check.col.rule", "Regola", "Regla", "Rule");
    put(t, "check.col.text", "Problema", "Problema", "Problem");
    put(t, "check.none", "Nessun problema trovato.", "No se ha encontrado ning\u00fan problema.", "No problems found.");
    // Errors and warnings are counted apart because only errors matter to the export question and
    // to the exit status described below. With e = 2 and w = 5 this reads "2 errors, 5 warnings".
    put(t, "check.summary", "{e} errori, {w} avvisi", "{e} errores, {w} avisos", "{e} errors, {w} warnings");
    // The count here is of errors alone, and the text ends in a question, so it needs a dialog
    // that can take yes or no.
    put(t, "check.ask",
        "Il controllo del roadbook ha trovato {n} errori (elencati nel pannello).\nEsportare comunque?",
        "La revisi\u00f3n del roadbook ha encontrado {n} errores (en el panel).\n\u00bfExportar de todos modos?",
        "The roadbook check found {n} errors (listed in the panel).\nExport anyway?");
    put(t, "check.export_stopped", "Esportazione OpenRally non eseguita: il controllo ha trovato {n} errori",
        "Exportaci\u00f3n OpenRally no realizada: la revisi\u00f3n ha encontrado {n} errores",
        "OpenRally export not done: the check found {n} errors");
    // In the window the user is asked before the export; this command-line text instead reports an
    // export that has already been written, and points to --check for the list.
    put(t, "cli.check_exported",
        "esportato, ma il controllo ha trovato {n} errori (quorvel --check li elenca)",
        "exportado, pero la revisi\u00f3n ha encontrado {n} errores (quorvel --check los enumera)",
        "exported, but the check found {n} errors (quorvel --check lists them)");
    // Exit status 1 is promised for errors only, so a script must not take a status of 0 to mean
    // that there were no warnings.
    put(t, "cli.opt.check",
        "Controlla il roadbook FILE.json: un problema per riga, uscita 1 quando ci sono errori.",
        "Revisa el roadbook FILE.json: un problema por l\u00ednea, salida 1 cuando hay errores.",
        "Check the roadbook FILE.json: one problem a line, exit status 1 when there are errors.");
    put(t, "cli.err.check_alone", "--check vuole un solo roadbook e nessuna esportazione",
        "--check necesita un solo roadbook y ninguna exportaci\u00f3n", "--check takes one roadbook and no export");

    // DSS and ASS each have a pair of rows: .none speaks of the whole roadbook and has no note to
    // name, while .more is about an extra one and points back to the first through {first}.
    put(t, "check.dss.none", "Il roadbook non ha un DSS (inizio del settore selettivo).",
        "El roadbook no tiene DSS (inicio del sector selectivo).",
        "The roadbook has no DSS (start of the selective section).");
    put(t, "check.dss.more", "Un altro DSS: il primo \u00e8 alla nota {first}.",
        "Otro DSS: el primero est\u00e1 en la nota {first}.", "Another DSS: the first is at note {first}.");
    put(t, "check.ass.none", "Il roadbook non ha un ASS (fine del settore selettivo).",
        "El roadbook no tiene ASS (fin del sector selectivo).",
        "The roadbook has no ASS (finish of the selective section).");
    put(t, "check.ass.more", "Un altro ASS: il primo \u00e8 alla nota {first}.",
        "Otro ASS: el primero est\u00e1 en la nota {first}.", "Another ASS: the first is at note {first}.");
    // The sentence denies "before" and does not claim "after", so it also holds when both marks
    // are on the same note.
    put(t, "check.dss_after_ass", "Il DSS non viene prima dell'ASS della nota {ass}.",
        "El DSS no viene antes del ASS de la nota {ass}.", "The DSS does not come before the ASS of note {ass}.");
    // The {min} value is the sum explained in brackets: a clear radius of 90 m gives 100 + 90 =
    // 190, so a first waypoint 150 m along the track is too near. The 100 is fixed text and must
    // stay equal to the figure used to work out {min}.
    put(t, "check.wp_near_start",
        "Primo waypoint dopo il DSS della nota {dss} a {d} m lungo la traccia: ne servono almeno {min} "
        "(100 m pi\u00f9 il raggio di validazione).",
        "Primer waypoint tras el DSS de la nota {dss} a {d} m a lo largo de la traza: se necesitan al menos {min} "
        "(100 m m\u00e1s el radio de validaci\u00f3n).",
        "First waypoint after the DSS of note {dss} is {d} m along the track: it needs at least {min} m "
        "(100 m plus its clear radius).");
    put(t, "check.dz_without_speed", "DZ senza limite di velocit\u00e0.", "DZ sin l\u00edmite de velocidad.",
        "DZ without a speed limit.");
    // An open speed zone can be found at three places: at the next DZ, at the ASS, or at the end
    // of the roadbook. The first two name the note through {n}; the last has no note to name.
    // Italian and Spanish also need a different article for DZ and ASS, so one row with the code
    // filled in would not do.
    put(t, "check.dz_open.dz", "La zona di velocit\u00e0 non \u00e8 chiusa da un FZ prima della DZ della nota {n}.",
        "La zona de velocidad no se cierra con un FZ antes de la DZ de la nota {n}.",
        "The speed zone is not closed by an FZ before the DZ of note {n}.");
    put(t, "check.dz_open.ass", "La zona di velocit\u00e0 non \u00e8 chiusa da un FZ prima dell'ASS della nota {n}.",
        "La zona de velocidad no se cierra con un FZ antes del ASS de la nota {n}.",
        "The speed zone is not closed by an FZ before the ASS of note {n}.");
    put(t, "check.dz_open.end", "La zona di velocit\u00e0 non \u00e8 mai chiusa da un FZ.",
        "La zona de velocidad nunca se cierra con un FZ.", "The speed zone is never closed by an FZ.");
    put(t, "check.fz_without_dz", "FZ senza una zona di velocit\u00e0 (DZ) aperta.",
        "FZ sin una zona de velocidad (DZ) abierta.", "FZ without an open speed zone (DZ).");
    // The text says "larger", so it describes a clear radius of 100 m with an open radius of 90 m,
    // but not two equal radii.
    put(t, "check.radii_order", "{type}: raggio di validazione {clear} m maggiore del raggio di apertura {open} m.",
        "{type}: radio de validaci\u00f3n {clear} m mayor que el radio de apertura {open} m.",
        "{type}: clear radius {clear} m is larger than the open radius {open} m.");
    // The three numbers let the reader redo the sum: at 150 m apart with radii of 90 m and 90 m,
    // 90 + 90 = 180 exceeds 150, so the circles overlap.
    put(t, "check.clear_overlap",
        "Il cerchio di validazione si sovrappone a quello della nota {n}: distano {d} m, raggi {a} m + {b} m.",
        "El c\u00edrculo de validaci\u00f3n se solapa con el de la nota {n}: distan {d} m, radios {a} m + {b} m.",
        "The clear circle overlaps that of note {n}: {d} m apart, radii {a} m + {b} m.");
    // The English puts {r} before {k} and the other two the reverse. This works because values are
    // matched by name and not by position, so a translation is free to reorder them.
    put(t, "check.reenters", "La traccia entra {k} volte nel cerchio di validazione ({r} m).",
        "La traza entra {k} veces en el c\u00edrculo de validaci\u00f3n ({r} m).",
        "The track enters the clear circle ({r} m) {k} times.");
    put(t, "check.icon_missing", "File dell'icona non trovato: {file}", "Archivo del icono no encontrado: {file}",
        "Icon file not found: {file}");
    put(t, "check.cap_range", "Intestazione CAP {cap} fuori da 0\u2026360.", "Cabecera CAP {cap} fuera de 0\u2026360.",
        "CAP header {cap} is outside 0\u2026360.");
    // Only the measured gap is filled in. The limit of 300 m is written in each translation and
    // must be changed in all three together with the rule.
    put(t, "check.short_gap", "Solo {d} m dopo la nota {n} (meno di 300 m).", "Solo {d} m despu\u00e9s de la nota {n} (menos de 300 m).",
        "Only {d} m after note {n} (less than 300 m).");
}

// The short words of a note's stage mark in column A (the waypoint codes are the same in every
// language and need none).
void add_stage_mark_texts(Table &t)
{
    // Marks that are alike in all languages still give all three texts, so each language finds its
    // own row without falling back to English.
    put(t, "stage.mark.speed", "{v} km/h", "{v} km/h", "{v} km/h");
    put(t, "stage.mark.stop", "STOP {v}", "STOP {v}", "STOP {v}");
    put(t, "stage.mark.neutralization", "NEUTR {v}", "NEUTR {v}", "NEUT {v}");
    // The mark without an allowed value has its own row, so no lone apostrophe is left behind.
    // With v = 15 the other row gives "TC 15'".
    put(t, "stage.mark.timecontrol", "CO", "CH", "TC");
    put(t, "stage.mark.timecontrol.allowed", "CO {v}'", "CH {v}'", "TC {v}'");
    put(t, "stage.mark.fuel", "CARB", "COMB", "FUEL");
    put(t, "stage.mark.show_coordinates", "GPS", "GPS", "GPS");
    put(t, "stage.mark.medical", "MED", "MED", "MED");
    put(t, "stage.mark.helicopter", "ELI", "HELI", "HELI");
    put(t, "stage.mark.police", "POL", "POL", "POL");
    put(t, "stage.mark.fire", "FUOCO", "FUEGO", "FIRE");
    put(t, "stage.mark.spectators", "PUBBL", "P\u00daBL", "SPECT");
    put(t, "stage.mark.media", "STAMPA", "PRENSA", "MEDIA");
}

// The OpenRally import: its command, its refusals and what it says of waypoints placed with
// licence.
void add_import_texts(Table &t)
{
    put(t, "import.title", "Importa OpenRally GPX", "Importar OpenRally GPX", "Import OpenRally GPX");
    put(t, "import.unreadable", "{file}: il file non si pu\u00f2 leggere ({err}).",
        "{file}: no se puede leer el archivo ({err}).", "{file}: the file cannot be read ({err}).");
    // The refusals here go by how far reading got: the file could not be read at all, it is not
    // GPX, it is GPX but broken, or it is sound but holds no OpenRally waypoint.
    put(t, "import.not_gpx", "{file} non \u00e8 un file GPX.", "{file} no es un archivo GPX.",
        "{file} is not a GPX file.");
    put(t, "import.malformed", "{file} non \u00e8 un GPX leggibile: {err}", "{file} no es un GPX legible: {err}",
        "{file} is not a readable GPX: {err}");
    // The whole message is the file name and {err}, so the three texts are alike and the
    // explanation must come complete from the caller.
    put(t, "import.beyond_limits", "{file}: {err}", "{file}: {err}", "{file}: {err}");
    put(t, "import.no_waypoint", "{file} non contiene waypoint OpenRally.", "{file} no contiene waypoints OpenRally.",
        "{file} holds no OpenRally waypoint.");
    // The size limit is passed in as {mb}, so this text follows the limit without an edit, unlike
    // the 300 m of the gap check.
    put(t, "import.drawing_too_large", "{file}: un disegno del waypoint {n} supera {mb} MB.",
        "{file}: un dibujo del waypoint {n} supera {mb} MB.", "{file}: a drawing of waypoint {n} is over {mb} MB.");
    // This row and the next two go from mild to severe: the waypoint is kept but far from the
    // track, it is kept on another point because its own was taken, or it is left out. The number
    // {n} is what lets the user find it.
    put(t, "import.far", "Il waypoint {n} \u00e8 a {m} m dalla traccia: attaccato al punto pi\u00f9 vicino.",
        "El waypoint {n} est\u00e1 a {m} m de la traza: unido al punto m\u00e1s cercano.",
        "Waypoint {n} is {m} m from the track: attached to the nearest point.");
    put(t, "import.moved", "Il waypoint {n} cadeva su un punto gi\u00e0 occupato: spostato al punto libero pi\u00f9 vicino.",
        "El waypoint {n} ca\u00eda en un punto ya ocupado: movido al punto libre m\u00e1s cercano.",
        "Waypoint {n} fell on a point already taken: moved to the nearest free one.");
    put(t, "import.lost", "Il waypoint {n} non ha trovato un punto libero: non importato.",
        "El waypoint {n} no encontr\u00f3 un punto libre: no importado.",
        "Waypoint {n} found no free point: not imported.");
    // The key has the stage.* prefix, but the row is kept here because it is about drawings that
    // come from an import.
    put(t, "stage.remove_picture", "Rimuovi il disegno importato", "Quitar el dibujo importado",
        "Remove the imported drawing");
    put(t, "undo.cmd.picture", "Disegno importato della nota {n}", "Dibujo importado de la nota {n}",
        "Imported drawing of note {n}");
    put(t, "import.done", "Importato {file}: {n} note", "Importado {file}: {n} notas", "Imported {file}: {n} notes");
    // The direction is the reverse of the exports: the GPX is read and the roadbook is written, so
    // the sample names swap their extensions.
    put(t, "cli.opt.import_openrally",
        "Importa il file OpenRally GPX IN.gpx nel roadbook OUT.json, senza finestra.",
        "Importa el archivo OpenRally GPX IN.gpx en el roadbook OUT.json, sin ventana.",
        "Import the OpenRally GPX file IN.gpx into the roadbook OUT.json, without a window.");
    // The general cli.err.two_files row cannot be reused, because it has IN.json fixed as the file
    // to read. Here both extensions are fixed, so there is no {suffix} to pass.
    put(t, "cli.err.import_two_files", "{option} vuole due file, IN.gpx e OUT.json; dati: {n}",
        "{option} necesita dos archivos, IN.gpx y OUT.json; dados: {n}",
        "{option} takes two files, IN.gpx and OUT.json; given: {n}");
}

// Gathers all the groups into one table. A new group must be called from here: otherwise its rows
// never enter the table and its keys show up on screen in place of the texts. No key occurs in two
// groups, so the order of the calls decides nothing.
Table build()
{
    Table t;
    add_file_texts(t);
    add_undo_texts(t);
    add_undo_history_texts(t);
    add_navigation_texts(t);
    add_progress_texts(t);
    add_openrally_texts(t);
    add_startup_texts(t);
    add_dropped_texts(t);
    add_command_line_texts(t);
    add_stage_texts(t);
    add_check_texts(t);
    add_stage_mark_texts(t);
    add_import_texts(t);
    return t;
}

} // namespace

// The table is built on the first call and then shared by all later ones. Being local to the
// function, it is ready even for a caller that runs during the start-up of other static objects,
// and the reference stays valid until the program ends.
const Table &ADDED_TEXTS()
{
    static const Table table = build();
    return table;
}

// Returns the text as it stands in the table, with any {name} still in it, so it suits rows
// without placeholders; the overload below fills them.
QString added(const QString &lang, const QString &key) { return lookup(ADDED_TEXTS(), lang, key); }

// Picks the language first and fills afterwards, so the values work the same in any translation:
// "undo.cmd.move_pt" in English is first "Moved point {idx}", and idx = 5 turns it into "Moved
// point 5".
QString added(const QString &lang, const QString &key, const I18nArgs &values)
{
    return fill_placeholders(added(lang, key), values);
}

} // namespace i18n
