// Tests of FlowLayout: the wrapping pass, its height for a width, item access and sizes.
#include "ui/diagram/flow_layout.h"

#include <QPointer>
#include <QSpacerItem>
#include <QWidget>
#include <QtTest>

using Sizes = QList<QSize>;
using Points = QList<QPoint>;
// QFETCH takes a row's values back out of QVariant, which needs both list types known as
// metatypes.
Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(Points)

class TestFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void pass_data();
    void pass();
    void heightForWidth_moves_nothing();
    void item_access();
    void sizes_and_margins();
    void lays_out_widgets();
};

// A flow 300 px wide with margins 6: the usable columns run 6 ... 293.
void TestFlowLayout::pass_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<int>("hspacing");
    QTest::addColumn<Points>("expected");
    QTest::addColumn<int>("height");

    // Each x is the last one plus width and spacing: 6, 6 + 100 + 6 = 112, then 218. The third
    // item stays because 218 + 75 = 293 is not past 293. The height is margin, line and margin: 6
    // + 39 + 6 = 51.
    QTest::newRow("ends on the last column 293")
        << Sizes{{100, 39}, {100, 39}, {75, 39}} << 6
        << Points{{6, 6}, {112, 6}, {218, 6}} << 51;
    // 218 + 76 = 294 is past 293, so the item goes back to x 6, one line down at 6 + 39 + 6 = 51.
    QTest::newRow("one pixel past 293 wraps")
        << Sizes{{100, 39}, {100, 39}, {76, 39}} << 6
        << Points{{6, 6}, {112, 6}, {6, 51}} << 96;
    // An item at the start of a line is not wrapped, as the next line would be no wider.
    QTest::newRow("first item wider than the area stays")
        << Sizes{{400, 20}, {10, 10}} << 6
        << Points{{6, 6}, {6, 32}} << 48;
    QTest::newRow("a wide item after another starts a line, and stays there")
        << Sizes{{10, 10}, {400, 20}, {10, 10}} << 6
        << Points{{6, 6}, {6, 22}, {6, 48}} << 64;
    // The tallest item sets the line's height: the third starts at 6 + 39 + 6 = 51, although its
    // neighbour is only 20 high.
    QTest::newRow("top-aligned in a line of mixed heights")
        << Sizes{{39, 39}, {39, 20}, {250, 10}} << 2
        << Points{{6, 6}, {47, 6}, {6, 51}} << 67;
    // The sixth tile ends at 231 + 39 = 270; the seventh would reach 276 + 39 = 315.
    QTest::newRow("seven 39-px tiles, the seventh wraps")
        << Sizes(7, QSize(39, 39)) << 6
        << Points{{6, 6}, {51, 6}, {96, 6}, {141, 6}, {186, 6}, {231, 6}, {6, 51}} << 96;
}

void TestFlowLayout::pass()
{
    QFETCH(Sizes, sizes);
    QFETCH(int, hspacing);
    QFETCH(Points, expected);
    QFETCH(int, height);

    // The QMargins argument takes the place of the single margin, 0 here.
    FlowLayout flow(nullptr, 0, hspacing, 6, QMargins(6, 6, 6, 6));
    QList<QSpacerItem *> items;
    for (const QSize &s : sizes) {
        items << new QSpacerItem(s.width(), s.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
        flow.addItem(items.last());
    }
    // Asked before setGeometry, so the height cannot come from an earlier layout pass.
    QCOMPARE(flow.heightForWidth(300), height);
    flow.setGeometry(QRect(0, 0, 300, 500));
    QCOMPARE(flow.geometry(), QRect(0, 0, 300, 500));
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i]->geometry().topLeft(), expected[i]);
        QCOMPARE(items[i]->geometry().size(), sizes[i]);
    }
}

void TestFlowLayout::heightForWidth_moves_nothing()
{
    FlowLayout flow(nullptr, 6);
    auto *a = new QSpacerItem(100, 30, QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *b = new QSpacerItem(100, 30, QSizePolicy::Fixed, QSizePolicy::Fixed);
    flow.addItem(a);
    flow.addItem(b);
    // The rectangle starts away from the origin, and the items must follow it: x is 10 + 6 + 100 +
    // 6 = 122 and y is 20 + 6 = 26.
    flow.setGeometry(QRect(10, 20, 400, 100));
    QCOMPARE(b->geometry().topLeft(), QPoint(122, 26));
    QVERIFY(flow.hasHeightForWidth());
    // Too narrow for both: two lines, while the items stay where setGeometry put them.
    QCOMPARE(flow.heightForWidth(150), 6 + 30 + 6 + 30 + 6);
    QCOMPARE(flow.heightForWidth(400), 6 + 30 + 6);
    QCOMPARE(b->geometry().topLeft(), QPoint(122, 26));
}

void TestFlowLayout::item_access()
{
    FlowLayout flow;
    QCOMPARE(flow.count(), 0);
    QVERIFY(!flow.itemAt(0));
    QVERIFY(!flow.takeAt(0));
    auto *a = new QSpacerItem(1, 1);
    auto *b = new QSpacerItem(2, 2);
    flow.addItem(a);
    flow.addItem(b);
    QCOMPARE(flow.count(), 2);
    QCOMPARE(flow.itemAt(0), a);
    QCOMPARE(flow.itemAt(1), b);
    QVERIFY(!flow.itemAt(2));
    QVERIFY(!flow.itemAt(-1));
    // An index out of range gives null and removes nothing: the takeAt(0) below still finds the
    // first item.
    QVERIFY(!flow.takeAt(5));
    // takeAt hands the item over to the caller, so the test deletes it. The next item moves down
    // to index 0.
    QCOMPARE(flow.takeAt(0), a);
    delete a;
    QCOMPARE(flow.count(), 1);
    QCOMPARE(flow.itemAt(0), b);
    QCOMPARE(flow.expandingDirections(), Qt::Orientations());
}

void TestFlowLayout::sizes_and_margins()
{
    FlowLayout flow(nullptr, 3, 6, 6, QMargins(1, 2, 4, 8));
    QCOMPARE(flow.contentsMargins(), QMargins(1, 2, 4, 8));
    flow.addItem(new QSpacerItem(50, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    flow.addItem(new QSpacerItem(20, 40, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // Width and height come from different items, the widest (50) and the tallest (40), plus the
    // margins 1 + 4 and 2 + 8.
    QCOMPARE(flow.minimumSize(), QSize(50 + 5, 40 + 10));
    QCOMPARE(flow.sizeHint(), flow.minimumSize());

    FlowLayout plain(nullptr, 3);
    QCOMPARE(plain.contentsMargins(), QMargins(3, 3, 3, 3));
    QCOMPARE(plain.horizontalSpacing(), 6);
    QCOMPARE(plain.verticalSpacing(), 6);
}

void TestFlowLayout::lays_out_widgets()
{
    QWidget host;
    auto *flow = new FlowLayout(&host, 6);
    QPointer<QWidget> tiles[3];
    for (auto &t : tiles) {
        // The host owns the layout and the tiles and deletes them when it goes out of scope.
        t = new QWidget(&host);
        t->setFixedSize(120, 39);
        flow->addWidget(t);
    }
    host.resize(300, 200);
    host.show();
    // The positions are read only once the host is shown, as that is when its layout has run. The
    // third tile would reach 258 + 120 = 378, so it wraps.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(tiles[0]->geometry(), QRect(6, 6, 120, 39));
    QCOMPARE(tiles[1]->geometry(), QRect(132, 6, 120, 39));
    QCOMPARE(tiles[2]->geometry(), QRect(6, 51, 120, 39));
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout_widgets.moc"
