// The track array read from the text: its numbers, the forms it takes, the forms it leaves to
// the JSON parser, and a file opened through it that reads and saves as the JSON reading does.
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "notes/track_text.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Checks the reader that takes the track array straight from a document's bytes, single numbers
// first and then whole files. The helpers below turn a reading into one string, made either
// through the full JSON parse or through the text reader, and the tests demand that both strings
// are equal. Coordinates are compared by their bit pattern, because 0.0 == -0.0 holds and QCOMPARE
// on doubles is approximate, so neither would notice a lost sign or a wrong last digit. Documents
// fall into two groups, those read_track takes and those it declines, and each group's test first
// asserts which one it is in.
std::uint64_t bits(double d)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The outcome of a reading: its message when refused, else every field of every point.
QString outcome(const std::function<roadbook::OpenedRoadbook()> &read)
{
    // Only FileError becomes text. Another exception leaves the function and fails the test, so a
    // crash in one reader cannot pass as a refusal.
    try {
        const roadbook::OpenedRoadbook rb = read();
        // arg() binds to the literal before the title is added, so a title that holds %1 is not
        // filled in by mistake.
        QString s = rb.title + QStringLiteral(" | %1 off | %2 dropped").arg(rb.out_of_range).arg(rb.notes_dropped);
        for (const auto &p : rb.store)
            s += QStringLiteral("\n") + p->debug_text()
                 + QStringLiteral(" %1 %2").arg(bits(p->lat_trackpoint)).arg(bits(p->lon_trackpoint));
        return s;
    } catch (const roadbook::FileError &e) {
        return QStringLiteral("refused: ") + QString::fromUtf8(e.what());
    }
}

// The yardstick: the whole text is parsed to JSON values and the roadbook is built from those. The
// path is the same as in by_text, so whatever a reading takes from it cannot make the two outcomes
// differ.
QString by_json_values(const QByteArray &text)
{
    return outcome([&] { return roadbook::read_document(roadbook::parse_text(text), QStringLiteral("/r/x.json")); });
}

QString by_text(const QByteArray &text)
{
    return outcome([&] { return roadbook::read_text(text, QStringLiteral("/r/x.json")); });
}

QByteArray one_entry(const QByteArray &lat)
{
    return R"({"track": [{"lat": )" + lat + R"(, "lon": 7.5}], "notes": [{"num": 1, "idx": 0, "testo": "a"}]})";
}

} // namespace

