// The digital export pack: icon index, requested names, rb.json, pack folder and ZIP archive.
#include "notes/export_pack.h"

#include "app/os_error.h"
#include "diagram/icon_library.h"
#include "notes/roadbook_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace exportpack {

using roadbook::FileError;
using jsonutil::qstr;
using jsonutil::sstr;

static FileError fail(const QString &what) { return FileError(what.toStdString()); }

// The extension is the text from the last dot on, compared in lower case: "Arrow.PNG" passes,
// while "arrow" and "arrow.gif" do not.
bool is_icon_image(const QString &name)
{
    // Leading dots belong to the name, not the extension: ".png" is a name without one.
    int first = 0;
    while (first < name.size() && name[first] == QLatin1Char('.'))
        ++first;
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // One test covers two cases: a name without a dot gives dot -1, and ".png" gives first 1 and
    // dot 0. "..a.png" passes with first 2 and dot 3.
    if (dot <= first)
        return false;
    const QString ext = name.mid(dot).toLower();
    return ext == QLatin1String(".png") || ext == QLatin1String(".jpg")
        || ext == QLatin1String(".jpeg") || ext == QLatin1String(".webp")
        || ext == QLatin1String(".svg");
}

// requested_names and rewrite_icon_refs both take the name from here, so the file copied into the
// pack and the reference written to rb.json agree.
QString ref_base_name(const QString &ref) { return roadbook::base_name(ref).trimmed(); }

// The order of the result is a priority: _build_index keeps the first file found under a name, so
// a folder earlier in the list hides its namesakes in later ones. Folders that do not exist are
// dropped.
QStringList _search_dirs(const QString &user_icons_dir, const QString &program_dir)
{
    QStringList candidates = icon_search_dirs(program_dir, user_icons_dir);
#ifdef Q_OS_WIN
    candidates << QStringLiteral("C:\\Program Files (x86)\\Quorvel\\Icons")
               << QStringLiteral("C:\\Program Files (x86)\\Quorvel\\_internal\\Icons");
#endif
    QStringList out;
    for (const QString &d : candidates)
        if (!d.isEmpty() && QFileInfo(d).isDir())
            out << d;
    return out;
}

// Keys are lower-case file names, values the paths as found. emplace leaves an existing key alone,
// so a file directly in a folder wins over a namesake in its subfolders, which are walked
// afterwards.
static void index_folder(const QString &dir_path, std::map<QString, QString> &index)
{
    const QDir dir(dir_path);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (is_icon_image(fi.fileName()))
            index.emplace(fi.fileName().toLower(), fi.filePath());
    }
    // Linked folders are not followed, so a link loop cannot make the walk endless.
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                     | QDir::NoSymLinks,
                                                 QDir::Name))
        index_folder(fi.filePath(), index);
}

// One map is filled across all folders, so with "Arrow.png" in the first and "arrow.PNG" in the
// second, the key "arrow.png" keeps the first path. Look it up with a lower-case name, as
// make_pack does.
std::map<QString, QString> _build_index(const QStringList &dirs)
{
    std::map<QString, QString> index;
    for (const QString &d : dirs)
        if (QFileInfo(d).isDir())
            index_folder(d, index);
    return index;
}

// Gives an empty string alike for a value that is no object, an absent key and a member that is
// not a string; icon_ref relies on this to fall through from "file" to "name".
static QString text_of(const Json &obj, const char *key)
{
    if (!obj.is_object())
        return {};
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return {};
    return qstr(it->get<std::string>());
}

// The first truthy member ends the search, "titolo" before "title". If nothing is left of it after
// trimming, the roadbook's file name stands in, less its last extension: "rally.v2.json" gives
// "rally.v2".
QString pack_title(const Json &doc, const QString &roadbook_path)
{
    const auto meta_it = doc.is_object() ? doc.find("meta") : doc.end();
    QString title;
    if (doc.is_object() && meta_it != doc.end() && meta_it->is_object()) {
        for (const char *key : {"titolo", "title"}) {
            const auto it = meta_it->find(key);
            if (it != meta_it->end() && jsonutil::truthy(*it)) {
                title = jsonutil::display_text(*it);
                break;
            }
        }
    }
    title = title.trimmed();
    if (title.isEmpty())
        title = QFileInfo(roadbook_path).completeBaseName();
    return title;
}

// The reference of an icon entry: "file", or "name" when "file" is empty or absent.
static QString icon_ref(const Json &entry)
{
    const QString file = text_of(entry, "file");
    return file.isEmpty() ? text_of(entry, "name") : file;
}

