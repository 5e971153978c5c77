// A widget of a type this version does not build (yet): it keeps the record
// it was given and writes it back unchanged, so a project or clipboard holding
// such widgets loses nothing. It draws a labelled frame and takes part in
// moving, resizing, grouping and the other common edits like any widget.
#pragma once

#include "widgets/base/hmi_widget.h"

#include <QFont>
#include <QStaticText>

namespace hmi::widgets {

class PlaceholderWidget : public HMIWidget {
    Q_OBJECT

public:
    explicit PlaceholderWidget(const QString& type_name, QWidget* parent = nullptr);

    QString typeName() const override { return _type; }

    // The kept record, with the common keys that were edited since it was
    // applied set to their new values; every other key and value (kinds and
    // order included) as given.
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // Takes a layout's record: the widget is placed from `scaled` (the
    // record at the canvas zoom) and keeps `record` to write back.
    void apply_layout_record(const Dict& scaled, const Dict& record);

protected:
    void paint_content(QPainter& painter) override;

private:
    QString _type;
    // Until a record is applied the widget writes its type's default record
    // (made when asked: a layout's widgets get theirs at once).
    bool _fresh = true;
    Dict _record;      // the record as given
    Dict _as_applied;  // the common keys as the widget took them from it
    // The caption as last laid out, with what it was laid out for.
    QStaticText _caption;
    int _caption_width = -1;
    QFont _caption_font;
};

}  // namespace hmi::widgets
