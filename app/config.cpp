// Defaults of the configurable values and where they can be overridden.
#include "app/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

// Only works out the path; nothing here creates the folder or checks that it exists. An APPDATA
// that is set but empty counts as missing, otherwise the result would be relative to the current
// folder.
QString default_user_icons_dir()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral("AppData/Roaming"));
    return QDir(base).filePath(QStringLiteral("Quorvel/Icons"));
}

QString default_program_dir(const QString &executable_dir)
{
    const QDir here(executable_dir);
    const QString page = QStringLiteral("mappa.html");
    if (QFileInfo(here.filePath(page)).isFile())
        return executable_dir;
    // cleanPath removes the "..": from /usr/bin this gives /usr/share/quorvel.
    const QString installed = QDir::cleanPath(here.filePath(QStringLiteral("../share/quorvel")));
    if (QFileInfo(QDir(installed).filePath(page)).isFile())
        return installed;
    return executable_dir;
}

// The environment wins over the settings store, which wins over `def`. An empty value counts as
// unset at both levels, so an override cannot blank out a default.
static QString pick(QSettings &s, const char *key, const char *env, const QString &def)
{
    const QString e = qEnvironmentVariable(env);
    if (!e.isEmpty())
        return e;
    const QString v = s.value(QStringLiteral("config/") + QLatin1String(key)).toString();
    return v.isEmpty() ? def : v;
}

AppConfig AppConfig::load()
{
    QSettings s(QStringLiteral("Telvik"), QStringLiteral("Quorvel"));
    AppConfig c;
    // This comes first because the defaults of cdn_base and logo_path are built from it, so moving
    // the program folder moves them too.
    c.program_dir = pick(s, "program_dir", "QUORVEL_PROGRAM_DIR",
                         default_program_dir(QCoreApplication::applicationDirPath()));
    c.user_icons_dir = pick(s, "user_icons_dir", "QUORVEL_USER_ICONS", default_user_icons_dir());
    // The closing slash matters: without it, a relative reference would replace the last folder of
    // the address instead of being resolved inside it.
    c.cdn_base = pick(s, "cdn_base", "QUORVEL_CDN_BASE",
                      QUrl::fromLocalFile(QDir(c.program_dir).absolutePath() + QLatin1Char('/')).toString());
    c.offline_tiles = pick(s, "offline_tiles", "QUORVEL_OFFLINE_TILES", QString());
    // This server's path takes {y} before {x}, unlike the outdoor one below, so the order belongs
    // to each address.
    c.satellite_tiles = pick(s, "satellite_tiles", "QUORVEL_SATELLITE_TILES",
                             QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}"));
    c.label_tiles = pick(s, "label_tiles", "QUORVEL_LABEL_TILES",
                         QStringLiteral("https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/MapServer/tile/{z}/{y}/{x}"));
    c.outdoor_tiles = pick(s, "outdoor_tiles", "QUORVEL_OUTDOOR_TILES",
                           QStringLiteral("https://tile.opentopomap.org/{z}/{x}/{y}.png"));
    c.wayback_base = pick(s, "wayback_base", "QUORVEL_WAYBACK_BASE",
                          QStringLiteral("https://livingatlas.arcgis.com"));
    c.gmaps_base = pick(s, "gmaps_base", "QUORVEL_GMAPS_BASE", QStringLiteral("https://www.google.com"));
    c.logo_path = pick(s, "logo_path", "QUORVEL_LOGO", QDir(c.program_dir).filePath(QStringLiteral("logo.png")));
    return c;
}
