// The command line's exports: the roadbook read as the window's Open reads it, then the
// window's PDF and OpenRally commands answered by a script instead of dialogs, and the pack
// made by the same steps as the window's, in a folder of its own beside the output.
#include "shell/batch.h"

#include "app/added_texts.h"
#include "app/atomic_file.h"
#include "app/config.h"
#include "diagram/icon_library.h"
#include "notes/checks.h"
#include "notes/export_pack.h"
#include "notes/metrics.h"
#include "notes/openrally_import.h"
#include "notes/roadbook_file.h"
#include "track/geo.h"
#include "shell/main_window.h"

#include <QBoxLayout>
#include <QWebEngineView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace batch {

namespace {

// The dialogs' answers: the sheet of the command line, the output file, and every box kept
// for the report (none of them waits for anyone).
class ScriptedPrompter : public Prompter {
public:
    ScriptedPrompter(QString out, QPageLayout page) : _out(std::move(out)), _page(std::move(page)) {}

    QStringList warnings;
    int files_asked = 0;
    int questions = 0;
    // Nothing is saved or replaced on anyone's behalf; the one question a script says yes to is
    // set by the command that expects it.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;

    QString open_file(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString save_file(QWidget *, const QString &, const QString &, const QString &) override
    {
        ++files_asked;
        return _out;
    }
    QString existing_dir(QWidget *, const QString &, const QString &) override { return {}; }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton,
                                         QMessageBox::Icon) override
    {
        ++questions;
        return answer;
    }
    void information(QWidget *, const QString &, const QString &) override {}
    void warning(QWidget *, const QString &, const QString &text) override { warnings << text; }
    std::optional<QString> get_text(QWidget *, const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    bool print_dialog(QWidget *, QPrinter *printer) override
    {
        printer->setPageSize(_page.pageSize());
        printer->setPageOrientation(_page.orientation());
        return true;
    }

private:
    QString _out;
    QPageLayout _page;
};

// Long work shows nothing and is never cancelled.
class QuietProgress : public ProgressView {
public:
    QuietProgress() { _clock.start(); }
    qint64 now_ms() override { return _clock.elapsed(); }
    void open(QWidget *, const QString &, bool) override {}
    bool cancelled_after(int, int, const QString &) override { return false; }
    void close() override {}

private:
    QElapsedTimer _clock;
};

// No map: every script answers later with nothing, as a page without the function would.
class NoMapPage : public MapPage {
public:
    void runJavaScript(const QString &, Callback cb) override
    {
        if (cb)
            QTimer::singleShot(0, QCoreApplication::instance(), [cb] { cb(QVariant()); });
    }
};

class NoDesktop : public Desktop {
public:
    bool openUrl(const QUrl &) override { return false; }
};

// A box's text on one line: its paragraphs joined.
QString one_line(const QString &text)
{
    QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &p : parts)
        p = p.trimmed();
    QString line;
    for (const QString &p : parts) {
        if (!line.isEmpty())
            line += line.endsWith(QLatin1Char(':')) ? QStringLiteral(" ") : QStringLiteral(": ");
        line += p;
    }
    return line;
}

int failed(QString *message, const QString &file, const QString &reason)
{
    if (message)
        *message = QStringLiteral("%1: %2").arg(file, one_line(reason));
    return 2;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The window's PDF or OpenRally command over the roadbook, in a window never on screen.
int window_export(const command_line::Request &r, const QString &lang, QString *message)
{
    auto prompter = std::make_shared<ScriptedPrompter>(r.out, r.page);
    Seams seams;
    seams.prompter = prompter;
    seams.map_page = std::make_shared<NoMapPage>();
    seams.desktop = std::make_shared<NoDesktop>();
    seams.progress = std::make_shared<QuietProgress>();
    seams.load_map_page = false;
    MainWindow w(seams);
    w.without_map_view();
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    settle();

    w.apri_roadbook(r.in);
    settle();
    if (w.database_traccia().empty())
        return failed(message, r.in, w.statusBar()->currentMessage());

    // The OpenRally export asks whether to go on when the roadbook's checks find errors. A
    // script that asks for the export gets it, as it did before the checks, and is told once;
    // --check is the command that stops on them.
    std::vector<checks::Problem> problems;
    if (r.what == command_line::Export::Pdf) {
        w.crea_pdf();
    } else {
        problems = w._roadbook_problems();
        prompter->answer = QMessageBox::Yes;
        w.esporta_openrally();
    }
    settle();
    if (!prompter->warnings.isEmpty())
        return failed(message, r.out, prompter->warnings.front());
    if (prompter->files_asked == 0 || !QFileInfo(r.out).isFile())
        return failed(message, r.out, i18n::added(lang, QStringLiteral("cli.err.write"),
                                                  {{QStringLiteral("err"), w.statusBar()->currentMessage()}}));
    if (const int errors = checks::error_count(problems); errors > 0 && message)
        *message = QStringLiteral("%1: %2").arg(
            r.in, i18n::added(lang, QStringLiteral("cli.check_exported"), {{QStringLiteral("n"), errors}}));
    return 0;
}

// The pack of the roadbook file, built in a folder of its own beside the output (the pack
// folder a window export leaves beside its archive would otherwise be replaced without a
// question), then moved onto the output in one step.
int pack_export(const command_line::Request &r, const Json &doc, const QString &lang, QString *message)
{
    const AppConfig config = AppConfig::load();
    const QString out = QFileInfo(r.out).absoluteFilePath();
    QTemporaryDir work(QFileInfo(out).absolutePath() + QStringLiteral("/.quorvel-pack-XXXXXX"));
    if (!work.isValid())
        return failed(message, r.out, i18n::added(lang, QStringLiteral("cli.err.write"),
                                                  {{QStringLiteral("err"), work.errorString()}}));
    exportpack::PackResult result;
    try {
        const auto index = exportpack::_build_index(exportpack::_search_dirs(config.user_icons_dir, config.program_dir));
        result = exportpack::make_pack(doc, work.filePath(QFileInfo(out).fileName()), index);
    } catch (const std::exception &e) {
        return failed(message, r.out, QStringLiteral("Errore esportazione:\n") + QString::fromUtf8(e.what()));
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(result.zip.toStdU16String()),
                            std::filesystem::path(out.toStdU16String()), ec);
    if (ec)
        return failed(message, r.out, i18n::added(lang, QStringLiteral("cli.err.write"),
                                                  {{QStringLiteral("err"), QString::fromLocal8Bit(ec.message().c_str())}}));
    return 0;
}

// The OpenRally GPX read as the window's import reads it, saved as the window's save writes a
// roadbook (the header's total as "km_totali").
int import_openrally(const command_line::Request &r, const QString &lang, QString *message)
{
    const AppConfig config = AppConfig::load();
    const QString prog = config.program_dir, user = config.user_icons_dir;
    roadbook::OpenedRoadbook opened;
    openrally::ImportResult result;
    QString why;
    if (!openrally::import_roadbook(
            r.in, lang, [prog, user](const QString &name) { return resolve_icon_path(name, prog, user).value_or(QString()); },
            &opened, &result, &why)) {
        if (message)
            *message = one_line(why);
        return 2;
    }
    try {
        const Json doc = roadbook::build_document(opened.store, metrics::compute_waypoint_metrics(opened.store),
                                                  opened.title, metrics::format_km(geo::track_length_km(opened.store)));
        roadbook::write_file_atomic(r.out, roadbook::to_text(doc));
    } catch (const std::exception &e) {
        return failed(message, r.out, i18n::added(lang, QStringLiteral("cli.err.write"),
                                                  {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
    }
    return 0;
}

// The roadbook read as the window's Open reads it, and refused for the same reasons: 0, or the
// status of the failure with `message` set.
int read_roadbook(const QString &in, const QString &lang, Json &doc, roadbook::OpenedRoadbook &opened,
                  QString *message)
{
    try {
        doc = roadbook::read_file(in);
        const AppConfig config = AppConfig::load();
        const QString prog = config.program_dir, user = config.user_icons_dir;
        opened = roadbook::read_document(doc, in, [prog, user](const QString &name) {
            return resolve_icon_path(name, prog, user).value_or(QString());
        });
        if (opened.store.empty())
            return failed(message, in, QStringLiteral("Roadbook senza traccia."));
    } catch (const std::exception &e) {
        return failed(message, in,
                      i18n::t(lang, QStringLiteral("error.open"), {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
    }
    return 0;
}

} // namespace

int check(const QString &in, const QString &lang, QString *lines, QString *message)
{
    Json doc;
    roadbook::OpenedRoadbook opened;
    if (const int status = read_roadbook(in, lang, doc, opened, message))
        return status;
    const AppConfig config = AppConfig::load();
    const QString prog = config.program_dir, user = config.user_icons_dir;
    const auto problems = checks::check_roadbook(
        opened.store, metrics::compute_waypoint_metrics(opened.store),
        [prog, user](const QString &name) { return resolve_icon_path(name, prog, user).has_value(); }, lang);
    for (const checks::Problem &p : problems)
        *lines += checks::line(p) + QLatin1Char('\n');
    return checks::has_errors(problems) ? 1 : 0;
}

int run(const command_line::Request &r, const QString &lang, QString *message)
{
    if (r.what == command_line::Export::ImportOpenRally)
        return import_openrally(r, lang, message);
    Json doc;
    roadbook::OpenedRoadbook opened;
    if (const int status = read_roadbook(r.in, lang, doc, opened, message))
        return status;

    // A place that takes no file is found before any work, in the system's words.
    {
        AtomicFile probe(r.out);
        QString reason;
        if (!probe.open_for_writing(&reason))
            return failed(message, r.out, i18n::added(lang, QStringLiteral("cli.err.write"),
                                                      {{QStringLiteral("err"), reason}}));
        probe.discard();
    }

    if (r.what == command_line::Export::Pack)
        return pack_export(r, doc, lang, message);
    return window_export(r, lang, message);
}

} // namespace batch
