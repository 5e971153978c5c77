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

// Asks for the file, writes the bundle and reports: the steps that screen
// and master export share.
void export_bundle(MainWindow& w, const Dict& record, bool screen)
{
    const ExchangeWords& words = screen ? bundles::screen_words() : bundles::master_words();
    const QString title = QStringLiteral("Export ") + words.title;
    widgets::Prompter& prompter = w.prompter();
    const QString chosen = prompter.get_save_file_name(&w, title, proposed_file(record, words), words.filter);
    if (chosen.isEmpty())
        return;
    const QString path = bundles::with_bundle_extension(chosen, words.extension);
    const Value grid(w._doc().grid_settings());
    bundles::ExportResult result;
    try {
        result = screen ? bundles::export_screen(record, w._all_browsable_tags(), path, grid)
                        : bundles::export_master(record, w._all_browsable_tags(), path, grid);
    } catch (const bundles::BundleWriteError& e) {
        prompter.critical(&w, title, bundles::write_failed_text(e.message()));
        return;
    }
    prompter.information(&w, title, bundles::export_report_text(words, str(Value(record), u"name"), result));
}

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

// Reads a bundle, names the record and appends it to its list: the steps
// that screen and master import share. The screen bar and the tree show new
// screens at once; a new master shows when its manager closes.
void import_bundle(MainWindow& w, bool screen)
{
    const QString key = screen ? QStringLiteral("screens") : QStringLiteral("masters");
    List records = w._doc().list(key);
    const std::optional<bundles::ImportResult> bundle = read_bundle_for_import(
        w, screen, records, screen ? QStringLiteral("screen_id") : QStringLiteral("master_id"));
    if (!bundle)
        return;
    const QStringList missing = bundles::missing_tag_names(bundle->tags, w._doc().tags());
    records.append(bundle->record);
    // A project without the member held a new list: store it.
    w._doc().set(key, records);
    if (screen) {
        w._screen_bar->refresh(records, w._screens_ctl->current_screen);
        w._refresh_project_explorer();
    }
    w._mark_unsaved();
    const ExchangeWords& words = screen ? bundles::screen_words() : bundles::master_words();
    w.prompter().information(&w, QStringLiteral("Import ") + words.title,
                             bundles::import_report_text(words, str(Value(bundle->record), u"name"), missing,
                                                         bundle->nav_warnings));
}

// Runs one bundle command, reporting what escapes it under its title.
template <typename F>
void guarded(MainWindow& w, const QString& title, F&& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        get_logger(u"bundles").error("%s failed: %s", title, QString::fromStdString(e.what()));
        w.prompter().critical(&w, title, QString::fromStdString(e.what()));
    }
}

}  // namespace

void MainWindow::_export_screen(int index)
{
    guarded(*this, QStringLiteral("Export Screen"), [&] {
        _save_current_screen();
        const List screens = _doc().screens();
        if (index >= 0 && index < screens.size() && screens[index].is_dict())
            export_bundle(*this, screens[index].as_dict(), true);
    });
}

void MainWindow::_export_master(std::int64_t master_id)
{
    guarded(*this, QStringLiteral("Export Master"), [&] {
        const std::optional<Dict> master = _find_master(master_id);
        if (!master)
            return;
        // The bundle carries the layout shown on the canvas.
        if (_screens_ctl->editing_master_id == master_id)
            _store_master_layer(master_id);
        export_bundle(*this, *master, false);
    });
}

void MainWindow::_import_screen()
{
    guarded(*this, QStringLiteral("Import Screen"), [&] { import_bundle(*this, true); });
}

void MainWindow::_import_master()
{
    guarded(*this, QStringLiteral("Import Master"), [&] { import_bundle(*this, false); });
}

}  // namespace hmi
