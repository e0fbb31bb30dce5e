// Tests of the toolbar configuration: which buttons the bar holds, in which order, with which images.
#include "diagram/toolbar_config.h"
#include "support/hostile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks how a JSON configuration becomes the ordered list of button specs, how that JSON is read
// from a directory, and how image paths and sizes are worked out. Slots ending in _data fill a
// table, and Qt Test runs the slot of the same name once per row, which fetches its columns by
// name. The tests share no state: each one builds its own JSON or temporary directory.
class TstToolbarConfig : public QObject {
    Q_OBJECT

private:
    // Reduces the bar to its keys, so that one comparison covers both membership and order. It
    // stays outside the slots section because Qt Test would otherwise treat it as a test
    // candidate.
    static QStringList keys_of(const std::vector<toolbar::ButtonSpec> &bar)
    {
        QStringList out;
        for (const auto &b : bar)
            out << b.key;
        return out;
    }

private slots:
    void bar_keys_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("keys");
        const QStringList builtin = toolbar::builtin_keys();

        QTest::newRow("empty object") << "{}" << builtin;
        QTest::newRow("top level array") << R"([{"order": 1}])" << builtin;
        QTest::newRow("top level number") << "7" << builtin;
        // One member of the wrong type discards the whole configuration: x has a valid order, yet
        // the built-in bar comes back.
        QTest::newRow("member not an object") << R"({"cap_push_button": 3, "x": {"order": 1}})" << builtin;
        QTest::newRow("order not a number") << R"({"x": {"order": "1"}})" << builtin;
        // Equal orders keep file order; the entry without order goes last.
        QTest::newRow("orders 2, none, 1, 1")
            << R"({"a_btn": {"order": 2}, "b_btn": {}, "c_btn": {"order": 1}, "d_btn": {"order": 1}})"
            << QStringList{"c_btn", "d_btn", "a_btn", "b_btn"};
        // The entries with orders 1 and 3 drop out because "menu" and the empty string are not bar
        // positions. Orders 4 and 5 remain, so my_tool precedes cap_push_button; having no
        // position keeps an entry on the bar.
        QTest::newRow("ordered, positions filter first")
            << R"({"cap_push_button": {"order": 5, "position": "barra"},
                  "delete_push_button": {"order": 1, "position": "menu"},
                  "text_push_button": {"order": 3, "position": ""},
                  "my_tool": {"order": 4}})"
            << QStringList{"my_tool", "cap_push_button"};
        // The only order belongs to an entry in the menu, so the rest counts as unordered and
        // my_tool, which is not built in, is dropped.
        QTest::newRow("order on an entry off the bar does not count")
            << R"({"cap_push_button": {}, "my_tool": {}, "delete_push_button": {"order": 1, "position": "menu"}})"
            << QStringList{"cap_push_button"};
        // A null position counts as on the bar, while "altro" does not.
        QTest::newRow("no order: built-in order, built-in keys only")
            << R"({"text_push_button": {}, "my_tool": {}, "highway_road_type": {"position": "barra"},
                  "off_road_type": {"position": "altro"}, "porta_sotto_push_button": {"position": null}})"
            << QStringList{"porta_sotto_push_button", "highway_road_type", "text_push_button"};
        // Cutting 1.5 down to 1 would tie a with c, and file order would then put a first.
        QTest::newRow("fractional and negative orders")
            << R"({"a": {"order": 1.5}, "b": {"order": -3}, "c": {"order": 1}})"
            << QStringList{"b", "c", "a"};
    }
    void bar_keys()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, keys);
        QCOMPARE(keys_of(toolbar::bar_from_config(Json::parse(config.toStdString()))), keys);
    }

    void images_and_tooltips()
    {
        const auto bar = toolbar::bar_from_config(Json::parse(R"({
            "my_extra_tool": {"order": 1},
            "cap_push_button": {"order": 2, "off": "/abs/rest.png", "on": "", "tooltip": "Rotta"},
            "x": {"order": 3, "tooltip": "", "off": 12}
        })"));
        // A failed QCOMPARE leaves the function, so the indexing below never runs past a shorter
        // bar.
        QCOMPARE(bar.size(), size_t(3));
        QCOMPARE(bar[0].tooltip, QStringLiteral("my extra tool"));
        QCOMPARE(bar[0].off, QStringLiteral("Icons/BOTTONI/my_extra_tool_off.png"));
        QCOMPARE(bar[0].on, QStringLiteral("Icons/BOTTONI/my_extra_tool_on.png"));
        QCOMPARE(bar[1].off, QStringLiteral("/abs/rest.png"));
        // An empty path falls back to the name built from the key, as does the numeric "off" of x.
        QCOMPARE(bar[1].on, QStringLiteral("Icons/BOTTONI/cap_push_button_on.png"));
        QCOMPARE(bar[1].tooltip, QStringLiteral("Rotta"));
        QCOMPARE(bar[2].tooltip, QStringLiteral("x"));
        QCOMPARE(bar[2].off, QStringLiteral("Icons/BOTTONI/x_off.png"));
    }

    void builtin_bar_images()
    {
        const auto bar = toolbar::bar_from_config(Json::object());
        QCOMPARE(bar.size(), size_t(9));
        QCOMPARE(bar[0].key, QStringLiteral("porta_sotto_push_button"));
        QCOMPARE(bar[8].key, QStringLiteral("text_push_button"));
        for (const auto &b : bar) {
            QCOMPARE(b.off, QStringLiteral("Icons/BOTTONI/%1_off.png").arg(b.key));
            QCOMPARE(b.on, QStringLiteral("Icons/BOTTONI/%1_on.png").arg(b.key));
        }
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("no file") << QByteArray() << "{}";
        QTest::newRow("invalid json") << QByteArray("{\"a\": ") << "{}";
        // Loading does not check the shape; an array is turned into the built-in bar only by
        // bar_from_config.
        QTest::newRow("array kept as read") << QByteArray("[1,2]") << "[1,2]";
        // Deep nesting is refused like any unreadable file; the limit itself still reads.
        const QByteArray at_limit = nested_arrays(jsonutil::MAX_DEPTH);
        QTest::newRow("nested to the limit") << at_limit << QString::fromLatin1(at_limit);
        QTest::newRow("nested one level past") << nested_arrays(jsonutil::MAX_DEPTH + 1) << "{}";
        QTest::newRow("nested 100,000 deep")
            << "{\"a\": {\"tooltip\": " + nested_arrays(100000) + "}}" << "{}";
        // Member z must stay ahead of a, since equal orders rely on file order.
        QTest::newRow("utf-8 and member order")
            << QByteArray("{\"z\": {\"tooltip\": \"caf\xc3\xa9\"}, \"a\": {}}")
            << QString::fromUtf8("{\"z\":{\"tooltip\":\"caf\xc3\xa9\"},\"a\":{}}");
    }
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (!content.isEmpty()) {
            // The file closes at the end of this block, which flushes the bytes before the loader
            // reads them.
            QFile f(dir.filePath("toolbar_buttons.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QCOMPARE(QString::fromStdString(toolbar::load_buttons_config(dir.path()).dump()), expected);
    }

    void resolve_path()
    {
        QCOMPARE(toolbar::resolve_path("/prog", "Icons/BOTTONI/a_off.png"),
                 QStringLiteral("/prog/Icons/BOTTONI/a_off.png"));
        QCOMPARE(toolbar::resolve_path("/prog", "/elsewhere/b.png"), QStringLiteral("/elsewhere/b.png"));
    }

    void image_size_data()
    {
        QTest::addColumn<int>("h_bar");
        QTest::addColumn<QSize>("size");
        QTest::newRow("bar 40") << 40 << QSize(88, 34);
        // The other rows fit a width of 2.2 times the bar and a height of the bar less 6. Here
        // that gives 44 by 14, so both minimums apply.
        QTest::newRow("low bar keeps minimums") << 20 << QSize(60, 24);
        QTest::newRow("bar 50") << 50 << QSize(110, 44);
    }
    void image_size()
    {
        QFETCH(int, h_bar);
        QFETCH(QSize, size);
        QCOMPARE(toolbar::button_image_size(h_bar), size);
    }
};

// Runs with a QCoreApplication and needs no display, so the tests here must not create widgets or
// pixmaps.
QTEST_GUILESS_MAIN(TstToolbarConfig)
#include "tst_toolbar_config.moc"
