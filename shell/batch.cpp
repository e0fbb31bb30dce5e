// The command line's exports: the roadbook read as the window's Open reads it, then the
// window's PDF and OpenRally commands answered by a script instead of dialogs, and the pack
// made by the same steps as the window's, in a folder of its own beside the output.
#include "shell/batch.h"

#include "app/added_texts.h"
#include "app/atomic_file.h"
#include "app/config.h"
#include "diagram/icon_library.h"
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

    QString open_file(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString save_file(QWidget *, const QString &, const QString &, const QString &) override
    {
        ++files_asked;
        return _out;
    }
    QString existing_dir(QWidget *, const QString &, const QString &) override { return {}; }
    // Nothing is saved or replaced on anyone's behalf.
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton,
                                         QMessageBox::Icon) override
    {
        return QMessageBox::Cancel;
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

    if (r.what == command_line::Export::Pdf)
        w.crea_pdf();
    else
        w.esporta_openrally();
    settle();
    if (!prompter->warnings.isEmpty())
        return failed(message, r.out, prompter->warnings.front());
    if (prompter->files_asked == 0 || !QFileInfo(r.out).isFile())
        return failed(message, r.out, i18n::added(lang, QStringLiteral("cli.err.write"),
                                                  {{QStringLiteral("err"), w.statusBar()->currentMessage()}}));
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

} // namespace

int run(const command_line::Request &r, const QString &lang, QString *message)
{
    if (r.what == command_line::Export::ImportOpenRally)
        return import_openrally(r, lang, message);
    // The roadbook is read as the window's Open reads it, and refused for the same reasons.
    Json doc;
    try {
        doc = roadbook::read_file(r.in);
        const AppConfig config = AppConfig::load();
        const QString prog = config.program_dir, user = config.user_icons_dir;
        const roadbook::OpenedRoadbook opened = roadbook::read_document(doc, r.in, [prog, user](const QString &name) {
            return resolve_icon_path(name, prog, user).value_or(QString());
        });
        if (opened.store.empty())
            return failed(message, r.in, QStringLiteral("Roadbook senza traccia."));
    } catch (const std::exception &e) {
        return failed(message, r.in,
                      i18n::t(lang, QStringLiteral("error.open"), {{QStringLiteral("err"), QString::fromUtf8(e.what())}}));
    }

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