// Calls fn(entry) for every object entry of every note's "icons" array.
template <typename DocT, typename Fn>
static void for_each_icon(DocT &doc, Fn fn)
{
    // DocT is deduced as const for requested_names and as mutable for rewrite_icon_refs, so both
    // visit exactly the same entries. Parts of an unexpected shape are passed over without an
    // error.
    if (!doc.is_object())
        return;
    auto notes = doc.find("notes");
    if (notes == doc.end() || !notes->is_array())
        return;
    for (auto &note : *notes) {
        if (!note.is_object())
            continue;
        auto icons = note.find("icons");
        if (icons == note.end() || !icons->is_array())
            continue;
        for (auto &entry : *icons)
            if (entry.is_object())
                fn(entry);
    }
}

// The set removes duplicates and sorts, but by exact spelling: "A.png" and "a.png" stay two
// requests. References without an image extension are left out.
std::vector<QString> requested_names(const Json &doc)
{
    // UTF-8 byte order is character-code order.
    std::set<std::string> names;
    for_each_icon(doc, [&](const Json &entry) {
        const QString base = ref_base_name(icon_ref(entry));
        if (!base.isEmpty() && is_icon_image(base))
            names.insert(sstr(base));
    });
    std::vector<QString> out;
    out.reserve(names.size());
    for (const auto &n : names)
        out.push_back(qstr(n));
    return out;
}

// Changes the document in place, whether or not the icon was found. Only a change of case is
// counted: "Arrow.PNG" becomes "icons/arrow.png" and counts 1, "arrow.png" becomes
// "icons/arrow.png" and counts 0. An entry that had only a "name" gains a "file".
int rewrite_icon_refs(Json &doc)
{
    int rewritten = 0;
    for_each_icon(doc, [&](Json &entry) {
        const QString base = ref_base_name(icon_ref(entry));
        if (base.isEmpty())
            return;
        const QString lower = base.toLower();
        entry["file"] = sstr(QStringLiteral("icons/") + lower);
        if (lower != base)
            ++rewritten;
    });
    return rewritten;
}

std::string rb_json_text(const Json &doc) { return roadbook::to_text(doc, "\n"); }

QString with_zip_suffix(const QString &path)
{
    return path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".zip");
}

// Only the directory of the chosen ZIP matters, not its name, so two exports into one directory
// share the same pack folder.
QString pack_folder_for(const QString &chosen_zip)
{
    return QDir(QFileInfo(chosen_zip).absolutePath()).filePath(PACK_DIR_NAME);
}

void remove_pack_folder(const QString &folder)
{
    const QFileInfo fi(folder);
    // Tested first because a recursive removal through a link would empty the folder it points to;
    // here only the link itself goes.
    if (fi.isSymLink()) {
        QFile::remove(folder);
        return;
    }
    QDir(folder).removeRecursively();
}

QString pack_icon_target(const QString &icons_dir, const QString &name)
{
    // Joined by hand: QDir::filePath takes ":x.png" for a resource path and "/x" for an absolute
    // one, and would drop the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        throw fail(name + QStringLiteral(": not a plain file name"));
    const QString target = icons_dir + QLatin1Char('/') + name;
    // Checks the joined result as well as the name: the target's parent must be the icons folder
    // itself, not merely something below it.
    if (QFileInfo(target).absolutePath() != QFileInfo(icons_dir).absoluteFilePath())
        throw fail(name + QStringLiteral(": outside the pack folder"));
    return target;
}

// Content only: permissions of a read-only library file must not travel into the pack.
static void copy_content(const QString &src, const QString &dst)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly))
        throw fail(QStringLiteral("%1: %2").arg(src, in.errorString()));
    QFile out(dst);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fail(QStringLiteral("%1: %2").arg(dst, out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        // An empty chunk alone may just mean the end of the file, so the device's error decides.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw fail(QStringLiteral("%1: %2").arg(src, in.errorString()));
        // Cleared first, so that a value left by an earlier call cannot pass for the cause of this
        // failure.
        errno = 0;
        if (out.write(chunk) != chunk.size())
            throw fail(dst + QStringLiteral(": ") + os_reason(out));
    }
    errno = 0;
    // QFile buffers its writes, so a full disk may show only here; the destructor would close the
    // file without reporting it.
    if (!out.flush())
        throw fail(dst + QStringLiteral(": ") + os_reason(out));
}

// Written, flushed and forced to disk before it is closed; a failing sync is not an error.
static void write_synced(const QString &path, const std::string &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure before
    // that leaves an existing file of this name as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw fail(QStringLiteral("%1: %2").arg(path, f.errorString()));
    const qint64 size = static_cast<qint64>(bytes.size());
    errno = 0;
    if (f.write(bytes.data(), size) != size || !f.flush()) {
        // The reason is read before cancelWriting, which could change the error state.
        const QString err = os_reason(f);
        f.cancelWriting();
        throw fail(path + QStringLiteral(": ") + err);
    }
#ifdef Q_OS_WIN
    (void)_commit(f.handle());
#else
    (void)::fsync(f.handle());
#endif
    errno = 0;
    if (!f.commit())
        throw fail(path + QStringLiteral(": ") + os_reason(f));
}

