// The tulip canvas: one note's junction diagram (IN/OUT vectors, branches, icons) and its editing.
#pragma once

#include "app/json_util.h"
#include "track/track_point.h"
#include "ui/diagram/note_picture.h"

#include <QFrame>
#include <QPen>
#include <QPointF>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// One record inside a JSON value held by shared ownership: entry `index` of an array, or, with
// no index, the held value itself (a single Bivio stored by an old roadbook). get() resolves the
// slot at every use, so a list that shrank or changed type gives nullptr instead of dangling.
struct JsonSlot {
    std::shared_ptr<Json> holder;
    std::optional<size_t> index;

    Json *get() const;
    explicit operator bool() const { return get() != nullptr; }
};

// Reference design. The canvas never owns the records of its note: after set_point(p) it keeps
// the TrackPointPtr, and `bivi_lista` / `icons` are aliasing shared_ptrs to p->bivio / p->icone
// (they keep the point alive, so nothing dangles while the store is reshaped before the
// deferred rebuild). Every edit through the canvas is therefore in the store at once.
//
// The setters taking `const Json &` link to the point when given the linked point's own field
// (canvas->set_bivio(p->bivio), canvas->set_icons(p->icone)); any other value is copied into
// storage owned by the canvas and is not linked to any point (a test, or an empty list the
// caller builds). A single Bivio record is viewed as a one-entry list; when it is the point's
// field the canvas edits that very record.
class VectorCanvas : public QFrame {
    Q_OBJECT

public:
    explicit VectorCanvas(QWidget *parent = nullptr);

    // Finds the image of an icon by its file name in the icon folders (resolve_icon_path);
    // nothing when it is not there. A record's "file" is never opened as it stands: a roadbook
    // could point it at any file, a device or a FIFO. One finder serves every canvas; without
    // one no icon image is drawn.
    using IconFinder = std::function<std::optional<QString>(const QString &name)>;
    static void set_icon_finder(IconFinder finder);
    // The image path of an icon record: the base name of its "file" (else its "name") found
    // by the finder, as the exports read it; nothing when it has no name or the finder does not
    // know it.
    static std::optional<QString> icon_image_path(const Json &record);

    // ---- model
    std::optional<double> b_in, b_out;  // bearings of the arriving and leaving road
    Json style_in, style_out;           // road-type style records of the IN/OUT pens
    bool is_selected = false;           // the OUT vector shows its selection tick

    // All junction branches: null for none; else a JSON array (or a single record seen as a
    // one-entry list). Read it through bivi_count()/bivi_at().
    std::shared_ptr<Json> bivi_lista;
    // The current branch: handles shown, dragged, acted on by the toolbar.
    JsonSlot bivio;
    bool bivio_selected = false;
    std::optional<int> bivio_selected_idx;  // kept by the toolbar's add/delete actions only

    // The note's icon list (a JSON array; never null). Entries are IconPlacement records.
    std::shared_ptr<Json> icons;
    std::optional<int> icon_selected_idx;
    // Per icon, in widget coordinates, rebuilt by every paint; indexed like `icons`.
    std::vector<QRect> _icon_rects_widget;
    std::vector<QRect> _icon_rot_rects_widget;

    // ---- drag state
    enum class DragMode { None, Translate, Rotate };
    DragMode _drag_mode = DragMode::None;
    double _bivio_len = 0.0;
    QPointF _drag_handle_offset{0.0, 0.0};  // centre frame
    QPointF _handle_start{0.0, 0.0};
    QPointF _seg_start_pv{0.0, 0.0};
    QPointF _seg_start_pt{0.0, 0.0};
    bool _icon_rotating = false;
    QPointF _icon_rot_pivot_w{0.0, 0.0};    // widget coordinates
    double _icon_rot_start_mouse_angle = 0.0;
    double _icon_rot_start_icon_angle = 0.0;
    bool _icon_dragging = false;
    QPointF _icon_drag_offset_w{0.0, 0.0};  // widget coordinates
    QPointF _icon_start_pos{0.0, 0.0};      // centre frame: the icon's place when pressed
    // The pressed record as it was, and where the press was: a release that leaves it in its
    // place (a click, a drag of zero length, a turn by nothing) puts it back to the byte and
    // reports nothing.
    Json _press_record;
    Json _press_field;                      // the whole branch or icon list at the press
    QPointF _press_pos{0.0, 0.0};           // widget coordinates

    // What a gesture (on release) or a canvas key changed: the kind, and the note's field (its
    // branches, or its icon list) before and after. The canvas already holds the value after.
    struct Edit {
        enum class Kind { BranchMove, BranchRotate, IconMove, IconRotate, IconFlip };
        Kind kind;
        Json before, after;
    };

    // ---- callbacks (an empty one is skipped)
    std::function<void()> on_clicked;        // press on the centre, after on_blank_clicked
    std::function<void()> on_bivio_clicked;  // press that selects a junction branch
    std::function<void()> on_blank_clicked;  // press on the centre or on a blank spot
    std::function<void(const Edit &)> on_edited;  // end of a drag, H flip

    // ---- setters (each schedules a repaint)
    // Links the canvas to its note's point: keeps p, sets the branches from p->bivio as
    // set_bivio does, makes `icons` p->icone itself (when it is a list) and shows the tulip of
    // p->picture. Null unlinks.
    void set_point(TrackPointPtr p);
    const TrackPointPtr &point() const { return _point; }

    // Stores both bearings as given; a style replaces the current one only when it is an object.
    void set_bearings(std::optional<double> b_in, std::optional<double> b_out,
                      const Json &style_in, const Json &style_out);
    void set_selected(bool sel);
    void set_bivio_selected(bool sel);
    // A list becomes bivi_lista (linked when it is the point's field), a single record a
    // one-entry list, anything else none. The current branch is left as it was.
    void set_bivi_lista(const Json &data);
    // As set_bivi_lista, and the current branch becomes the last entry (none for an empty list).
    void set_bivio(const Json &d);
    // `icons` becomes that list (linked when it is the point's field); a non-list gives a new
    // empty list.
    void set_icons(const Json &icons_list);
    // Appends an IconPlacement record to `icons`; anything but an object is ignored.
    void add_icon(const Json &icon_dict);
    // The tulip another editor drew (a data URL or SVG text; null for none), painted behind
    // everything else; decoded when it differs from the one shown.
    void set_picture(const Json &source);
    const NotePicture *picture() const { return _picture.get(); }

    // ---- access helpers for the main window
    size_t bivi_count() const;
    Json *bivi_at(size_t i) const;          // nullptr out of range
    JsonSlot bivi_slot(size_t i) const;     // a slot for entry i of bivi_lista
    Json *current_bivio() const { return bivio.get(); }
    Json &icon_list() const { return *icons; }
    Json *selected_icon() const;            // nullptr when none or out of range

    // Pen of the IN/OUT vectors from a road-type style record.
    QPen _pen_for(const Json &sty) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _paint_branches(QPainter &p);
    void _paint_icons(QPainter &p);
    // Press steps; each returns true when it decided the press.
    bool _press_icons(QPointF p, QPoint pi, QPointF c);
    bool _press_branch(QPointF q);

    // The shared value for `v`: an alias of the point's field when v is that field, else a copy.
    std::shared_ptr<Json> _ref_for(const Json &v) const;
    // Fires on_edited; when the receiver stored the list in the linked point, `icons` follows
    // the point's list from then on.
    void _report_icons(Edit::Kind kind, Json before);
    void _fire(const std::function<void()> &cb);
    void _report(const Edit &e);

    TrackPointPtr _point;
    PictureSlot _picture;
};
