// The shared colour dialog and the colour buttons and swatches built on it.
#include "properties/properties_panel.h"

#include "dialogs/prompter.h"
#include "properties/property_style.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QColorDialog>
#include <QPushButton>

namespace hmi {

using widgets::HMIWidget;

QColor PropertiesPanel::_get_color(const QString& current)
{
    const QPointer<PropertiesPanel> self(this);
    _shared_color_dialog->setCurrentColor(QColor(current));
    const int result = _prompter->exec(_shared_color_dialog);
    if (!self)
        return QColor();
    // Swatches added with "Add to Custom Colors" stay in the grid however
    // the dialog was closed, so the grid is reported after every use.
    if (_custom_colors_changed_cb) {
        List names;
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            names.append(QColorDialog::customColor(i).name());
        _custom_colors_changed_cb(names);
    }
    if (!self || result != QDialog::Accepted)
        return QColor();
    return _shared_color_dialog->currentColor();
}

void PropertiesPanel::_pick_into(HMIWidget* w, const QString& attr, const QString& def, QPushButton* button,
                                 QString (*style)(const QString&), const Hook& on_update)
{
    const QPointer<PropertiesPanel> self(this);
    const QPointer<HMIWidget> target(w);
    const QPointer<QPushButton> guard(button);
    const std::uint64_t generation = _form_generation;
    const Value current = record_value(*w, attr, def);
    const QColor chosen = _get_color(value_text(current));
    // The dialog is modal, but tag values keep arriving while it is open:
    // the widget may be gone, or no longer shown, when it closes.
    if (!self || !chosen.isValid() || !_still_shows(target, generation) || !is_live(guard))
        return;
    const QString name = chosen.name();
    _apply_to(
        target,
        [&](HMIWidget& t) {
            set_record_value(t, attr, name);
            if (guard)
                guard->setStyleSheet(style(name));
            if (on_update)
                on_update(t);
        },
        EditKind::ColorPick);
}

QPushButton* PropertiesPanel::_color_button(HMIWidget* w, const QString& attr, Hook on_update, const QString& def,
                                            QWidget* parent)
{
    return _color_button_for(_target_of(w), attr, std::move(on_update), def, parent);
}

QPushButton* PropertiesPanel::_color_button_for(const Target& target, const QString& attr, Hook on_update,
                                                const QString& def, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setFixedHeight(22);
    const Loader load = [b, attr, def](HMIWidget& t) {
        const QString style = color_button_style(value_text(record_value(t, attr, def)));
        // A new sheet polishes the button again: only when it changes.
        if (b->styleSheet() != style)
            b->setStyleSheet(style);
    };
    // A button kept for the next widget shows its colour too.
    if (target == _bind_target)
        _bind(**target, load);
    else
        load(**target);
    connect(b, &QPushButton::clicked, this, [this, target, b, attr, def, on_update] {
        if (HMIWidget* wp = *target)
            _guarded("picking a colour", [&] { _pick_into(wp, attr, def, b, color_button_style, on_update); });
    });
    return b;
}

QPushButton* PropertiesPanel::_color_swatch(HMIWidget* w, const QString& attr, const QString& def, Hook on_update,
                                            QWidget* parent)
{
    auto* b = new QPushButton(parent);
    _bind(*w, [b, attr, def](HMIWidget& t) {
        const QString style = color_swatch_style(value_text(record_value(t, attr, def)));
        if (b->styleSheet() != style)
            b->setStyleSheet(style);
    });
    connect(b, &QPushButton::clicked, this, [this, target = _target_of(w), b, attr, def, on_update] {
        if (HMIWidget* wp = *target)
            _guarded("picking a colour", [&] { _pick_into(wp, attr, def, b, color_swatch_style, on_update); });
    });
    return b;
}

}  // namespace hmi
