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

namespace {

// The 16 slot texts a list gives: its text entries, white elsewhere.
List slot_texts(const List& list)
{
    List texts;
    for (int slot = 0; slot < NUM_SLOTS; ++slot) {
        const bool text = slot < list.size() && list[slot].is_string();
        texts.append(text ? list[slot].as_string() : QStringLiteral("#ffffff"));
    }
    return texts;
}

}  // namespace

List stored_swatches()
{
    const QVariant stored = QSettings().value(SETTINGS_KEY);
    // A stored value that is not a text (a number, a list) counts as none.
    if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray)
        return slot_texts(parse_stored(stored.toString()));
    return slot_texts(List());
}

void load_into_dialog(const std::optional<List>& colours)
{
    load_list_into_dialog(colours ? slot_texts(*colours) : stored_swatches());
}

void load_list_into_dialog(const List& colours)
{
    for (int i = 0; i < QColorDialog::customCount() && i < colours.size(); ++i) {
        if (colours[i].is_string())
            QColorDialog::setCustomColor(i, QColor(colours[i].as_string()));
    }
}

AppContext::CustomColorsIo dialog_io()
{
    return {&read_from_dialog, &load_list_into_dialog};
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