// Qt Test runs a slot once for each row its _data slot of the same name adds, and the QFETCH names
// and types must match the columns added there.
class TestTrackText : public QObject {
    Q_OBJECT

private slots:
    // Each row's value is the compiler's reading of the same digits (an integer token as the
    // 64-bit integer it names).
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << QByteArray("7") << true << 7.0;
        // Without point or exponent the token is an integer, and integers have no negative zero,
        // so the sign goes. The next two rows have a point or an exponent and keep the sign bit.
        QTest::newRow("negative zero integer is zero") << QByteArray("-0") << true << 0.0;
        QTest::newRow("negative zero") << QByteArray("-0.0") << true << -0.0;
        QTest::newRow("negative zero exponent") << QByteArray("-0e5") << true << -0.0;
        QTest::newRow("fraction") << QByteArray("45.123456") << true << 45.123456;
        QTest::newRow("long mantissa") << QByteArray("45.12345678901234567890123456789") << true
                                       << 45.12345678901234567890123456789;
        // 2^53 + 1 lies midway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even
        // mantissa, 2^53.
        QTest::newRow("halfway, rounds to even") << QByteArray("9007199254740993.0") << true << 9007199254740992.0;
        QTest::newRow("integer beyond 2^53") << QByteArray("9007199254740993") << true << 9007199254740992.0;
        // 2^64 + 1 fits no 64-bit integer, so it has to be read as a double, and the nearest one
        // is 2^64.
        QTest::newRow("integer beyond 64 bits") << QByteArray("18446744073709551617") << true << 18446744073709551616.0;
        // One below the least signed 64-bit integer, -2^63, which is also the nearest double.
        QTest::newRow("negative beyond 64 bits") << QByteArray("-9223372036854775809") << true
                                                 << -9223372036854775808.0;
        QTest::newRow("exponent") << QByteArray("1e2") << true << 100.0;
        QTest::newRow("exponent capital, plus") << QByteArray("1.5E+2") << true << 150.0;
        QTest::newRow("exponent minus") << QByteArray("25e-1") << true << 2.5;
        QTest::newRow("1e308") << QByteArray("1e308") << true << 1e308;
        QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << true
                                        << std::numeric_limits<double>::max();
        // The smallest subnormal, 2^-1074: a tiny result is still a number as long as it does not
        // vanish.
        QTest::newRow("least step") << QByteArray("4.9406564584124654e-324") << true
                                    << std::numeric_limits<double>::denorm_min();
        // In the refused rows the value is a filler that the test does not look at.
        QTest::newRow("beyond a double") << QByteArray("1e309") << false << 0.0;
        // No value here means that the function declines the token, not that it is bad JSON:
        // numbers_in_a_file has the same token read as zero.
        QTest::newRow("below the least step") << QByteArray("1e-400") << false << 0.0;
        // From here on the tokens break the JSON grammar. C's strtod would take several of them
        // (01, +1, .5, 1., 0x10, inf, a leading blank), so these rows fail if the grammar check is
        // dropped in favour of such a function.
        QTest::newRow("leading zero") << QByteArray("01") << false << 0.0;
        QTest::newRow("plus sign") << QByteArray("+1") << false << 0.0;
        QTest::newRow("bare point") << QByteArray(".5") << false << 0.0;
        QTest::newRow("point without digits") << QByteArray("1.") << false << 0.0;
        QTest::newRow("exponent without digits") << QByteArray("1e") << false << 0.0;
        QTest::newRow("exponent sign without digits") << QByteArray("1e+") << false << 0.0;
        QTest::newRow("minus alone") << QByteArray("-") << false << 0.0;
        QTest::newRow("empty") << QByteArray("") << false << 0.0;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << false << 0.0;
        QTest::newRow("infinity") << QByteArray("inf") << false << 0.0;
        QTest::newRow("not a number") << QByteArray("NaN") << false << 0.0;
        // The token has to be a number to its last byte: the leading 1 alone must not be taken.
        QTest::newRow("decimal comma") << QByteArray("1,5") << false << 0.0;
        QTest::newRow("blank before") << QByteArray(" 1") << false << 0.0;
        QTest::newRow("two minus signs") << QByteArray("--1") << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QByteArray, token);
        QFETCH(bool, read);
        QFETCH(double, value);
        // The range is half open, and for the empty token both pointers are equal.
        const std::optional<double> got = tracktext::json_number(token.constData(), token.constData() + token.size());
        // A failed QCOMPARE leaves the slot, so the value below is read only when there is one.
        QCOMPARE(got.has_value(), read);
        if (read)
            QCOMPARE(bits(*got), bits(value));
    }

    // The same tokens in a file: read as they would be by the parser, or refused in its words.
    void numbers_in_a_file_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("refusal");  // empty: read
        QTest::addColumn<bool>("on_globe");
        QTest::addColumn<double>("lat");
        QTest::newRow("negative zero integer") << QByteArray("-0") << QString() << true << 0.0;
        QTest::newRow("negative zero") << QByteArray("-0.0") << QString() << true << -0.0;
        // The last digit is far below the spacing of doubles near 45, so the result is 45 exactly.
        QTest::newRow("long mantissa") << QByteArray("45.000000000000000000000000000001") << QString() << true << 45.0;
        QTest::newRow("exponent") << QByteArray("4.5E1") << QString() << true << 45.0;
        QTest::newRow("least step") << QByteArray("5e-324") << QString() << true << std::numeric_limits<double>::denorm_min();
        QTest::newRow("below the least step: zero") << QByteArray("1e-400") << QString() << true << 0.0;
        // Finite, so the file is accepted, but no latitude: the point is dropped and counted
        // instead of the file being refused.
        QTest::newRow("1e308: off the globe") << QByteArray("1e308") << QString() << false << 0.0;
        QTest::newRow("integer beyond 64 bits: off the globe") << QByteArray("18446744073709551617") << QString() << false << 0.0;
        QTest::newRow("beyond a double") << QByteArray("1e400") << QStringLiteral("number overflow") << false << 0.0;
        QTest::newRow("leading zero") << QByteArray("01") << QStringLiteral("parse error at line 1, column 21") << false << 0.0;
        QTest::newRow("point without digits") << QByteArray("1.") << QStringLiteral("parse error at line 1, column 22") << false << 0.0;
        QTest::newRow("infinity") << QByteArray("Infinity") << QStringLiteral("parse error at line 1, column 20") << false << 0.0;
    }
    void numbers_in_a_file()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, refusal);
        QFETCH(bool, on_globe);
        QFETCH(double, lat);
        const QByteArray text = one_entry(token);
        // Stands before the expectations so that accepted and refused rows alike are held to the
        // parser's outcome.
        QCOMPARE(by_text(text), by_json_values(text));
        try {
            const roadbook::OpenedRoadbook rb = roadbook::read_text(text, QString());
            // Reached only when the text was accepted, so a row that names a refusal fails here.
            QVERIFY2(refusal.isEmpty(), "accepted");
            QCOMPARE(rb.store.size(), size_t(on_globe ? 1 : 0));
            QCOMPARE(rb.out_of_range, on_globe ? 0 : 1);
            // The store is empty for a dropped point, and store[0] below would be out of range.
            if (!on_globe)
                return;
            QCOMPARE(bits(rb.store[0]->lat_trackpoint), bits(lat));
            QCOMPARE(rb.store[0]->lon_trackpoint, 7.5);
            QCOMPARE(rb.store[0]->testo, QStringLiteral("a"));
        } catch (const roadbook::FileError &e) {
            // The isEmpty test is needed because every string contains the empty one: without it,
            // an unexpected refusal would pass.
            QVERIFY2(!refusal.isEmpty() && QString::fromUtf8(e.what()).contains(refusal), e.what());
        }
    }

    // Track arrays this reader takes: each gives its points where they are in the text.
    void track_read_from_the_text_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("points");  // "lat lon;" per point
        QTest::addColumn<int>("off_globe");
        QTest::newRow("one line") << QByteArray(R"({"track":[{"lat":1.5,"lon":2},{"lat":-3,"lon":4.25}]})")
                                  << "1.5 2;-3 4.25;" << 0;
        QTest::newRow("blanks of every kind")
            << QByteArray("\r\n\t{ \"meta\" : {\"titolo\": \"a\"} ,\r\n \"track\"\t:\n[ {\r\n\"lat\" :\t1 ,\n \"lon\": 2 }\r\n, {\"lat\":3,\"lon\":4} ]\n}\n")
            << "1 2;3 4;" << 0;
        QTest::newRow("lon first") << QByteArray(R"({"track": [{"lon": 2.5, "lat": 1.5}]})") << "1.5 2.5;" << 0;
        // An empty array is still a track that was read: there are no points, but the brackets are
        // found.
        QTest::newRow("empty") << QByteArray(R"({"track": [ ]})") << "" << 0;
        // Brackets inside a string must not count as nesting. The escaped quote does not end the
        // text, while the escaped backslash before the last quote does not keep it open.
        QTest::newRow("after the notes, brackets in texts")
            << QByteArray("{\"notes\": [{\"idx\": 0, \"testo\": \"a ] } [ { \\\" \\\\\"}], \"track\": [{\"lat\": 1, \"lon\": 2}]}")
            << "1 2;" << 0;
        // The limits themselves are on the globe: 90 and -180 stay, 91 and 180.5 go, which makes
        // two dropped.
        QTest::newRow("off the globe")
            << QByteArray(R"({"track": [{"lat": 91, "lon": 0}, {"lat": 90, "lon": -180}, {"lat": 0, "lon": 180.5}]})")
            << "90 -180;" << 2;
        // Numbers in strings count, blanks around them included; lng stands in for a lon that is
        // absent or null; of two lat keys the last holds, so 5 then 6 gives 6. Entries without a
        // usable pair give no point and are not counted as off the globe.
        QTest::newRow("entries in other forms")
            << QByteArray(R"({"track": [{"lat": " 1.5 ", "lng": "2.5"}, "not an entry", null, [1, 2], {"lat": 3, "lon": null, "lng": 4},
                                        {"lat": 5, "lat": 6, "lon": 7}, {"lat": true, "lon": 1}, {"lat": "1e999", "lon": 1}, {}]})")
            << "1.5 2.5;3 4;6 7;" << 0;
    }
    void track_read_from_the_text()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, points);
        QFETCH(int, off_globe);
        const auto read = tracktext::read_track(text.constData(), text.constData() + text.size());
        QVERIFY(read.has_value());
        // begin is the offset of the opening bracket and end the one just past the closing
        // bracket, so the two cut out exactly the array.
        QCOMPARE(text.mid(int(read->begin), 1), QByteArray("["));
        QCOMPARE(text.mid(int(read->end) - 1, 1), QByteArray("]"));
        QString got;
        for (const auto &p : read->store)
            got += QString::number(p->lat_trackpoint) + QLatin1Char(' ') + QString::number(p->lon_trackpoint) + QLatin1Char(';');
        QCOMPARE(got, points);
        // Points are numbered by their place in the store, not in the array: in the off-the-globe
        // row the kept point is the second entry but has indice 0.
        for (size_t i = 0; i < read->store.size(); ++i)
            QCOMPARE(read->store[i]->indice, int(i));
        QCOMPARE(read->out_of_range, off_globe);
        QCOMPARE(by_text(text), by_json_values(text));
    }

    // Documents this reader leaves to the parser: read or refused as the parser reads them.
    void left_to_the_parser_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");  // part of the outcome
        QTest::newRow("key with an escape") << QByteArray("{\"tr\\u0061ck\": [{\"lat\": 1, \"lon\": 2}]}") << "'lat_trackpoint': 1.0";
        QTest::newRow("track twice: the last")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 2}], "track": [{"lat": 3, "lon": 4}]})") << "'lat_trackpoint': 3.0";
        QTest::newRow("not an array") << QByteArray(R"({"track": {"lat": 1, "lon": 2}})") << " | 0 off | 0 dropped";
        QTest::newRow("no track") << QByteArray(R"({"meta": {}})") << " | 0 off | 0 dropped";
        // One nested value makes read_track decline the whole array. The parser's reading then
        // skips that entry and keeps the second.
        QTest::newRow("nested entry") << QByteArray(R"({"track": [{"lat": [1], "lon": 2}, {"lat": 3, "lon": 4}]})")
                                      << "'lat_trackpoint': 3.0";
        // Column 33 is the closing bracket after the comma, and in the next row the brace where a
        // comma was due.
        QTest::newRow("trailing comma") << QByteArray(R"({"track": [{"lat": 1, "lon": 2},]})") << "parse error at line 1, column 33";
        QTest::newRow("comma missing") << QByteArray(R"({"track": [{"lat": 1, "lon": 2} {"lat": 3, "lon": 4}]})")
                                       << "parse error at line 1, column 33";
        // The parser reads the unexpected "lon" to its end before it complains, so the column is
        // that of its closing quote, 26, not of its start, 22.
        QTest::newRow("comma inside missing") << QByteArray(R"({"track": [{"lat": 1 "lon": 2}]})") << "parse error at line 1, column 26";
        QTest::newRow("not closed") << QByteArray(R"({"track": [{"lat": 1, "lon": 2})") << "parse error";
        // The track itself is whole; the stray x after the closing brace is enough for read_track
        // to decline.
        QTest::newRow("after the end") << QByteArray(R"({"track": [{"lat": 1, "lon": 2}]} x)") << "parse error";
        // The 300 brackets are balanced, so depth is the document's only fault.
        QTest::newRow("nested too deep")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 2}], "x": )") + QByteArray(300, '[') + QByteArray(300, ']') + "}"
            << "refused: the document is nested deeper than 256";
        // The byte 0xFF occurs nowhere in valid UTF-8.
        QTest::newRow("bad utf-8 in a key") << QByteArray("{\"track\": [{\"lat\": 1, \"l\xff\": 2}]}") << "parse error";
        QTest::newRow("top level an array") << QByteArray(R"([{"track": []}])") << "not a JSON object";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"track\": [{\"lat\": 1, \"lon\": 2}]}") << "byte-order mark";
    }
    void left_to_the_parser()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        // Shows that the row really takes the parser's way; otherwise the equal outcomes below
        // would prove nothing about it.
        QVERIFY(!tracktext::read_track(text.constData(), text.constData() + text.size()));
        const QString got = by_text(text);
        QVERIFY2(got.contains(expected), qPrintable(got));
        QCOMPARE(got, by_json_values(text));
    }

    // Refusals found in the rest of the document once the track was read: each in the words
    // and place (line, column) the whole file gives.
    void rest_of_the_document_refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // Spread over four lines so that a place reported after the track is right only if the
        // track's own line breaks are counted.
        const QByteArray track = "\"track\": [\n  {\"lat\": 1, \"lon\": 2},\n  {\"lat\": 3, \"lon\": 4}\n]";
        QTest::newRow("fault after the track")
            << "{" + track + ",\n\"notes\": [nul]}" << "parse error at line 5, column 14";
        QTest::newRow("number beyond a double in a note")
            << "{" + track + ", \"notes\": [{\"idx\": 0, \"cap_hdr\": -1e400}]}" << "number overflow";
        QTest::newRow("a wrong stage") << "{" + track + ", \"notes\": [{\"num\": 1, \"idx\": 0, \"stage\": 5}]}" << "note 1: ";
    }
    void rest_of_the_document_refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        // The opposite of left_to_the_parser: the track is taken even though the rest of the
        // document is faulty, so the refusal has to come from the reading of that rest.
        QVERIFY(tracktext::read_track(text.constData(), text.constData() + text.size()));
        const QString got = by_text(text);
        QVERIFY2(got.startsWith(QStringLiteral("refused: ")) && got.contains(reason), qPrintable(got));
        QCOMPARE(got, by_json_values(text));
    }

    // A file opened and saved again is the same file, coordinates of every size included.
    void saved_again_byte_for_byte()
    {
        TrackStore db;
        std::uint64_t state = 88172645463325252ull;  // xorshift: digits of every kind, the same each run
        for (int i = 0; i < 3000; ++i) {
            // One xorshift step. The state must not start at zero, since zero would stay zero.
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            auto p = std::make_shared<TrackPoint>();
            p->indice = i;
            // The shift leaves 53 bits, as many as a double's mantissa holds, and dividing by 2^53
            // is exact.
            const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
            const int scale = i % 6;  // whole degrees, long fractions, tiny values near the axes
            // Scale 0 gives whole degrees from -90 to 90. The others divide by 1, 10, 100, 1000
            // and 10000, so at scale 5 a latitude stays within 0.009 of zero.
            p->lat_trackpoint = scale == 0 ? double(i % 181) - 90.0 : (unit * 180.0 - 90.0) / std::pow(10.0, scale - 1);
            p->lon_trackpoint = scale == 5 ? -unit * 1e-7 : unit * 360.0 - 180.0;
            db.push_back(std::move(p));
        }
        // Negative zero has to survive both the writing and the reading.
        db[0]->lat_trackpoint = -0.0;
        db[10]->waypoint_nota = 1, db[10]->testo = QStringLiteral("bivio");
        db[2999]->waypoint_nota = 2;
        const std::string text = roadbook::to_text(roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("T")));
        const roadbook::OpenedRoadbook back = roadbook::read_text(QByteArray::fromStdString(text), QString());
        // Each point made above is within the limits of the globe, so a smaller store means that
        // one was lost.
        QCOMPARE(back.store.size(), db.size());
        for (size_t i = 0; i < db.size(); ++i) {
            QCOMPARE(bits(back.store[i]->lat_trackpoint), bits(db[i]->lat_trackpoint));
            QCOMPARE(bits(back.store[i]->lon_trackpoint), bits(db[i]->lon_trackpoint));
        }
        // Built only from what was read back, metrics and title included, so a change in a derived
        // value shows up as well as one in a coordinate.
        const std::string again = roadbook::to_text(
            roadbook::build_document(back.store, metrics::compute_waypoint_metrics(back.store), back.title));
        // Sizes first: a failure then shows two numbers.
        QCOMPARE(again.size(), text.size());
        QVERIFY(again == text);
    }
};

// Runs with a QCoreApplication and no GUI, so widgets and pixmaps cannot be used in these tests.
QTEST_GUILESS_MAIN(TestTrackText)
#include "tst_track_text.moc"
