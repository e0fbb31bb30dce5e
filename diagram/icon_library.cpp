// Icon library rules without widgets: folders, name patterns, sorting, tile widths, numbering.
#include "diagram/icon_library.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <set>

// Works out where icons are looked for, which files belong to a tab and what pasted or renamed
// files are called. icon_search_dirs fixes the folder order and resolve_icon_path follows it, so a
// file in the user folder wins over one of the same name shipped with the program.
// parse_tab_icon_name splits names for both scan_tab_icons and danger_level, while
// next_paste_number and rename_target use patterns of their own that accept png alone. Folder
// contents are read anew on each call. paste_file_name and rename_target just choose a name;
// writing or moving the file is left to the caller.
QStringList icon_search_dirs(const QString &program_dir, const QString &user_icons_dir)
{
    const QDir prog(program_dir);
    return {user_icons_dir, prog.filePath(QStringLiteral("Icons")),
            prog.filePath(QStringLiteral("_internal/Icons"))};
}

bool ensure_user_icons(const QString &user_icons_dir)
{
    if (user_icons_dir.isEmpty())
        return false;
    // mkpath also returns true for a folder that is already there, so repeated calls succeed.
    return QDir().mkpath(user_icons_dir);
}

static bool is_plain_file_name(const QString &name)
{
    // QDir::filePath returns an absolute argument unchanged, so a name such as "/x/y.png" would
    // bypass the icon folder altogether. Backslash and colon are refused on every platform, which
    // gives a name the same answer everywhere.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
}

std::optional<QString> resolve_icon_path(const QString &name, const QString &program_dir,
                                         const QString &user_icons_dir)
{
    if (!is_plain_file_name(name))
        return std::nullopt;
    for (const QString &dir : icon_search_dirs(program_dir, user_icons_dir)) {
        // QDir treats an empty path as the current directory, so without this skip the result
        // would depend on where the program was started.
        if (dir.isEmpty())
            continue;
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<TabIconFile> parse_tab_icon_name(const QString &prefix, const QString &file_name)
{
    // The digits are greedy and at most one separator is dropped after them; what is left up to
    // the extension is the label. With prefix "a", "a01_curva_sx.png" gives number 1 and label
    // "curva sx". The prefix is escaped so that it is matched literally.
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(prefix)
                                    + QStringLiteral("(\\d+)[-_]?(.*)\\.(png|jpg|jpeg|webp)$"),
                                QRegularExpression::CaseInsensitiveOption
                                    | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(file_name);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const long long num = m.captured(1).toLongLong(&ok);
    // The pattern allows a digit run of any length, so a number too large for 64 bits is caught
    // here.
    if (!ok)
        return std::nullopt;
    TabIconFile f;
    f.num = num;
    // Blanks replace underscores before trimming, so a doubled separator leaves no trace:
    // "s12__stop_.png" has "_stop_" captured and ends as "stop".
    f.label = m.captured(2).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    f.name = file_name;
    return f;
}

std::vector<TabIconFile> scan_tab_icons(const QString &prefix, const QStringList &dirs)
{
    std::vector<TabIconFile> out;
    std::set<QString> taken;
    for (const QString &dir_path : dirs) {
        if (dir_path.isEmpty())
            continue;
        const QDir dir(dir_path);
        if (!dir.exists())
            continue;
        // Listing by name makes the outcome repeatable: it decides which of two names differing in
        // case is kept, and the order of icons that tie in the sort below.
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : names) {
            std::optional<TabIconFile> f = parse_tab_icon_name(prefix, name);
            if (!f)
                continue;
            // Names enter the set after they have parsed. The extension is part of the key, so
            // "a01.jpg" does not hide "a01.png".
            if (!taken.insert(name.toLower()).second)
                continue;
            f->path = dir.filePath(name);
            out.push_back(*f);
        }
    }
    // The sort must be stable so that icons with equal number and label stay in folder order, user
    // folder first.
    std::stable_sort(out.begin(), out.end(), [](const TabIconFile &a, const TabIconFile &b) {
        if (a.num != b.num)
            return a.num < b.num;
        return a.label.toLower() < b.label.toLower();
    });
    return out;
}

int tile_icon_width(QSize image, int height, int min_w, int max_w)
{
    // Also keeps the division below from having a zero divisor.
    if (image.width() <= 0 || image.height() <= 0)
        return min_w;
    // Exact integer rounding so that a true half (53 x 70 -> 26.5) goes to the even side.
    const long long num = static_cast<long long>(image.width()) * height;
    const long long den = image.height();
    // For 53 x 70 at height 35, 1855 / 70 gives 26 with rest 35, an exact half, and the even 26
    // stays. For 55 x 70, 1925 / 70 gives 27 with rest 35, and the odd 27 becomes 28.
    long long q = num / den;
    const long long twice_rest = 2 * (num % den);
    if (twice_rest > den || (twice_rest == den && q % 2 != 0))
        ++q;
    // Clamping comes before the narrowing, so a very wide image cannot overflow the int.
    return static_cast<int>(std::clamp<long long>(q, min_w, max_w));
}

QString two_digits(long long num)
{
    return QStringLiteral("%1").arg(num, 2, 10, QLatin1Char('0'));
}

QString tile_tooltip(const QString &prefix, long long num, const QString &label)
{
    QString tip = prefix.toUpper() + two_digits(num);
    if (!label.isEmpty())
        tip += QStringLiteral(" · ") + label;
    return tip;
}

long long next_paste_number(const QString &prefix, const QString &user_icons_dir)
{
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(prefix)
                                    + QStringLiteral("(\\d+)[-_]?.*\\.png$"),
                                QRegularExpression::CaseInsensitiveOption
                                    | QRegularExpression::DotMatchesEverythingOption);
    // Starting from 0 makes a missing or empty folder give 1. Gaps are not refilled: with 1, 2 and
    // 7 present the result is 8.
    long long best = 0;
    const QDir dir(user_icons_dir);
    if (!user_icons_dir.isEmpty() && dir.exists()) {
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
            const QRegularExpressionMatch m = re.match(name);
            if (!m.hasMatch())
                continue;
            bool ok = false;
            const long long n = m.captured(1).toLongLong(&ok);
            if (ok && n > best)
                best = n;
        }
    }
    return best + 1;
}

