// FlowLayout: items in insertion order, wrapped onto lines as wide as the layout.
#include "ui/diagram/flow_layout.h"

#include <QWidget>

#include <algorithm>

// Fills lines from left to right with items at their size hints and starts a new line when the
// next item would pass the right edge. One pass, _do_layout, serves both heightForWidth, which
// measures, and setGeometry, which places, so the height promised to the parent matches the
// positions given later.
FlowLayout::FlowLayout(QWidget *parent, int margin, int hspacing, int vspacing,
                       std::optional<QMargins> margins)
    : QLayout(parent), _hspacing(hspacing), _vspacing(vspacing)
{
    setContentsMargins(margins.value_or(QMargins(margin, margin, margin, margin)));
}

FlowLayout::~FlowLayout()
{
    // takeAt drops the item from the list before it is deleted; the widgets themselves stay with
    // their parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return _do_layout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _do_layout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // The widest and the tallest item set the minimum, so the layout may shrink to one column; the
    // wrapped height comes from heightForWidth.
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::_do_layout(const QRect &rect, bool test_only) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // The last pixel column inside the usable area.
    const int right_edge = area.x() + area.width() - 1;
    int x = rect.x() + m.left();
    int y = rect.y() + m.top();
    int line_height = 0;
    for (QLayoutItem *item : _items) {
        const QSize hint = item->sizeHint();
        // At width 100 without margins and with spacing 6, items 45 wide start at 0 and 51; the
        // third, at 102, goes to x 0 on the next line. The line_height test keeps an item wider
        // than the line from leaving an empty line above it.
        if (x + hint.width() > right_edge && line_height > 0) {
            x = area.x();
            y = y + line_height + _vspacing;
            line_height = 0;
        }
        if (!test_only)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = x + hint.width() + _hspacing;
        line_height = std::max(line_height, hint.height());
    }
    return y + line_height - rect.y() + m.bottom();
}
