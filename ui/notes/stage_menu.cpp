// The "Stage" menu of a note's number box.
#include "ui/notes/stage_menu.h"

#include "notes/stage.h"

#include <QActionGroup>
#include <QMenu>

#include <charconv>
#include <cmath>
#include <string>

namespace {

// A whole number typed by the user, at least `min` (blanks around it allowed).
std::optional<long long> whole_at_least(const QString &typed, long long min)
{
    const std::string s = typed.trimmed().toStdString();
    long long v = 0;
    // from_chars stops at the first character it cannot use, so the end must be checked too: "50
    // km" and "12.5" are refused. A number too large for long long sets `ec`.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < min)
        return std::nullopt;
    return v;
}

// A number of km typed by the user, with a point or a comma, at least 0.
std::optional<double> km_at_least_zero(const QString &typed)
{
    std::string s = typed.trimmed().toStdString();
    // from_chars knows only the point, whatever the locale: "12,5" becomes "12.5". "1,234.5"
    // becomes "1.234.5" and is refused, because parsing stops at the second point.
    for (char &c : s)
        if (c == ',')
            c = '.';
    double v = 0;
    // The words "inf" and "nan" parse without an error, hence the isfinite test; NaN would also
    // slip past `v < 0.0`.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 0.0)
        return std::nullopt;
    return v;
}

QString member_text(const Json &data, const char *key, const char *member = nullptr)
{
    // The const operator[] below must not be used with a key that is absent, so presence is
    // settled first.
    if (!data.is_object() || !data.contains(key))
        return {};
    const Json &v = member ? data[key].value(member, Json()) : data[key];
    return v.is_null() ? QString() : QString::fromStdString(jsonutil::dump(v));
}

} // namespace