static QString with_suffix(const QString &stem, int k)
{
    return k == 0 ? stem + QStringLiteral(".png")
                  : stem + QStringLiteral("_%1.png").arg(k);
}

QString paste_file_name(const QString &prefix, long long num, const QString &dir)
{
    const QString stem = prefix + two_digits(num) + QStringLiteral("_icona");
    const QDir d(dir);
    // The first try has no suffix: prefix "a" and number 7 give "a07_icona.png", then
    // "a07_icona_1.png", until a name is free.
    for (int k = 0;; ++k) {
        const QString name = with_suffix(stem, k);
        if (!QFileInfo::exists(d.filePath(name)))
            return name;
    }
}

QString rename_label_slug(const QString &input)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9_]+"));
    QString s = input.trimmed().toLower();
    // Accented letters fall outside the set as well: "Città nuova!" becomes "citt_nuova_" and
    // loses its last underscore below. Underscores already typed are not merged, so "a__b" stays
    // as it is.
    s.replace(outside, QStringLiteral("_"));
    int a = 0, b = s.size();
    while (a < b && s.at(a) == QLatin1Char('_'))
        ++a;
    while (b > a && s.at(b - 1) == QLatin1Char('_'))
        --b;
    s = s.mid(a, b - a);
    return s.isEmpty() ? QStringLiteral("icona") : s;
}

std::optional<QString> rename_target(const QString &current_path, const QString &label)
{
    // The lazy middle part swallows the old label, which is dropped: "T5-old.png" renamed to
    // "ponte" becomes "t05_ponte.png".
    static const QRegularExpression re(QStringLiteral("^([taips])(\\d+).*?(\\.png)$"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    const QFileInfo fi(current_path);
    const QRegularExpressionMatch m = re.match(fi.fileName());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const long long num = m.captured(2).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString stem = m.captured(1).toLower() + two_digits(num) + QStringLiteral("_") + label;
    const QDir dir = fi.dir();
    for (int k = 0;; ++k) {
        const QString path = dir.filePath(with_suffix(stem, k));
        // The file's own path counts as free, so renaming to the label it already has returns the
        // same path instead of adding "_1". Ignoring case lets "T05_ponte.png" become
        // "t05_ponte.png" where both spellings name one file.
        if (!QFileInfo::exists(path)
            || QDir::cleanPath(path).compare(QDir::cleanPath(current_path), Qt::CaseInsensitive) == 0)
            return path;
    }
}

const std::vector<DangerIcon> &danger_icons()
{
    static const std::vector<DangerIcon> table = {{1, 1}, {2, 2}, {3, 3}};
    return table;
}

std::optional<int> danger_level(const QString &file_name)
{
    const auto f = parse_tab_icon_name(QStringLiteral("a"), file_name);
    if (!f)
        return std::nullopt;
    // The number alone decides; label, leading zeros and image type play no part, so "a1.jpg" and
    // "a01_x.png" both give level 1.
    for (const DangerIcon &d : danger_icons())
        if (d.num == f->num)
            return d.level;
    return std::nullopt;
}
