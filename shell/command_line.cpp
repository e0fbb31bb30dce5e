// The command line: options, the window's files, and the checks a batch export makes before
// any work starts.
#include "shell/command_line.h"

#include "app/added_texts.h"
#include "app/i18n.h"
#include "app/version.h"
#include "shell/main_window.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QList>
#include <QPageSize>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace command_line {

namespace {

// Sheets smaller than a visiting card or larger than a plotter roll are typing mistakes.
constexpr double MIN_SHEET_MM = 50.0;
constexpr double MAX_SHEET_MM = 2000.0;

// Must hold the same names as the export and import options that parse declares. wants_batch
// compares the raw arguments with this table, so an option added to parse alone would run its
// batch without the offscreen platform.
const char *const BATCH_OPTIONS[] = {"export-pdf", "export-openrally", "export-pack", "import-openrally"};

// A length in millimetres: digits with an optional point and decimals, nothing else (no sign,
// no exponent, no comma whatever the locale says).
std::optional<double> millimetres(const QString &text)
{
    // An empty text comes from a size such as "210x", whose second part has no digits.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    // QChar::isDigit also accepts the digits of other scripts, hence the test for a code below
    // 128. A minus sign or the e of an exponent is stopped here, because from_chars would accept
    // both.
    for (const QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.'))
            return std::nullopt;
    const std::string s = text.toStdString();
    double v = 0;
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer is checked as well as the error. "12.5.3" passes the loop above, is read as 12.5 and
    // is refused because ".3" is left over.
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return std::nullopt;
    // Both limits are included: 50 and 2000 pass, 49.9 and 2000.1 do not.
    if (v < MIN_SHEET_MM || v > MAX_SHEET_MM)
        return std::nullopt;
    return v;
}

// The toolkit's own options, which the application object takes out of the arguments once it
// exists (-platform offscreen, -style fusion, ...), and the web engine's, after --webEngineArgs.
// They are no business of the program's options, and are left to whoever takes them.
QStringList without_toolkit_options(const QStringList &arguments)
{
    static const QStringList with_value = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "name", "title",
        "visual", "ncols", "cmap", "im", "inputstyle", "qmljsdebugger"};
    static const QStringList bare = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Plain arguments are kept for the parser. The value of one of the program's own options,
        // such as A4 after --page, has no dash either and passes here.
        if (i == 0 || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("--")) {
            kept << a;
            // After "--" every argument is a file.
            if (i > 0 && a == QLatin1String("--")) {
                kept << arguments.mid(i + 1);
                break;
            }
            continue;
        }
        if (a == QLatin1String("--webEngineArgs"))
            break;
        // One dash or two make no difference: "-style=fusion" and "--style=fusion" both give the
        // name "style". The equals sign is looked for before the name is cut at it.
        QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool inline_value = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        if (bare.contains(name))
            continue;
        if (with_value.contains(name)) {
            // "-platform offscreen" takes two arguments, and "offscreen" left behind would look
            // like a file to open. With "-platform=offscreen" the value is in the same argument,
            // so the next one must stay. A value missing at the end of the line just ends the
            // loop.
            if (!inline_value)
                ++i;
            continue;
        }
        // Options in neither list go on to the parser, which reports those it does not know.
        kept << a;
    }
    return kept;
}

// Turns a refusal into an ordinary Request, so parse can return at the first check that fails.
// main prints the text on standard error and exits with status 2.
Request error(const QString &text)
{
    Request r;
    r.mode = Mode::Error;
    r.text = text;
    return r;
}

} // namespace

QString language()
{
    // The two names are passed here because main asks for the language before there is an
    // application object from which QSettings could take them.
    QSettings s(QStringLiteral("Telvik"), QStringLiteral("Quorvel"));
    return i18n::choose_language(s.value(QStringLiteral("lang")).toString(), QStringLiteral("en"));
}

