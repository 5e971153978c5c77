// Screen and master template bundles: export and import of one screen or
// master with the tags it references and the project's zone grid. The files
// and every text are the bundles core's; this is the window's side: file
// dialogs, the grid question, the name, the id and the project change.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/bundles/core/bundle_exchange.h"
#include "features/bundles/core/master_bundle.h"
#include "features/bundles/core/screen_bundle.h"
#include "shell/screen_bar.h"
#include "widgets/base/canvas.h"

#include <QSet>

#include <algorithm>
#include <climits>

namespace hmi {

namespace {

using bundles::ExchangeWords;

int bundle_grid_int(const Dict& grid, QStringView key)
{
    const double v = num(Value(grid), key, 0.0);
    // int() of the number, held within what the canvas takes.
    if (!(v > double(INT_MIN)))
        return INT_MIN;
    if (!(v < double(INT_MAX)))
        return INT_MAX;
    return int(v);
}

}  // namespace

void MainWindow::_maybe_adopt_bundle_grid(const Dict& grid_settings, const QString& dialog_title)
{
    const Dict project_grid = _doc().grid_settings();
    if (!bundles::bundle_grid_differs(grid_settings, project_grid))
        return;
    if (_prompter->question(this, dialog_title, bundles::grid_question_text(grid_settings, project_grid)) !=
        QMessageBox::Yes)
        return;
    // A grid without its zone counts and sizes cannot be laid out: the
    // project and the canvas keep theirs.
    if (!bundles::bundle_grid_applicable(grid_settings)) {
        _prompter->critical(this, dialog_title, bundles::grid_not_applicable_text());
        return;
    }
    _canvas->apply_grid(bundle_grid_int(grid_settings, u"zone_cols"), bundle_grid_int(grid_settings, u"zone_rows"),
                        bundle_grid_int(grid_settings, u"zone_w"), bundle_grid_int(grid_settings, u"zone_h"),
                        flag(Value(grid_settings), u"auto_display_sizing"),
                        num(Value(grid_settings), u"manual_scale", 1.0));
    _sync_grid_settings_from_canvas();
    _doc().grid_settings().set(QStringLiteral("hmi_model_name"), str(Value(grid_settings), u"hmi_model_name"));
    _sync_spinners();
    _update_grid_label();
    // The project's grid changed: it must be saved like any other change.
    _mark_unsaved();
}

namespace {

// The proposed file name: the record's name and the extension.
QString proposed_file(const Dict& record, const ExchangeWords& words)
{
    return str(Value(record), u"name", words.default_name) + words.extension;
}

}  // namespace

void MainWindow::_export_screen(int index)
{
    try {
        _save_current_screen();
        const List screens = _doc().screens();
        if (index < 0 || index >= screens.size() || !screens[index].is_dict())
            return;
        const Dict entry = screens[index].as_dict();
        const ExchangeWords& words = bundles::screen_words();
        const QString chosen = _prompter->get_save_file_name(this, QStringLiteral("Export Screen"),
                                                             proposed_file(entry, words), words.filter);
        if (chosen.isEmpty())
            return;
        const QString path = bundles::with_bundle_extension(chosen, words.extension);
        bundles::ExportResult result;
        try {
            result = bundles::export_screen(entry, _all_browsable_tags(), path, Value(_doc().grid_settings()));
        } catch (const bundles::BundleWriteError& e) {
            _prompter->critical(this, QStringLiteral("Export Screen"), bundles::write_failed_text(e.message()));
            return;
        }
        _prompter->information(this, QStringLiteral("Export Screen"),
                               bundles::export_report_text(words, str(Value(entry), u"name"), result));
    } catch (const std::exception& e) {
        get_logger(u"bundles").error("Export Screen failed: %s", QString::fromStdString(e.what()));
        _prompter->critical(this, QStringLiteral("Export Screen"), QString::fromStdString(e.what()));
    }
}

void MainWindow::_export_master(std::int64_t master_id)
{
    try {
        std::optional<Dict> master = _find_master(master_id);
        if (!master)
            return;
        // The bundle carries the layout shown on the canvas.
        if (_editing_master_id == master_id)
            _store_master_layer(master_id);
        const ExchangeWords& words = bundles::master_words();
        const QString chosen = _prompter->get_save_file_name(this, QStringLiteral("Export Master"),
                                                             proposed_file(*master, words), words.filter);
        if (chosen.isEmpty())
            return;
        const QString path = bundles::with_bundle_extension(chosen, words.extension);
        bundles::ExportResult result;
        try {
            result = bundles::export_master(*master, _all_browsable_tags(), path, Value(_doc().grid_settings()));
        } catch (const bundles::BundleWriteError& e) {
            _prompter->critical(this, QStringLiteral("Export Master"), bundles::write_failed_text(e.message()));
            return;
        }
        _prompter->information(this, QStringLiteral("Export Master"),
                               bundles::export_report_text(words, str(Value(*master), u"name"), result));
    } catch (const std::exception& e) {
        get_logger(u"bundles").error("Export Master failed: %s", QString::fromStdString(e.what()));
        _prompter->critical(this, QStringLiteral("Export Master"), QString::fromStdString(e.what()));
    }
}

namespace {

// The import steps shared by screens and masters, up to the name and id of
// the new record; none when the import ended (with its message, if any).
std::optional<bundles::ImportResult> read_bundle_for_import(MainWindow& w, bool screen, const List& existing,
                                                            const QString& id_key)
{
    widgets::Prompter& prompter = w.prompter();
    const ExchangeWords& words = screen ? bundles::screen_words() : bundles::master_words();
    const QString title = QStringLiteral("Import ") + words.title;
    const QString path = prompter.get_open_file_name(&w, title, QString(), words.filter);
    if (path.isEmpty())
        return std::nullopt;
    bundles::ImportResult bundle;
    try {
        bundle = screen ? bundles::import_screen(path) : bundles::import_master(path);
    } catch (const bundles::BundleError& e) {
        prompter.critical(&w, title, e.message());
        return std::nullopt;
    }
    // Before the name: an adopted grid stays even when the import is then
    // abandoned.
    w._maybe_adopt_bundle_grid(bundle.grid, title);

    const QString base = str(Value(bundle.record), u"name", words.default_name);
    const QSet<QString> taken = bundles::record_names(existing);
    QString final_name = base;
    if (taken.contains(base)) {
        const QString suggestion = bundles::imported_name_suggestion(base, taken);
        const std::optional<QString> entered =
            prompter.get_text(&w, title, bundles::name_prompt_text(words, base), suggestion);
        if (!entered)
            return std::nullopt;
        final_name = py_strip(*entered);
        if (final_name.isEmpty())
            final_name = suggestion;
        if (taken.contains(final_name)) {
            prompter.critical(&w, title, bundles::name_taken_text(words, final_name));
            return std::nullopt;
        }
    }
    bundle.record.set(QStringLiteral("name"), final_name);
    bundle.record.set(id_key, bundles::lowest_free_id(existing, id_key));
    return bundle;
}

}  // namespace

void MainWindow::_import_screen()
{
    try {
        List screens = _doc().screens();
        const std::optional<bundles::ImportResult> bundle =
            read_bundle_for_import(*this, true, screens, QStringLiteral("screen_id"));
        if (!bundle)
            return;
        const QStringList missing = bundles::missing_tag_names(bundle->tags, _doc().tags());
        screens.append(bundle->record);
        _doc().set(u"screens", screens);
        _screen_bar->refresh(screens, _current_screen);
        _refresh_project_explorer();
        _mark_unsaved();
        _prompter->information(this, QStringLiteral("Import Screen"),
                               bundles::import_report_text(bundles::screen_words(),
                                                           str(Value(bundle->record), u"name"), missing,
                                                           bundle->nav_warnings));
    } catch (const std::exception& e) {
        get_logger(u"bundles").error("Import Screen failed: %s", QString::fromStdString(e.what()));
        _prompter->critical(this, QStringLiteral("Import Screen"), QString::fromStdString(e.what()));
    }
}

void MainWindow::_import_master()
{
    try {
        List masters = _doc().masters();
        const std::optional<bundles::ImportResult> bundle =
            read_bundle_for_import(*this, false, masters, QStringLiteral("master_id"));
        if (!bundle)
            return;
        const QStringList missing = bundles::missing_tag_names(bundle->tags, _doc().tags());
        masters.append(bundle->record);
        // A project without the member held a new list: store it.
        _doc().set(u"masters", masters);
        _mark_unsaved();
        _prompter->information(this, QStringLiteral("Import Master"),
                               bundles::import_report_text(bundles::master_words(),
                                                           str(Value(bundle->record), u"name"), missing,
                                                           bundle->nav_warnings));
    } catch (const std::exception& e) {
        get_logger(u"bundles").error("Import Master failed: %s", QString::fromStdString(e.what()));
        _prompter->critical(this, QStringLiteral("Import Master"), QString::fromStdString(e.what()));
    }
}

}  // namespace hmi
