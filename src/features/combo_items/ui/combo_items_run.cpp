#include "features/combo_items/ui/combo_items_run.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "features/combo_items/core/combo_item_store.h"

#include <exception>

namespace hmi {

bool open_combo_items_for_run(ComboItems& store, const std::function<QString()>& db_path,
                              widgets::Prompter& prompter, QWidget* parent)
{
    QString path;
    QString message;
    try {
        path = db_path();
        store.set_active_db(path);
        return store.is_open();
    } catch (const ComboItemsOpenError& e) {
        message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // A file that opens but is no database, or a folder for it that
        // cannot be had, is as unusable as one that does not open.
        message = QString::fromUtf8(ComboItemsOpenError(path, QString::fromUtf8(e.what())).what());
    }
    store.close();
    get_logger(u"combo_items").warning("%s", message);
    prompter.warning(parent, QStringLiteral("Combo Box"), message);
    return false;
}

}  // namespace hmi
