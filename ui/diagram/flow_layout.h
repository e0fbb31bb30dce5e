// FlowLayout: a layout that places its items left to right and wraps them onto new lines.
#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class FlowLayout : public QLayout {
public:
    // `margin` on every side, unless `margins` gives the four sides.
    explicit FlowLayout(QWidget *parent = nullptr, int margin = 0, int hspacing = 6,
                        int vspacing = 6, std::optional<QMargins> margins = std::nullopt);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    int horizontalSpacing() const { return _hspacing; }
    int verticalSpacing() const { return _vspacing; }

private:
    // Places the items inside `rect` (only measures when test_only) and returns the height used.
    int _do_layout(const QRect &rect, bool test_only) const;

    QList<QLayoutItem *> _items;
    int _hspacing;
    int _vspacing;
};
