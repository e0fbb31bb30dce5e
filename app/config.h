// Values the user or a test can point elsewhere: the program folder, the per-user icon folder,
// the map page's CDN and tile addresses, the external viewers' base addresses, the logo.
#pragma once

#include <QString>

struct AppConfig {
    // Folder holding mappa.html, toolbar_buttons.json, Icons/ and the help guides.
    QString program_dir;
    // Per-user icon folder (APPDATA/Quorvel/Icons).
    QString user_icons_dir;
    // Root address the map page's relative references resolve against: by default the
    // program folder, which holds the map library the build copies there.
    QString cdn_base;
    // MBTiles file whose raster tiles replace the satellite base map; empty: none.
    QString offline_tiles;
    // Tile addresses handed to the map page ({z}/{x}/{y} templates).
    QString satellite_tiles;
    QString label_tiles;
    QString outdoor_tiles;
    // External viewers.
    QString wayback_base;
    QString gmaps_base;
    // Logo shown in the header at start.
    QString logo_path;

    // Defaults, overridden by the read-only "config/..." keys of the settings store and by the
    // QUORVEL_* environment variables (handy for a portable install or a test).
    static AppConfig load();
};

// The program folder found from the executable's folder: that folder itself when it holds the
// map page (the build tree, a portable copy), else share/quorvel beside it (an installed tree,
// <prefix>/bin and <prefix>/share/quorvel), else the executable's folder all the same.
QString default_program_dir(const QString &executable_dir);

// Per-user icon folder from APPDATA (or AppData/Roaming under the home folder), then
// Quorvel/Icons. Fixed once at start.
QString default_user_icons_dir();
