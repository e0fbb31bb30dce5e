// The edits of a note's stage menu: each gives the new data in its written order.
#include "notes/stage.h"

#include <QtTest>

#include <functional>

using StageEdit = std::function<Json(const Json &)>;
// Test tables hold their cells as QVariant values, so the function type is declared as a meta type
// and a row can carry the edit itself.
Q_DECLARE_METATYPE(StageEdit)

class TestStage : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs stage data with one edit and the text wanted back. That text is compared byte
    // for byte in menu_edits, so it must be written compactly and with its keys in the order the
    // edit gives them.
    void menu_edits_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<StageEdit>("edit");
        QTest::addColumn<QByteArray>("expected");  // "null": no stage data left

        // The inner lambda keeps the bare pointer, not a copy of the text. That holds because the
        // rows pass string literals or nullptr, and nullptr stands for taking the type away.
        const auto type = [](const char *t) { return StageEdit([t](const Json &d) { return stage::with_type(d, t); }); };
        QTest::newRow("new type starts at 800 and 90") << QByteArray("null") << type("wps")
                                                       << QByteArray(R"({"wps":{"open":800,"clear":90}})");
        // The key is renamed where it stands: wpm sat between x and fuel, and so does wpe. Its
        // 1000 and 50 win over the 800 and 90 that a new type gets.
        QTest::newRow("type changed keeps radii, name and place")
            << QByteArray(R"({"x": 1, "wpm": {"open": 1000, "clear": 50, "name": "7"}, "fuel": true})") << type("wpe")
            << QByteArray(R"({"x":1,"wpe":{"open":1000,"clear":50,"name":"7"},"fuel":true})");
        QTest::newRow("no type") << QByteArray(R"({"wpc": {"open": 800}, "danger": 2})") << type(nullptr)
                                 << QByteArray(R"({"danger":2})");
        // When the last key goes, the result is null and not an empty object.
        QTest::newRow("no type on the only key") << QByteArray(R"({"wpv": {}})") << type(nullptr) << QByteArray("null");
        // Keys come out in a fixed order, not in the order of arrival: speed stood before dz in
        // the given data, yet the result reads wpn, dz, speed.
        QTest::newRow("type added before other keys") << QByteArray(R"({"speed": 30, "dz": {}})") << type("wpn")
                                                      << QByteArray(R"({"wpn":{"open":800,"clear":90},"dz":{},"speed":30})");

        // A key that is there is removed with all it holds, and a missing one is added. The value
        // added depends on the key: an empty object for dss and fz, true for fuel.
        const auto toggle = [](const char *k) { return StageEdit([k](const Json &d) { return stage::toggled(d, k); }); };
        QTest::newRow("start of the selective section") << QByteArray("null") << toggle("dss") << QByteArray(R"({"dss":{}})");
        QTest::newRow("finish taken away") << QByteArray(R"({"ass": {"clear": 30}, "fuel": true})") << toggle("ass")
                                           << QByteArray(R"({"fuel":true})");
        QTest::newRow("fuel on") << QByteArray(R"({"wpm": {}})") << toggle("fuel") << QByteArray(R"({"wpm":{},"fuel":true})");
        QTest::newRow("fuel off") << QByteArray(R"({"fuel": true})") << toggle("fuel") << QByteArray("null");
        QTest::newRow("speed zone end") << QByteArray(R"({"danger": 1})") << toggle("fz") << QByteArray(R"({"fz":{},"danger":1})");

        // One edit writes two keys, dz for the place and speed for the limit.
        QTest::newRow("speed zone start") << QByteArray(R"({"fuel": true})")
                                          << StageEdit([](const Json &d) { return stage::with_speed_zone(d, 50); })
                                          << QByteArray(R"({"dz":{},"speed":50,"fuel":true})");
        // A zone that exists already keeps its own radii: clear stays 20 while speed goes from 50
        // to 30.
        QTest::newRow("speed zone limit changed, radii kept") << QByteArray(R"({"dz": {"clear": 20}, "speed": 50})")
                                          << StageEdit([](const Json &d) { return stage::with_speed_zone(d, 30); })
                                          << QByteArray(R"({"dz":{"clear":20},"speed":30})");
        // No limit removes dz and speed together. The reset of 0 stays, since zero is a value
        // there and not an absence.
        QTest::newRow("speed zone start removed") << QByteArray(R"({"dz": {}, "speed": 50, "reset": 0})")
                                          << StageEdit([](const Json &d) { return stage::with_speed_zone(d, std::nullopt); })
                                          << QByteArray(R"({"reset":0})");

        QTest::newRow("danger set") << QByteArray(R"({"fuel": true, "wps": {}})")
                                    << StageEdit([](const Json &d) { return stage::with_value(d, "danger", 3); })
                                    << QByteArray(R"({"wps":{},"danger":3,"fuel":true})");
        // A null value means the key is removed, which here leaves nothing and so gives null.
        QTest::newRow("danger none") << QByteArray(R"({"danger": 2})")
                                     << StageEdit([](const Json &d) { return stage::with_value(d, "danger", Json()); })
                                     << QByteArray("null");
        QTest::newRow("odometer reset") << QByteArray("{}")
                                        << StageEdit([](const Json &d) { return stage::with_value(d, "reset", 12.5); })
                                        << QByteArray(R"({"reset":12.5})");
        QTest::newRow("neutralisation") << QByteArray(R"({"fuel": true})")
                                        << StageEdit([](const Json &d) { return stage::with_value(d, "neutralization", 900); })
                                        << QByteArray(R"({"neutralization":900,"fuel":true})");

        // Both radii are replaced and the name is kept, but it moves behind them: name, open,
        // clear becomes open, clear, name.
        QTest::newRow("radii of the type") << QByteArray(R"({"wpm": {"name": "3", "open": 800, "clear": 90}})")
                                           << StageEdit([](const Json &d) { return stage::with_radii(d, 1000, 50); })
                                           << QByteArray(R"({"wpm":{"open":1000,"clear":50,"name":"3"}})");
        // The radii go into the waypoint type alone. With just dss there is no place for them, so
        // the data comes back unchanged.
        QTest::newRow("radii without a type") << QByteArray(R"({"dss": {}})")
                                              << StageEdit([](const Json &d) { return stage::with_radii(d, 1000, 50); })
                                              << QByteArray(R"({"dss":{}})");
    }
    void menu_edits()
    {
        QFETCH(QByteArray, given);
        QFETCH(StageEdit, edit);
        QFETCH(QByteArray, expected);
        const Json out = edit(Json::parse(given.constData()));
        // Comparing the dumped text checks the order of the keys as well, which comparing two Json
        // values might not.
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(out)), expected);
        QVERIFY(!stage::fault(out));
        // Whatever an edit leaves must either be null or count as stage data.
        QVERIFY(out.is_null() || stage::present(out));
    }

    // At most one waypoint type: choosing one takes away every other.
    void one_type_at_most()
    {
        // Three types at once, of which wpm alone has a radius. The chosen wpc must end with that
        // open of 500, and no default clear of 90 is added to it.
        Json d = Json::parse(R"({"wpm": {"open": 500}, "wps": {}, "wpp": {}})");
        d = stage::with_type(d, "wpc");
        int types = 0;
        for (const char *t : stage::waypoint_types())
            types += d.contains(t) ? 1 : 0;
        QCOMPARE(types, 1);
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(d["wpc"])), QByteArray(R"({"open":500})"));
        QCOMPARE(QString::fromLatin1(stage::waypoint_type(d)), QStringLiteral("wpc"));
    }
};

// These edits work on plain data, so no GUI application is started.
QTEST_GUILESS_MAIN(TestStage)
#include "tst_stage.moc"