namespace {

// Closes (discards) the archive unless it was committed.
struct ZipHandle {
    // Null means there is nothing to discard; write_zip sets it so once the archive is closed.
    zip_t *z = nullptr;
    ~ZipHandle()
    {
        if (z)
            zip_discard(z);
    }
    QString error() const { return QString::fromUtf8(zip_strerror(z)); }
};

// Adds a folder and everything below it, with "/" as separator on every platform. For prefix "P"
// the entries are "P/", then its files such as "P/rb.json", then "P/icons/" and "P/icons/a.png".
void add_folder(ZipHandle &zh, const QString &dir_path, const QString &entry_prefix)
{
    const QByteArray dir_entry = (entry_prefix + QLatin1Char('/')).toUtf8();
    if (zip_dir_add(zh.z, dir_entry.constData(), ZIP_FL_ENC_UTF_8) < 0)
        throw fail(QStringLiteral("%1: %2").arg(QString::fromUtf8(dir_entry), zh.error()));

    const QDir dir(dir_path);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QByteArray name = (entry_prefix + QLatin1Char('/') + fi.fileName()).toUtf8();
        const QByteArray local = QFile::encodeName(fi.filePath());
        // Start 0 and length -1 take the whole file. libzip reads it only in zip_close, so the
        // files must stay in place until write_zip has finished.
        zip_source_t *src = zip_source_file(zh.z, local.constData(), 0, -1);
        if (!src)
            throw fail(QStringLiteral("%1: %2").arg(fi.filePath(), zh.error()));
        const zip_int64_t idx = zip_file_add(zh.z, name.constData(), src,
                                             ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            // The archive takes ownership of the source only when the add succeeds; after a
            // failure it must be freed here.
            zip_source_free(src);
            throw fail(QStringLiteral("%1: %2").arg(fi.filePath(), zh.error()));
        }
        if (zip_set_file_compression(zh.z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) < 0)
            throw fail(QStringLiteral("%1: %2").arg(fi.filePath(), zh.error()));
    }
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                     | QDir::NoSymLinks,
                                                 QDir::Name))
        add_folder(zh, fi.filePath(), entry_prefix + QLatin1Char('/') + fi.fileName());
}

} // namespace

void write_zip(const QString &pack_dir, const QString &zip_path)
{
    int code = 0;
    ZipHandle zh;
    zh.z = zip_open(QFile::encodeName(zip_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zh.z) {
        // A failed zip_open leaves no archive to ask for its error, only a code. The message is
        // copied into a QString before zip_error_fini releases the text.
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        const QString msg = QStringLiteral("%1: %2").arg(zip_path, QString::fromUtf8(zip_error_strerror(&err)));
        zip_error_fini(&err);
        throw fail(msg);
    }
    // Every entry lies under the folder's own name, so unpacking yields one folder.
    add_folder(zh, pack_dir, QFileInfo(pack_dir).fileName());
    if (zip_close(zh.z) < 0)
        throw fail(QStringLiteral("%1: %2").arg(zip_path, zh.error()));
    // A successful zip_close has freed the archive, and a discard in the destructor would free it
    // twice. After a failed close the pointer stays set, for the error text and then the discard.
    zh.z = nullptr;
}

// Clears what an interrupted zip_close leaves behind: libzip builds the archive in a temporary
// file named after it, with a dot and six characters added. A file goes only if its name, age and
// content all fit.
void remove_stale_temporaries(const QString &archive)
{
    const QFileInfo target(archive);
    const QDir dir = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo &fi : dir.entryInfoList({prefix + QStringLiteral("??????")},
                                                 QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        // The wildcard accepts any six characters, so the tail is checked again for ASCII letters
        // and digits.
        const QString tail = fi.fileName().mid(prefix.size());
        const bool ours = fi.fileName().startsWith(prefix) && tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](QChar c) {
            return c.unicode() < 128 && c.isLetterOrNumber();
        });
        // A recent file may belong to an export still running. A modification time in the future
        // gives a negative age, which also keeps the file.
        if (!ours || fi.lastModified().toUTC().msecsTo(now) < STALE_TEMPORARY_MS)
            continue;
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const qint64 size = f.size();
        const QByteArray head = f.read(4);
        // The end record is the last 22 bytes of an archive, after a comment of at most 64 KiB.
        const qint64 tail_size = std::min<qint64>(size, 22 + 65535);
        // For 1,000,000 bytes the tail is 65,557 and reading starts at 934,443; a file shorter
        // than the tail is read from its start.
        f.seek(size - tail_size);
        const QByteArray end = f.read(tail_size);
        // Closed before the removal, since Windows does not delete a file that is open here.
        f.close();
        // Removed are empty files and those that begin like a ZIP but have no end record. A
        // complete archive or a file of another kind stays.
        const bool unfinished = size == 0 || (head == QByteArrayLiteral("PK\x03\x04") && !end.contains("PK\x05\x06"));
        if (unfinished)
            QFile::remove(fi.filePath());
    }
}

