#include "features/bundles/ui/bundles_module.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/bundles/core/bundle_exchange.h"
#include "features/bundles/core/master_bundle.h"
#include "features/bundles/core/screen_bundle.h"
#include "kit/feature_registration.h"
#include "project/screen_names.h"
#include "runtime/project_session.h"

#include <QMessageBox>
#include <QSet>

#include <climits>
#include <optional>

namespace hmi {

namespace {

using bundles::ExchangeWords;

ProjectDocument& doc_of(FeatureHost& host)
{
    return host.host_session().document();
}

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

// The proposed file name: the record's name and the extension, without a
// folder: a name stored before the screen-name rule has what the rule
// refuses (a slash, a line break) made "-".
QString proposed_file(const Dict& record, const ExchangeWords& words)
{
    return fit_screen_name(str(Value(record), u"name", words.default_name)) + words.extension;
}

// Asks for the file, writes the bundle and reports: the steps that screen
// and master export share.
void export_bundle(FeatureHost& host, const Dict& record, bool screen)
{
    const ExchangeWords& words = screen ? bundles::screen_words() : bundles::master_words();
    const QString title = QStringLiteral("Export ") + words.title;
    widgets::Prompter& prompter = host.host_prompter();
    QWidget* window = host.host_window();
    const QString chosen = prompter.get_save_file_name(window, title, proposed_file(record, words), words.filter);
    if (chosen.isEmpty())
        return;
    const QString path = bundles::with_bundle_extension(chosen, words.extension);
    const Value grid(doc_of(host).grid_settings());
    const List tags = host.host_session().browsable_tags();
    bundles::ExportResult result;
    try {
        result = screen ? bundles::export_screen(record, tags, path, grid)
                        : bundles::export_master(record, tags, path, grid);
    } catch (const bundles::BundleWriteError& e) {
        prompter.critical(window, title, bundles::write_failed_text(e.message()));
        return;
    }
    prompter.information(window, title, bundles::export_report_text(words, str(Value(record), u"name"), result));
}

// The import steps shared by screens and masters, up to the name and id of
// the new record; none when the import ended (with its message, if any).
std::optional<bundles::ImportResult> read_bundle_for_import(FeatureHost& host, bool screen, const List& existing,
                                                            const QString& id_key)
{
    widgets::Prompter& prompter = host.host_prompter();
    QWidget* window = host.host_window();
    const ExchangeWords& words = screen ? bundles::screen_words() : bundles::master_words();
    const QString title = QStringLiteral("Import ") + words.title;
    const QString path = prompter.get_open_file_name(window, title, QString(), words.filter);
    if (path.isEmpty())
        return std::nullopt;
    bundles::ImportResult bundle;
    try {
        bundle = screen ? bundles::import_screen(path) : bundles::import_master(path);
    } catch (const bundles::BundleError& e) {
        prompter.critical(window, title, e.message());
        return std::nullopt;
    }
    // Before the name: an adopted grid stays even when the import is then
    // abandoned.
    BundlesModule::maybe_adopt_bundle_grid(host, bundle.grid, title);

    // A screen bundle written before the screen-name rule may carry a name
    // it refuses: the screen comes in under the name made fit, which the
    // report shows.
    const QString stored = str(Value(bundle.record), u"name", words.default_name);
    const QString base = screen ? fit_screen_name(stored) : stored;
    const QSet<QString> taken = bundles::record_names(existing);
    QString final_name = base;
    if (taken.contains(base)) {
        const QString suggestion = bundles::imported_name_suggestion(base, taken);
        const std::optional<QString> entered =
            prompter.get_text(window, title, bundles::name_prompt_text(words, base), suggestion);
        if (!entered)
            return std::nullopt;
        final_name = py_strip(*entered);
        if (final_name.isEmpty())
            final_name = suggestion;
        if (taken.contains(final_name)) {
            prompter.critical(window, title, bundles::name_taken_text(words, final_name));
            return std::nullopt;
        }
        if (const QString problem = screen ? screen_name_problem(final_name) : QString(); !problem.isEmpty()) {
            prompter.critical(window, title, problem);
            return std::nullopt;
        }
    }
    bundle.record.set(QStringLiteral("name"), final_name);
    bundle.record.set(id_key, lowest_free_id(existing, id_key));
    return bundle;
}

// Reads a bundle, names the record and appends it to its list: the steps
// that screen and master import share. The screen bar and the tree show new
// screens at once; a new master shows when its manager closes.
void import_bundle(FeatureHost& host, bool screen)
{
    ProjectDocument& doc = doc_of(host);
    const QString key = screen ? QStringLiteral("screens") : QStringLiteral("masters");
    List records = doc.list(key);
    const std::optional<bundles::ImportResult> bundle = read_bundle_for_import(
        host, screen, records, screen ? QStringLiteral("screen_id") : QStringLiteral("master_id"));
    if (!bundle)
        return;
    const QStringList missing = bundles::missing_tag_names(bundle->tags, doc.tags());
    records.append(bundle->record);
    // A project without the member held a new list: store it.
    doc.set(key, records);
    if (screen)
        host.host_screens_changed();
    host.host_mark_unsaved();
    const ExchangeWords& words = screen ? bundles::screen_words() : bundles::master_words();
    host.host_prompter().information(host.host_window(), QStringLiteral("Import ") + words.title,
                                     bundles::import_report_text(words, str(Value(bundle->record), u"name"), missing,
                                                                 bundle->nav_warnings));
}

// Runs one bundle command, reporting what escapes it under its title.
template <typename F>
void guarded(FeatureHost& host, const QString& title, F&& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        get_logger(u"bundles").error("%s failed: %s", title, QString::fromStdString(e.what()));
        host.host_prompter().critical(host.host_window(), title, QString::fromStdString(e.what()));
    }
}

}  // namespace

void BundlesModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    commands.bind_item(QStringLiteral("_export_screen"), [&host](std::int64_t index) {
        export_screen(host, index >= INT_MIN && index <= INT_MAX ? int(index) : -1);
    });
    commands.bind_item(QStringLiteral("_import_screen"), [&host](std::int64_t) { import_screen(host); });
    commands.bind_item(QStringLiteral("_export_master"), [&host](std::int64_t id) { export_master(host, id); });
    commands.bind_item(QStringLiteral("_import_master"), [&host](std::int64_t) { import_master(host); });
}

void BundlesModule::maybe_adopt_bundle_grid(FeatureHost& host, const Dict& grid_settings, const QString& dialog_title)
{
    const Dict project_grid = doc_of(host).grid_settings();
    if (!bundles::bundle_grid_differs(grid_settings, project_grid))
        return;
    widgets::Prompter& prompter = host.host_prompter();
    if (prompter.question(host.host_window(), dialog_title,
                          bundles::grid_question_text(grid_settings, project_grid)) != QMessageBox::Yes)
        return;
    // A grid without its zone counts and sizes cannot be laid out: the
    // project and the canvas keep theirs.
    if (!bundles::bundle_grid_applicable(grid_settings)) {
        prompter.critical(host.host_window(), dialog_title, bundles::grid_not_applicable_text());
        return;
    }
    const Value grid(grid_settings);
    host.host_adopt_grid(ZoneGrid{bundle_grid_int(grid_settings, u"zone_cols"),
                                  bundle_grid_int(grid_settings, u"zone_rows"),
                                  bundle_grid_int(grid_settings, u"zone_w"), bundle_grid_int(grid_settings, u"zone_h"),
                                  flag(grid, u"auto_display_sizing"), num(grid, u"manual_scale", 1.0),
                                  str(grid, u"hmi_model_name")});
    // The project's grid changed: it must be saved like any other change.
    host.host_mark_unsaved();
}

void BundlesModule::export_screen(FeatureHost& host, int index)
{
    guarded(host, QStringLiteral("Export Screen"), [&] {
        host.host_store_current_screen();
        const List screens = doc_of(host).screens();
        if (index >= 0 && index < screens.size() && screens[index].is_dict())
            export_bundle(host, screens[index].as_dict(), true);
    });
}

void BundlesModule::export_master(FeatureHost& host, std::int64_t master_id)
{
    guarded(host, QStringLiteral("Export Master"), [&] {
        // The bundle carries the layout shown on the canvas.
        if (const std::optional<Dict> master = host.host_master_as_shown(master_id))
            export_bundle(host, *master, false);
    });
}

void BundlesModule::import_screen(FeatureHost& host)
{
    guarded(host, QStringLiteral("Import Screen"), [&] { import_bundle(host, true); });
}

void BundlesModule::import_master(FeatureHost& host)
{
    guarded(host, QStringLiteral("Import Master"), [&] { import_bundle(host, false); });
}

TORNELO_REGISTER_FEATURE(BundlesModule)

}  // namespace hmi
