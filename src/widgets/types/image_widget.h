// Image ("ImageWidget"): a picture embedded in the record as base64 text,
// placed by one of four scale modes, and any number of image states, each a
// trigger value and a picture of its own: while the bound tag's value
// matches a state's trigger, the first such state with a picture is shown
// instead. Never rotated; writes no tag.
//
// Pictures are decoded only when their text changes and kept decoded; the
// scaled copy a paint needs is kept per (picture, size, mode), and a value
// repaints only when it changes the picture shown. What a paint draws (the
// picture as placed, where, clipped or not) is worked out when the picture,
// the size or the mode changes, so a repaint only draws it. While that
// picture covers the whole widget with opaque pixels the widget tells Qt so,
// and the canvas behind it is not painted first.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QPixmap>
#include <QSize>

#include <optional>
#include <vector>

namespace hmi::widgets {

// One image state. The record's own keys come first; keys it does not know
// are kept after them, and an entry that is not a record at all is kept as
// it stands (it matches nothing and has no picture).
struct ImageState {
    Value trigger = QString();
    Value image_data = QString();
    Value image_name = QString();
    Dict extra;
    std::optional<Value> not_a_record;

    static ImageState from_value(const Value& v);
    Value to_value() const;
};

class ImageWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ImageWidget";
    static constexpr QStringView PLACEHOLDER = u"No Image\n(double-click to browse)";

    explicit ImageWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // Stores the value as received; repaints when the picture shown changes.
    void set_value(const Value& value) override;

    // The base picture from a file: false (and nothing changed) when the file
    // cannot be read. Bytes that are no picture are embedded all the same.
    bool load_from_file(const QString& path);
    bool load_state_from_file(int index, const QString& path);

    // The designer's picture dialog (through the canvas's prompter). A file
    // that cannot be read is reported and changes nothing; a picked picture
    // is one undo step of the canvas.
    Q_INVOKABLE void browse_image();
    Q_INVOKABLE void browse_state_image(int index);
    Q_INVOKABLE void clear_image();
    Q_INVOKABLE void clear_state_image(int index);
    // A new state whose trigger is the number of states before it, as text.
    Q_INVOKABLE void add_state();
    Q_INVOKABLE void remove_state(int index);

    // The picture a paint shows now: the first matching state's picture,
    // else the base picture; null when the placeholder is shown.
    const QPixmap& _active_pixmap() const;
    const QPixmap& pixmap() const { return _base.pixmap; }
    const QPixmap& state_pixmap(int index) const;
    const Value& value() const { return _value; }
    // How many times a picture text was decoded, for tests.
    int decode_count() const { return _decodes; }
    // Whether a paint covers every pixel with an opaque picture, for tests.
    bool paints_opaquely() const { return _shown.opaque; }

    // Record fields, kept as stored.
    Value image_data = QString();
    Value image_name = QString();
    Value scale_mode = QStringLiteral("Fit");
    std::vector<ImageState> states;

protected:
    void paint_content(QPainter& painter) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A decoded picture and the text it came from.
    struct Decoded {
        QString text;
        bool done = false;  // `text` has been decoded (or found corrupt)
        QPixmap pixmap;
    };
    void _reload_pixmap();
    void _reload_state_pixmap(int index);
    void _decode_into(Decoded& slot, const Value& text);
    // Asks for a picture file: its path, or empty when cancelled.
    QString _pick_file();
    void _report_unreadable(const QString& path);
    void _repaint_if_changed();
    // Works out what a paint draws from the active picture, the size and
    // the mode, and repaints.
    void _show_again();
    const QPixmap& _scaled(const QPixmap& pm, QSize size, Qt::AspectRatioMode aspect);

    // The base picture, and one entry per state at the same index.
    Decoded _base;
    std::vector<Decoded> _state_decoded;
    Value _value = QString();
    std::optional<Value> _states_not_a_list;
    int _decodes = 0;

    // What a paint draws.
    struct Shown {
        qint64 source_key = 0;  // the active picture's cache key; 0: none
        QPixmap pixmap;         // as drawn (scaled or not); null: the placeholder
        QPoint at;
        bool clip = false;
        bool opaque = false;  // covers the widget with opaque pixels
    };
    Shown _shown;

    struct Scaled {
        qint64 key = 0;
        QSize size;
        Qt::AspectRatioMode aspect = Qt::KeepAspectRatio;
        QPixmap pixmap;
    };
    // A few recent copies: enough for the pictures a tag switches between.
    std::vector<Scaled> _scaled_cache;
};

}  // namespace hmi::widgets
