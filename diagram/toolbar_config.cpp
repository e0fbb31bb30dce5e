// The diagram toolbar's configuration: built-in bar, reading and ordering of toolbar_buttons.json.
#include "diagram/toolbar_config.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace toolbar {

// Turns the toolbar configuration into an ordered list of button descriptions. load_buttons_config
// yields an empty object when the file cannot be read or parsed, and bar_from_config answers that,
// or an unusable configuration, with the built-in bar. Otherwise an order on at least one shown
// entry makes the configuration decide the sequence and admits keys of its own; with no order,
// this list decides both sequence and membership. spec_for fills in what an entry leaves out, and
// resolve_path turns its image paths into full ones.
const QStringList &builtin_keys()
{
    static const QStringList keys = {
        QStringLiteral("porta_sotto_push_button"), QStringLiteral("delete_push_button"),
        QStringLiteral("highway_road_type"),       QStringLiteral("asphalt_road_type"),
        QStringLiteral("dirt_track_road_type"),    QStringLiteral("off_road_type"),
        QStringLiteral("bivio_push_button"),       QStringLiteral("cap_push_button"),
        QStringLiteral("text_push_button"),
    };
    return keys;
}

bool is_builtin(const QString &key) { return builtin_keys().contains(key); }

Json load_buttons_config(const QString &program_dir)
{
    QFile f(QDir(program_dir).filePath(QStringLiteral("toolbar_buttons.json")));
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = f.readAll();
    try {
        return jsonutil::parse_limited(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &) {
        return Json::object();
    }
}

// A member of another type counts as missing, so a number under "off" leads to the default image
// instead of an exception from get.
static QString text_member(const Json &entry, const char *name)
{
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_string())
        return QString();
    return jsonutil::qstr(it->get<std::string>());
}

// An explicit null is the same as no member: "order": null neither orders the bar nor makes the
// configuration unreadable.
static bool has_member(const Json &entry, const char *name)
{
    auto it = entry.find(name);
    return it != entry.end() && !it->is_null();
}

static ButtonSpec spec_for(const QString &key, const Json &entry)
{
    ButtonSpec s;
    s.key = key;
    s.off = text_member(entry, "off");
    // For "cap_push_button" the default is "Icons/BOTTONI/cap_push_button_off.png", relative to
    // the program folder.
    if (s.off.isEmpty())
        s.off = QStringLiteral("Icons/BOTTONI/%1_off.png").arg(key);
    s.on = text_member(entry, "on");
    if (s.on.isEmpty())
        s.on = QStringLiteral("Icons/BOTTONI/%1_on.png").arg(key);
    s.tooltip = text_member(entry, "tooltip");
    // replace works in place, hence the copy of the key.
    if (s.tooltip.isEmpty())
        s.tooltip = QString(key).replace(QLatin1Char('_'), QLatin1Char(' '));
    return s;
}

static std::vector<ButtonSpec> builtin_bar()
{
    std::vector<ButtonSpec> out;
    for (const QString &k : builtin_keys())
        out.push_back(spec_for(k, Json::object()));
    return out;
}

// A configuration the bar can use: every member an object, every given order a number. Anything
// else is a file the bar cannot read, so it keeps to the built-in bar.
static bool readable(const Json &cfg)
{
    for (const auto &kv : cfg.items()) {
        if (!kv.value().is_object())
            return false;
        // operator[] on a const object needs an existing key, so has_member has to be asked first.
        if (has_member(kv.value(), "order") && !kv.value()["order"].is_number())
            return false;
    }
    return true;
}

// Entries without a position are shown; one with a position other than the exact text "barra" is
// left out.
static bool on_bar(const Json &entry)
{
    if (!has_member(entry, "position"))
        return true;
    const Json &p = entry["position"];
    return p.is_string() && p.get<std::string>() == "barra";
}

std::vector<ButtonSpec> bar_from_config(const Json &cfg)
{
    if (!cfg.is_object() || cfg.empty() || !readable(cfg))
        return builtin_bar();

    struct Entry {
        QString key;
        // Points into cfg, which outlives the list, so entries are sorted without copying their
        // JSON.
        const Json *value;
        double order;
    };
    std::vector<Entry> entries;
    bool any_order = false;
    for (const auto &kv : cfg.items()) {
        if (!on_bar(kv.value()))
            continue;
        // Hidden entries were skipped above, so an order on one of them does not switch the bar to
        // ordered mode.
        const bool ordered = has_member(kv.value(), "order");
        any_order = any_order || ordered;
        // Entries without an order get a large one and normally land at the end: x with 2, y with
        // none and z with 1 come out as z, x, y. The stable sort keeps ties in the configuration's
        // iteration order.
        entries.push_back({jsonutil::qstr(kv.key()), &kv.value(),
                           ordered ? kv.value()["order"].get<double>() : 1000000.0});
    }

    std::vector<ButtonSpec> out;
    if (any_order) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.order < b.order; });
        for (const Entry &e : entries)
            out.push_back(spec_for(e.key, *e.value));
        return out;
    }
    // With no order given, keys outside the built-in list are dropped and built-in keys absent
    // from the configuration are not added, so the bar can even be empty.
    for (const QString &k : builtin_keys()) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&k](const Entry &e) { return e.key == k; });
        if (it != entries.end())
            out.push_back(spec_for(k, *it->value));
    }
    return out;
}

QString resolve_path(const QString &program_dir, const QString &relpath)
{
    if (QDir::isAbsolutePath(relpath))
        return relpath;
    return QDir(program_dir).filePath(relpath);
}

QSize button_image_size(int h_bar)
{
    // The width is truncated and both sides have a floor: a bar of 41 gives 90 x 35, one of 20
    // gives 60 x 24 instead of 44 x 14.
    return QSize(std::max(60, static_cast<int>(2.2 * h_bar)), std::max(24, h_bar - 6));
}

} // namespace toolbar