void fill_stage_menu(QMenu &menu, const Json &data, const StageMenuHooks &h)
{
    const auto t = [&](const char *key) { return h.text(QString::fromLatin1(key)); };
    const auto has = [&](const char *key) { return data.is_object() && data.contains(key); };
    // The menu is the connection's context object, so the handlers go when it does. The check mark
    // is set from the data at filling time, and the handler ignores the new checked state.
    const auto add = [&](QMenu &m, const QString &label, bool checked, std::function<void()> run) {
        QAction *a = m.addAction(label);
        a->setCheckable(true);
        a->setChecked(checked);
        QObject::connect(a, &QAction::triggered, &menu, [run = std::move(run)] { run(); });
        return a;
    };
    // The handlers run after this function has returned, when the references `h` and `data` may be
    // gone, so they hold copies. Each choice starts from this same snapshot, not from the result
    // of an earlier choice.
    const StageMenuHooks hooks = h;
    const Json now = data;
    const auto refuse = [hooks](const QString &typed) {
        if (hooks.refused)
            hooks.refused(hooks.text(QStringLiteral("stage.bad_number")).replace(QStringLiteral("{v}"), typed));
    };

    // One type and one danger level at most: their items show as a choice of one.
    QMenu *types = menu.addMenu(t("stage.type"));
    auto *type_group = new QActionGroup(types);
    // Null when no type is set, which checks the "none" item. The radii handler keeps this
    // pointer, so its text must outlive this call.
    const char *type = stage::waypoint_type(data);
    type_group->addAction(add(*types, t("stage.none"), !type, [hooks, now] { hooks.apply(stage::with_type(now, nullptr)); }));
    for (const char *k : stage::waypoint_types())
        type_group->addAction(add(*types, QString::fromLatin1(k).toUpper(), type && std::string(type) == k,
                                  [hooks, now, k] { hooks.apply(stage::with_type(now, k)); }));

    add(menu, t("stage.dss"), has("dss"), [hooks, now] { hooks.apply(stage::toggled(now, "dss")); });
    add(menu, t("stage.ass"), has("ass"), [hooks, now] { hooks.apply(stage::toggled(now, "ass")); });
    add(menu, t("stage.dz"), has("dz"), [hooks, now, refuse] {
        // The prompt starts from "speed", the member that holds the limit, though the check mark
        // follows "dz". No answer means cancelled and changes nothing, unlike an empty one.
        const auto typed = hooks.ask(hooks.text(QStringLiteral("stage.dz.ask")), member_text(now, "speed"));
        if (!typed)
            return;
        // An empty answer ends the zone's start here.
        if (typed->trimmed().isEmpty()) {
            hooks.apply(stage::with_speed_zone(now, std::nullopt));
            return;
        }
        // A limit of 0 is refused here, while the neutralisation below accepts 0.
        if (const auto limit = whole_at_least(*typed, 1))
            hooks.apply(stage::with_speed_zone(now, *limit));
        else
            refuse(*typed);
    });
    add(menu, t("stage.fz"), has("fz"), [hooks, now] { hooks.apply(stage::toggled(now, "fz")); });

    QMenu *danger = menu.addMenu(t("stage.danger"));
    auto *danger_group = new QActionGroup(danger);
    // A missing level is a null Json, which checks "none". Any level other than 1 to 3 leaves the
    // whole group unchecked.
    const Json level = has("danger") ? data["danger"] : Json();
    danger_group->addAction(add(*danger, t("stage.none"), level.is_null(),
                                [hooks, now] { hooks.apply(stage::with_value(now, "danger", Json())); }));
    // Json compares numbers by value, so a 2 read as unsigned still matches the signed `d`.
    for (int d = 1; d <= 3; ++d)
        danger_group->addAction(add(*danger, QString(d, QLatin1Char('!')), level == Json(d),
                                    [hooks, now, d] { hooks.apply(stage::with_value(now, "danger", d)); }));

    // Builds the handler for a value that is asked for. The handler stores both key pointers, not
    // their text, so pass string literals.
    const auto asked_value = [hooks, now, refuse](const char *key, const char *ask_key, bool km) {
        return [hooks, now, refuse, key, ask_key, km] {
            const auto typed = hooks.ask(hooks.text(QString::fromLatin1(ask_key)), member_text(now, key));
            if (!typed)
                return;
            if (typed->trimmed().isEmpty()) {
                hooks.apply(stage::with_value(now, key, Json()));
                return;
            }
            // Stays null when the text does not parse, which is the sign to refuse it. A typed 0
            // is a number and not null, so it is applied.
            Json v;
            if (km) {
                if (const auto x = km_at_least_zero(*typed))
                    v = *x;
            } else if (const auto s = whole_at_least(*typed, 0)) {
                // Plain whole seconds only: "90" is taken, "1:30" is refused at the colon.
                v = *s;
            }
            if (v.is_null())
                refuse(*typed);
            else
                hooks.apply(stage::with_value(now, key, v));
        };
    };
    add(menu, t("stage.reset"), has("reset"), asked_value("reset", "stage.reset.ask", true));
    add(menu, t("stage.neutralization"), has("neutralization"),
        asked_value("neutralization", "stage.neutralization.ask", false));
    add(menu, t("stage.fuel"), has("fuel"), [hooks, now] { hooks.apply(stage::toggled(now, "fuel")); });

    QAction *radii = menu.addAction(t("stage.radii"));
    // The radii are members of the waypoint type's own value, so without a type there is nowhere
    // to read or put them.
    radii->setEnabled(type != nullptr);
    QObject::connect(radii, &QAction::triggered, &menu, [hooks, now, refuse, type] {
        if (!type)
            return;
        // Both radii are asked for before anything is applied: cancelling or mistyping the second
        // also drops the first, and the note keeps its old pair.
        const auto open = hooks.ask(hooks.text(QStringLiteral("stage.open.ask")), member_text(now, type, "open"));
        if (!open)
            return;
        const auto o = whole_at_least(*open, 1);
        if (!o)
            return refuse(*open);
        const auto clear = hooks.ask(hooks.text(QStringLiteral("stage.clear.ask")), member_text(now, type, "clear"));
        if (!clear)
            return;
        const auto c = whole_at_least(*clear, 1);
        if (!c)
            return refuse(*clear);
        // One call for both numbers, so the change becomes a single command.
        hooks.apply(stage::with_radii(now, *o, *c));
    });

    // An empty std::function throws when called, so the item exists only if the hook is set.
    if (hooks.remove_picture) {
        menu.addSeparator();
        QAction *remove = menu.addAction(t("stage.remove_picture"));
        QObject::connect(remove, &QAction::triggered, &menu, [hooks] { hooks.remove_picture(); });
    }
}
