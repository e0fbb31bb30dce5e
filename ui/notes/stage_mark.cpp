// The short mark of a note's stage data.
#include "ui/notes/stage_mark.h"

#include "app/numbers.h"
#include "notes/stage.h"

#include <QStringList>

#include <optional>
#include <string>

namespace {

// A positive or zero JSON integer; nothing for any other value.
std::optional<unsigned long long> whole(const Json *v)
{
    if (!v)
        return std::nullopt;
    // Tested first because is_number_integer() below is true for unsigned values too, and a number
    // above the signed range would come out negative through get<long long>().
    if (v->is_number_unsigned())
        return v->get<unsigned long long>();
    // A count stored from a signed C++ integer lands here: 50 passes, -1 falls through to nothing.
    if (v->is_number_integer() && v->get<long long>() >= 0)
        return static_cast<unsigned long long>(v->get<long long>());
    return std::nullopt;
}

const Json *member(const Json &obj, const char *name)
{
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(name);
    // The pointer leads into `obj` itself, so it holds only while that object lives and is not
    // changed.
    return it == obj.end() ? nullptr : &*it;
}

QString number(unsigned long long n) { return QString::number(n); }

// The value of `name` in `data` when it is a right one for its key.
const Json *valid_member(const Json &data, const char *name)
{
    // Null covers a missing member, a name that stage::find does not know and a value with a
    // fault. whole() takes null as well, so the two calls can be chained.
    const Json *v = member(data, name);
    const stage::Key *key = stage::find(name);
    return v && key && !stage::value_fault(*key, *v) ? v : nullptr;
}

// Seconds as m:ss, or h:mm:ss from an hour on.
QString duration(unsigned long long s)
{
    // 3725 gives h = 1, m = 62 % 60 = 2 and sec = 5, so "1:02:05"; 75 gives "1:15".
    const unsigned long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
    const QString ss = QStringLiteral("%1").arg(sec, 2, 10, QLatin1Char('0'));
    if (h == 0)
        return QStringLiteral("%1:%2").arg(number(m), ss);
    return QStringLiteral("%1:%2:%3").arg(number(h), QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')), ss);
}

// A waypoint element's code: its name in capitals, the check point as rally tablets show it.
QString code_of(const char *name)
{
    // Wrapped in std::string so that the text is compared and not the two pointers.
    if (std::string(name) == "checkpoint")
        return QStringLiteral("CP");
    return QString::fromLatin1(name).toUpper();
}

} // namespace

QString stage_mark(const Json &data, const std::function<QString(const QString &key)> &text)
{
    if (!stage::present(data))
        return {};
    const auto word = [&text](const char *key) { return text(QString::fromLatin1(key)); };
    const auto with_value = [&text](const char *key, const QString &v) {
        return text(QString::fromLatin1(key)).replace(QLatin1String("{v}"), v);
    };
    QStringList tokens;
    for (const stage::Key &key : stage::keys()) {
        // A faulty value is dropped here, and the cases below rely on it: they dereference
        // whole(v) without another test.
        const Json *v = valid_member(data, key.name);
        if (!v)
            continue;
        switch (key.kind) {
        case stage::Kind::Waypoint: {
            // The clear radius is the default number and a valid speed replaces it for "dz": clear
            // 90 with speed 50 gives "DZ 50", clear 90 alone "DZ 90", neither just "DZ".
            std::optional<unsigned long long> shown = whole(member(*v, "clear"));
            if (std::string(key.name) == "dz")
                if (const auto limit = whole(valid_member(data, "speed")))
                    shown = limit;
            tokens << (shown ? code_of(key.name) + QLatin1Char(' ') + number(*shown) : code_of(key.name));
            break;
        }
        case stage::Kind::Speed:
            // Shown with its zone start when there is one.
            if (!valid_member(data, "dz"))
                tokens << with_value("stage.mark.speed", number(*whole(v)));
            break;
        case stage::Kind::Danger:
            // The count-and-character constructor repeats the sign, so level 2 gives "!!".
            tokens << QString(static_cast<int>(*whole(v)), QLatin1Char('!'));
            break;
        case stage::Kind::Reset:
            tokens << QStringLiteral("R ") + QString::fromStdString(qv::format_fixed(v->get<double>(), 2));
            break;
        case stage::Kind::Seconds:
            tokens << with_value(std::string(key.name) == "stop" ? "stage.mark.stop" : "stage.mark.neutralization",
                                 duration(*whole(v)));
            break;
        case stage::Kind::TimeControl:
            // The allowed time is optional: without a usable number the plain word stands alone.
            if (const auto allowed = whole(member(*v, "allowed")))
                tokens << with_value("stage.mark.timecontrol.allowed", number(*allowed));
            else
                tokens << word("stage.mark.timecontrol");
            break;
        case stage::Kind::Marker:
            // The text key is built from the key's name, so a new marker needs a text under
            // "stage.mark." plus that name.
            tokens << word((std::string("stage.mark.") + key.name).c_str());
            break;
        }
    }
    return tokens.join(QStringLiteral(" \u00b7 "));
}