// The order is fixed: icons and rb.json must be in the folder before it is zipped. A failed step
// throws and leaves the folder as far as it got, whereas an icon not in the index is only listed
// as missing.
PackResult make_pack(const Json &doc, const QString &chosen_zip,
                     const std::map<QString, QString> &index, int settle_ms)
{
    PackResult r;
    r.folder = pack_folder_for(chosen_zip);
    const QDir pack(r.folder);
    const QString icons_dir = pack.filePath(QStringLiteral("icons"));
    // An existing folder is accepted with its content, and write_zip packs whatever it finds
    // there; for a fresh pack remove_pack_folder has to run beforehand.
    if (!QDir().mkpath(icons_dir) || !QFileInfo(icons_dir).isDir())
        throw fail(QStringLiteral("%1: cannot create the folder").arg(icons_dir));

    const std::vector<QString> names = requested_names(doc);
    r.requested = static_cast<int>(names.size());
    for (const QString &name : names) {
        const QString lower = name.toLower();
        const auto it = index.find(lower);
        if (it == index.end()) {
            r.missing.push_back(name);
            continue;
        }
        // Stored in lower case to match the references in rb.json, which matters on case-sensitive
        // file systems. Names differing only in case share one target, yet each counts as copied.
        copy_content(it->second, pack_icon_target(icons_dir, lower));
        ++r.copied;
    }

    // Works on a copy, so the caller's document keeps its references.
    Json rb = doc;
    r.rewritten = rewrite_icon_refs(rb);
    write_synced(pack.filePath(QStringLiteral("rb.json")), rb_json_text(rb));
    // The test also keeps a negative value from turning into an enormous wait when cast to
    // unsigned.
    if (settle_ms > 0)
        QThread::msleep(static_cast<unsigned long>(settle_ms));

    const QString zip_dir = QFileInfo(chosen_zip).absolutePath();
    // Built under the fixed name in the chosen directory, so the later rename stays within one
    // directory.
    const QString archive = QDir(zip_dir).filePath(PACK_ZIP_NAME);
    remove_stale_temporaries(archive);
    write_zip(r.folder, archive);

    r.zip = archive;
    const QString target = QFileInfo(chosen_zip).absoluteFilePath();
    // A chosen name that differs from the fixed one only in case counts as the same file and is
    // not renamed.
    if (QFileInfo(archive).absoluteFilePath().compare(target, Qt::CaseInsensitive) != 0) {
        // One rename that replaces what is there: removing the old file first would leave no
        // pack at all if the program stopped, or the rename failed, in between.
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(archive.toStdU16String()),
                                std::filesystem::path(target.toStdU16String()), ec);
        // A failed rename is not an error: the archive is complete, and r.zip still gives the
        // fixed name under which it lies.
        if (!ec)
            r.zip = target;
    }
    return r;
}

QString summary_text(const PackResult &r)
{
    // Concatenated, not formatted: a folder name may itself contain "%1".
    QString text = QStringLiteral("OK!\n\nCartella: ") + QDir::toNativeSeparators(r.folder)
                 + QStringLiteral("\nZIP: ") + QDir::toNativeSeparators(r.zip)
                 + QStringLiteral("\n\nIcone richieste: ") + QString::number(r.requested)
                 + QStringLiteral("\nIcone copiate: ") + QString::number(r.copied)
                 + QStringLiteral("\nIcone mancanti: ") + QString::number(r.missing.size())
                 + QStringLiteral("\nRiferimenti riscritti (lower): ") + QString::number(r.rewritten);
    if (!r.missing.empty()) {
        text += QStringLiteral("\n\nMancanti (prime 15):\n");
        QStringList lines;
        // At most 15 names are listed; the count above still covers all that are missing.
        for (size_t i = 0; i < r.missing.size() && i < 15; ++i)
            lines << QStringLiteral(" - ") + r.missing[i];
        text += lines.join(QLatin1Char('\n'));
    }
    return text;
}

} // namespace exportpack
