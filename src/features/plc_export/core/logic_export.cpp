/*
 * Supplies the parts of a logic export that need no window: the wording of each command, the read
 * of the saved project, the names offered, the calls into the exporters and the message that
 * reports the outcome. The caller reads the project into a Value, hands it to one of the export
 * functions and passes the ExportResult to export_report. Apart from two constant text tables no
 * state is shared, and a failure leaves as an exception for the caller to show.
 */
#include "features/plc_export/core/logic_export.h"

#include "core/json.h"
#include "core/pycompat.h"
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/tia/scl_export.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace hmi {

const ExportCommandTexts& studio5000_texts()
{
    // Filled by position, and every field is a QString, so two swapped lines would still compile;
    // keep the order of ExportCommandTexts. Being static, the table outlives the command handlers
    // that hold its address.
    static const ExportCommandTexts texts{
        QStringLiteral("_act_export_studio5000"),
        QStringLiteral("Studio 5000"),
        QStringLiteral("Studio5000_Export"),
        QStringLiteral("Export to Studio 5000 -- choose a folder"),
        QStringLiteral("Studio 5000 export failed:"),
        QStringLiteral("Studio 5000 Export -- Completed with Warnings"),
        QStringLiteral(" warning(s) -- review before importing into Studio 5000:"),
        QStringLiteral("Studio 5000 Export Complete"),
    };
    return texts;
}

const ExportCommandTexts& tia_portal_texts()
{
    static const ExportCommandTexts texts{
        QStringLiteral("_act_export_tia_portal"),
        QStringLiteral("TIA Portal"),
        QStringLiteral("TIA_Portal_Export"),
        QStringLiteral("Export to TIA Portal -- choose a folder"),
        QStringLiteral("TIA Portal export failed:"),
        QStringLiteral("TIA Portal Export -- Completed with Warnings"),
        QStringLiteral(" warning(s) -- review before importing into TIA Portal:"),
        QStringLiteral("TIA Portal Export Complete"),
    };
    return texts;
}

Value read_saved_project(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll reports a failure only through error(); without this test a partly read file would
    // reach the parser as if it were complete.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    return json_parse(bytes);
}

QString export_project_name(const QString& project_file)
{
    return split_ext(QFileInfo(project_file).fileName()).first;
}

QString default_export_dir(const QString& project_file, const ExportCommandTexts& texts)
{
    // With the Studio 5000 texts, /plant/Line1.hmi gives /plant/Studio5000_Export.
    return QFileInfo(project_file).absolutePath() + u'/' + texts.default_folder;
}

ExportReport export_report(const ExportCommandTexts& texts, const ExportResult& result)
{
    const QString head = QStringLiteral("Exported to:\n") + result.path;
    if (result.warnings.isEmpty())
        return {false, texts.success_title, head, head, {}};
    QStringList bullets;
    for (const QString& w : result.warnings)
        bullets << QStringLiteral("\u2022 ") + w;
    // The sentence brings its own leading space, so three warnings read "3 warning(s) -- review
    // before...".
    const QString summary =
        head + QStringLiteral("\n\n") + QString::number(result.warnings.size()) + texts.warnings_sentence;
    // Bullets go into the one-message text only; the warnings are passed on unmarked, ready to be
    // listed, copied or saved.
    return {true, texts.warnings_title, summary + QStringLiteral("\n\n") + bullets.join(u'\n'), summary,
            result.warnings};
}

namespace {

// Both Studio 5000 exports pass through here and differ in export_as alone; an exception from the
// exporter goes on to the caller.
ExportResult run_studio5000(const Value& project, const QString& output_dir, const QString& project_name,
                            const QString& export_as)
{
    logic::studio5000::L5xExportOptions options;
    options.project_name = project_name;
    options.export_as = export_as;
    logic::studio5000::L5xExportResult r = logic::studio5000::export_project(project, output_dir, options);
    return {r.path, std::move(r.warnings)};
}

}  // namespace

ExportResult studio5000_project_export(const Value& project, const QString& output_dir, const QString& project_name)
{
    return run_studio5000(project, output_dir, project_name, QStringLiteral("project"));
}

ExportResult studio5000_routine_export(const Value& project, const QString& output_dir, const QString& project_name)
{
    return run_studio5000(project, output_dir, project_name, QStringLiteral("routine"));
}

ExportResult tia_portal_project_export(const Value& project, const QString& output_dir, const QString& project_name)
{
    logic::tia::SclExportOptions options;
    options.project_name = project_name;
    logic::tia::SclExportResult r = logic::tia::export_project(project, output_dir, options);
    return {r.path, std::move(r.warnings)};
}

}  // namespace hmi