std::optional<QPageLayout> page_layout(const QString &text)
{
    const QString name = text.trimmed().toLower();
    // Portrait leaves width and height as given: a sheet of 300x200 stays 300 wide.
    const auto portrait = [](const QPageSize &size) {
        return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    };
    if (name == QLatin1String("a4"))
        return portrait(QPageSize(QPageSize::A4));
    if (name == QLatin1String("a5"))
        return portrait(QPageSize(QPageSize::A5));
    if (name == QLatin1String("letter"))
        return portrait(QPageSize(QPageSize::Letter));
    const QStringList parts = name.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    // Only the ends of the whole text were trimmed: "210x297" gives 210 and 297, while "210 x 297"
    // is refused because millimetres accepts no space.
    const auto w = millimetres(parts[0]), h = millimetres(parts[1]);
    if (!w || !h)
        return std::nullopt;
    // Exactly the size asked for: a roll a millimetre off A4 is no A4.
    return portrait(QPageSize(QSizeF(*w, *h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
}

QString suffix_of(Export what)
{
    // There is no default branch, so a compiler can warn when a value is added to Export without
    // its suffix.
    switch (what) {
    case Export::Pdf:
        return QStringLiteral(".pdf");
    case Export::OpenRally:
        return QStringLiteral(".gpx");
    case Export::Pack:
        return QStringLiteral(".zip");
    case Export::ImportOpenRally:
        return QStringLiteral(".json");
    }
    return {};
}

bool wants_batch(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // What follows "--" is a file name, even when it is spelled like an export option.
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        for (const char *name : BATCH_OPTIONS) {
            // One dash counts as well as two because parse reads single-dash words as long
            // options; the two functions must agree on what starts a batch.
            const std::string opt = std::string("--") + name, short_opt = std::string("-") + name;
            if (opt == argv[i] || short_opt == argv[i])
                return true;
        }
    }
    return false;
}

// The first check that fails decides the message, in this order: the parser's own errors, several
// exports at once, --check with company, --page without a PDF, then the two files of a batch. The
// files are not read here; at most their paths are looked up on disk.
Request parse(const QStringList &arguments, const QString &lang)
{
    const auto tx = [&lang](const char *key) { return i18n::added(lang, QString::fromLatin1(key)); };
    QCommandLineParser parser;
    parser.setApplicationDescription(tx("cli.description"));
    // In the parser's default mode "-export-pdf" would be taken apart into one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, tx("cli.opt.help"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, tx("cli.opt.version"));
    const QCommandLineOption pdf(QStringLiteral("export-pdf"), tx("cli.opt.export_pdf"));
    const QCommandLineOption openrally(QStringLiteral("export-openrally"), tx("cli.opt.export_openrally"));
    const QCommandLineOption pack(QStringLiteral("export-pack"), tx("cli.opt.export_pack"));
    const QCommandLineOption page(QStringLiteral("page"), tx("cli.opt.page"), QStringLiteral("SIZE"));
    const QCommandLineOption check(QStringLiteral("check"), tx("cli.opt.check"), QStringLiteral("FILE.json"));
    for (const auto *o : {&help, &version, &pdf, &openrally, &pack, &page, &check})
        parser.addOption(*o);
    // The import, the one batch command that makes a roadbook.
    const QCommandLineOption import_openrally(QStringLiteral("import-openrally"), tx("cli.opt.import_openrally"));
    parser.addOption(import_openrally);
    parser.addPositionalArgument(QStringLiteral("FILE"), tx("cli.arg.file"),
                                 QStringLiteral("[FILE | IN.json OUT]"));

    // parse returns false on a bad option, where process would print the error and end the program
    // itself.
    if (!parser.parse(without_toolkit_options(arguments)))
        return error(parser.errorText());
    // Help, then version, wins over the checks below, so --help beside two exports still prints
    // the help. An unknown option has already been refused.
    if (parser.isSet(help)) {
        Request r;
        r.mode = Mode::Help;
        r.text = parser.helpText();
        return r;
    }
    if (parser.isSet(version)) {
        Request r;
        r.mode = Mode::Version;
        r.text = QStringLiteral("Quorvel " QV_VERSION "\n");
        return r;
    }

    const QStringList given = parser.positionalArguments();
    // The spelling is kept beside the export so that an error can quote it. The same option given
    // twice adds one entry, since isSet is a yes or no; two different ones add two and are
    // refused.
    std::vector<std::pair<Export, QString>> asked;
    if (parser.isSet(pdf))
        asked.push_back({Export::Pdf, QStringLiteral("--export-pdf")});
    if (parser.isSet(openrally))
        asked.push_back({Export::OpenRally, QStringLiteral("--export-openrally")});
    if (parser.isSet(pack))
        asked.push_back({Export::Pack, QStringLiteral("--export-pack")});
    if (parser.isSet(import_openrally))
        asked.push_back({Export::ImportOpenRally, QStringLiteral("--import-openrally")});
    if (asked.size() > 1)
        return error(tx("cli.err.one_export"));
    if (parser.isSet(check)) {
        // The roadbook is the value of --check, so a positional file is one too many. A second
        // --check is refused because value would return the last one and drop the first without a
        // word.
        if (!asked.empty() || !given.isEmpty() || parser.isSet(page) || parser.values(check).size() > 1)
            return error(tx("cli.err.check_alone"));
        Request r;
        r.mode = Mode::Check;
        r.in = parser.value(check);
        return r;
    }
    // The test for an empty list comes first because front may not be called on an empty vector.
    if (parser.isSet(page) && (asked.empty() || asked.front().first != Export::Pdf))
        return error(tx("cli.err.page_alone"));

    if (asked.empty()) {
        Request r;
        r.mode = Mode::Window;
        r.files = given;
        return r;
    }

    Request r;
    r.mode = Mode::Batch;
    r.what = asked.front().first;
    const QString suffix = suffix_of(r.what);
    // Both tests of the count must stay ahead of the indexing below, which would run past the end
    // of the list with fewer than two files.
    if (given.size() != 2 && r.what == Export::ImportOpenRally)
        return error(i18n::added(lang, QStringLiteral("cli.err.import_two_files"),
                                 {{QStringLiteral("option"), asked.front().second}, {QStringLiteral("n"), int(given.size())}}));
    if (given.size() != 2)
        return error(i18n::added(lang, QStringLiteral("cli.err.two_files"),
                                 {{QStringLiteral("option"), asked.front().second},
                                  {QStringLiteral("suffix"), suffix},
                                  {QStringLiteral("n"), int(given.size())}}));
    r.in = given[0];
    r.out = given[1];
    // The window would add the suffix to a name without it, and write another file than the
    // one named.
    if (!r.out.endsWith(suffix, Qt::CaseInsensitive) || QFileInfo(r.out).fileName() == suffix)
        return error(QStringLiteral("%1: %2").arg(r.out, i18n::added(lang, QStringLiteral("cli.err.suffix"),
                                                                      {{QStringLiteral("suffix"), suffix}})));
    // The first comparison works even when the output does not exist yet; the second sees through
    // symbolic links. canonicalFilePath is empty for a missing file, so without the exists test
    // two different missing files would count as the same one.
    if (QFileInfo(r.in).absoluteFilePath() == QFileInfo(r.out).absoluteFilePath()
        || (QFileInfo::exists(r.out) && QFileInfo(r.in).canonicalFilePath() == QFileInfo(r.out).canonicalFilePath()))
        return error(QStringLiteral("%1: %2").arg(r.out, tx("cli.err.same_file")));
    // A4 is matched by name in page_layout, so there is a value to dereference. It is the sheet
    // when --page is not given.
    r.page = *page_layout(QStringLiteral("A4"));
    if (parser.isSet(page)) {
        const auto chosen = page_layout(parser.value(page));
        if (!chosen)
            return error(i18n::added(lang, QStringLiteral("cli.err.page"),
                                     {{QStringLiteral("page"), parser.value(page)}}));
        r.page = *chosen;
    }
    return r;
}

void open_given_files(MainWindow &window, const QStringList &files)
{
    if (files.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath());
    window._apri_file_trascinato(urls);
}

void open_given_files_when_ready(MainWindow &window, const QStringList &files, int wait_ms)
{
    if (files.isEmpty())
        return;
    // Two triggers can open the files, the page's signal and the timer, and the signal comes again
    // when the page is reloaded. The flag is shared by the copies of the lambda, so the first
    // trigger opens the files and later ones do nothing.
    auto done = std::make_shared<bool>(false);
    auto open = [&window, files, done] {
        if (*done)
            return;
        *done = true;
        open_given_files(window, files);
    };
    // The result of the load is ignored: files open after a failed load too. The window is the
    // context object, so its destruction drops the connection before the captured reference could
    // dangle.
    if (window.ui().web)
        QObject::connect(window.ui().web, &QWebEngineView::loadFinished, &window, [open](bool) { open(); },
                         Qt::QueuedConnection);
    // Without a web view there is nothing to wait for, yet the files still open from the event
    // loop and not inside this call.
    QTimer::singleShot(window.ui().web ? wait_ms : 0, &window, open);
}

} // namespace command_line
