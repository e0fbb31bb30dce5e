// The refusals of the point commands, one table for every harness that runs them: the track
// commands on their own and the whole window must refuse the same selections with the same words.
#pragma once

#include <QString>
#include <QVariant>
#include <QtTest>

#include <vector>

namespace point_refusals {

// Columns: command, points, wps (waypoint indices of the fixture), selection (invalid: nothing
// selected), kind (status, information, warning), title, text.
inline void add_rows()
{
    // The columns are declared in the order the lambda below streams its values. Qt Test checks
    // each value's type against its column, so a new column needs a matching place in that stream.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("points");
    QTest::addColumn<std::vector<int>>("wps");
    QTest::addColumn<QVariant>("selection");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Zero-based positions: on five points `ends` marks 0 and 4, and `three` adds the middle one.
    // `two` marks both points of a two-point track.
    const std::vector<int> ends{0, 4}, three{0, 2, 4}, two{0, 1};
    // An invalid QVariant stands for no selection, which keeps it distinct from 0.0, the first
    // point.
    const QVariant none;
    const QString range = QStringLiteral("Indice non valido");
    auto row = [](const char *name, const char *command, int points, const std::vector<int> &wps,
                  const QVariant &selection, const char *kind, const QString &title, const char *text) {
        // The texts go through fromUtf8 because some hold "è", two bytes in UTF-8, which
        // fromLatin1 would turn into two wrong characters.
        QTest::newRow(name) << QString::fromLatin1(command) << points << wps << selection
                            << QString::fromLatin1(kind) << title << QString::fromUtf8(text);
    };

    row("W nothing selected", "W", 5, ends, none, "information", QStringLiteral("Selezione mancante"),
        "Seleziona un punto sulla mappa per aggiungere un waypoint.");
    row("W past the end", "W", 5, ends, 5.0, "warning", range, "Indice selezionato 5 fuori range.");
    // The fraction is cut, not rounded: 5.9 is reported as 5, not 6. T and Del refuse a fraction
    // outright instead.
    row("W past the end, truncated", "W", 5, ends, 5.9, "warning", range, "Indice selezionato 5 fuori range.");
    row("W negative", "W", 5, ends, -1.0, "warning", range, "Indice selezionato -1 fuori range.");
    // 1e300 fits no int, and a plain cast of it is undefined in C++. The expected number is the
    // largest 32-bit int, so the conversion has to clamp.
    row("W far beyond the int range", "W", 5, ends, 1e300, "warning", range,
        "Indice selezionato 2147483647 fuori range.");
    row("M nothing selected", "M", 5, ends, none, "information", QStringLiteral("Seleziona un punto"),
        "Clicca un punto sulla mappa (giallo) e riprova M.");
    row("A nothing selected", "A", 5, ends, none, "status", QString(),
        "Seleziona un punto e evidenzialo (giallo) e riprova: A");
    row("A on the last point", "A", 5, ends, 4.0, "status", QString(),
        "Il punto selezionato deve avere un successivo (A)");
    // The successor of -1 would be 0, a real point, so a check of the successor alone would let
    // this through.
    row("A negative", "A", 5, ends, -1.0, "status", QString(),
        "Il punto selezionato deve avere un successivo (A)");
    row("T nothing selected", "T", 5, three, none, "status", QString(), "Seleziona un waypoint (rosso) e riprova: T");
    // Two refusals apply here, a fraction and a track with only two waypoints; the expected text
    // fixes that the fraction is tested first.
    row("T fraction before count", "T", 5, ends, 2.5, "status", QString(), "Indice selezionato non valido (T)");
    row("T a fraction", "T", 5, three, 2.5, "status", QString(), "Indice selezionato non valido (T)");
    row("T only start and finish", "T", 5, ends, 0.0, "status", QString(),
        "Operazione non consentita: presenti solo inizio/fine");
    // Point 2 is not a waypoint either, yet the count of waypoints is what gets reported.
    row("T only the ends, a middle point", "T", 5, ends, 2.0, "status", QString(),
        "Operazione non consentita: presenti solo inizio/fine");
    row("T on the first", "T", 5, three, 0.0, "status", QString(),
        "Non consentito sul primo o sull'ultimo waypoint (T)");
    row("T the last", "T", 5, three, 4.0, "status", QString(),
        "Non consentito sul primo o sull'ultimo waypoint (T)");
    // T has no range message of its own: 7 on a five-point track gets the text of the end
    // waypoints.
    row("T past the end", "T", 5, three, 7.0, "status", QString(),
        "Non consentito sul primo o sull'ultimo waypoint (T)");
    row("T plain point 1", "T", 5, three, 1.0, "status", QString(), "Il punto 1 non è un waypoint");
    row("T plain point 3", "T", 5, three, 3.0, "status", QString(), "Il punto 3 non è un waypoint");
    // Index 1 is also the last point here, so this row holds the count check ahead of the
    // end-point check.
    row("Del two points", "Del", 2, two, 1.0, "status", QString(), "Servono almeno 3 punti per cancellarne uno");
    row("Del nothing selected", "Del", 5, ends, none, "status", QString(), "Seleziona un punto (giallo) e riprova: Del");
    row("Del a fraction", "Del", 5, ends, 1.5, "status", QString(), "Indice selezionato non valido (Del)");
    // 9.5 is both fractional and out of range.
    row("Del fraction before range", "Del", 5, ends, 9.5, "status", QString(), "Indice selezionato non valido (Del)");
    // 5 is the first index past 0 to 4, so this catches an off-by-one in the range check.
    row("Del past the end", "Del", 5, ends, 5.0, "status", QString(), "Indice fuori range (Del)");
    row("Del far past the end", "Del", 5, ends, 9.0, "status", QString(), "Indice fuori range (Del)");
    row("Del first", "Del", 5, ends, 0.0, "status", QString(), "Il primo e l'ultimo punto non possono essere cancellati");
    row("Del last", "Del", 5, ends, 4.0, "status", QString(), "Il primo e l'ultimo punto non possono essere cancellati");
}

}  // namespace point_refusals
