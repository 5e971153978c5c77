#include "shell/custom_colors.h"

#include "core/json.h"

#include <QColor>
#include <QColorDialog>
#include <QSettings>

namespace hmi::custom_colors {

List parse_stored(const QString& stored)
{
    if (stored.isEmpty())
        return List();
    try {
        const Value parsed = json_parse(QStringView(stored));
        if (parsed.is_list())
            return parsed.as_list();
    } catch (const JsonError&) {
        // An unreadable value gives white slots, without a message.
    }
    return List();
}

void load_into_dialog(const std::optional<List>& colours)
{
    List list;
    if (colours) {
        list = *colours;
    } else {
        const QVariant stored = QSettings().value(SETTINGS_KEY);
        // A stored value that is not a text (a number, a list) counts as none.
        if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray)
            list = parse_stored(stored.toString());
    }
    for (int slot = 0; slot < NUM_SLOTS; ++slot) {
        QString text = QStringLiteral("#ffffff");
        if (slot < list.size() && list[slot].is_string())
            text = list[slot].as_string();
        QColorDialog::setCustomColor(slot, QColor(text));
    }
}

List read_from_dialog()
{
    List colours;
    for (int slot = 0; slot < NUM_SLOTS; ++slot)
        colours.append(QColorDialog::customColor(slot).name());
    return colours;
}

void save_to_settings(const List& colours)
{
    QSettings().setValue(SETTINGS_KEY, json_dump_string(Value(colours), -1));
}

}  // namespace hmi::custom_colors
