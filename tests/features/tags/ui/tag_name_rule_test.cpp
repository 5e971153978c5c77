// One table of names through every path that makes or renames a tag name or
// a tag group: Add Tag and Edit Tag, the tag picker's New Tag, the tag workbook's imports (plain tags,
// UDT instances, hardware I/O), the AI workspace's add_tags, the brief
// build's tag and UDT rows, Rename UDT Instance, and device names in the
// workspace, the brief build and the Data Exchange window. Each path makes the name exactly when the tag dialog's
// rule (tag_name_problem) takes the name it makes, and a refusal gives the
// rule's reason.
#include "panel_fixture.h"

#include "ai_workspace/workspace.h"
#include "brief_import/brief_builder.h"
#include "comms/builtin_drivers.h"
#include "comms/kit/device_tags.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/data_exchange/ui/device_io_dialog.h"
#include "features/tags/ui/instance_rename_dialog.h"
#include "features/tags/ui/tag_dialog.h"
#include "logic/spreadsheets/io_mapping_rows.h"
#include "logic/spreadsheets/tags_excel.h"
#include "logic/spreadsheets/xlsx_writer.h"
#include "project/project_document.h"
#include "project/tag_database.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace hmi::widgets {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::on_dialog;
using test::Panel;

// What a path did with a name: made it, or refused it with a message (empty
// when it passed the name over without one).
struct Outcome {
    bool made = false;
    QString message;
};

Outcome made()
{
    return Outcome{true, QString()};
}

Outcome refused(const QString& message)
{
    return Outcome{false, message};
}

const QStringList NAMES{
    // Keywords and type names of Structured Text, in several letter cases,
    // alone and as the group a routine declares.
    QStringLiteral("If"), QStringLiteral("if"), QStringLiteral("CALL"), QStringLiteral("Call"),
    QStringLiteral("end_if"), QStringLiteral("VAR_INPUT"), QStringLiteral("Real"), QStringLiteral("Of"),
    QStringLiteral("CASE.Run"), QStringLiteral("Then.Level"),
    // A "." or ":" with no part on one side.
    QStringLiteral("a..b"), QStringLiteral("A:"), QStringLiteral(":A"), QStringLiteral("Tank."),
    QStringLiteral(".Tank"),
    // A digit first, ASCII or Arabic-Indic.
    QStringLiteral("1abc"), QStringLiteral("9Lives.Run"), QStringLiteral("\u0663abc"),
    // An index the lexer does not read as digits; a keyword spelt with a
    // letter that only folds to ASCII outside the lexer (a plain name).
    QStringLiteral("Tag[\u0663]"), QStringLiteral("END_\u0131F"),
    // No name at all.
    QString(),
    // Names every path takes.
    QStringLiteral("Tank_2"), QStringLiteral("_x"), QStringLiteral("Mixer.Level"),
};

// --- the paths that make a tag of the name itself

Outcome tag_dialog(const QString& name)
{
    Panel t;
    t.prompter.answer(on_dialog<TagDialog>([&](TagDialog& d) {
        d.e_name->setText(name);
        d.buttons->button(QDialogButtonBox::Ok)->click();
        if (d.result() != QDialog::Accepted)
            d.reject();
    }));
    t.p._on_add_tag();
    for (const Value& rec : t.list)
        if (tag::name(rec) == name)
            return made();
    for (const PromptCall& c : t.prompter.calls())
        if (c.kind == PromptKind::Warning)
            return refused(c.text);
    return refused(QString());
}

// Edit Tag renaming the tag Lamp to the name.
Outcome tag_edit(const QString& name)
{
    Panel t;
    t.p.set_rename_cascade([](const QString&, const QString&) {});
    t.prompter.answer(on_dialog<TagDialog>([&](TagDialog& d) {
        d.e_name->setText(name);
        d.buttons->button(QDialogButtonBox::Ok)->click();
        if (d.result() != QDialog::Accepted)
            d.reject();
    }));
    emit t.p._tree->doubleClicked(t.row(QStringLiteral("Lamp")));
    for (const Value& rec : t.list)
        if (tag::name(rec) == name)
            return made();
    for (const PromptCall& c : t.prompter.calls())
        if (c.kind == PromptKind::Warning)
            return refused(c.text);
    return refused(QString());
}

// The tag picker's New Tag form (every tag field's picker, the Structured
// Text editor's offer to make a tag of a word).
Outcome picker_new_tag(const QString& name)
{
    RecordingPrompter prompter;
    QStringList made_names;
    const AddTagsFn add_tags = [&](const List& entries) {
        QStringList added;
        for (const Value& e : entries)
            added << tag::name(e);
        made_names << added;
        return added;
    };
    prompter.answer(RecordingPrompter::DialogAction([&](QDialog* form) {
        form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(name);
        return int(QDialog::Accepted);
    }));
    prompter.answer(QMessageBox::Ok);
    prompt_new_tag(nullptr, prompter, add_tags);
    if (made_names.contains(name))
        return made();
    for (const PromptCall& c : prompter.calls())
        if (c.kind == PromptKind::Warning)
            return refused(c.text);
    return refused(QString());
}

// A tag list workbook of one row: the name in Element, or in UDT_Name with
// the Element "Level" and the ADDRESS RIO_1.AI.
QString workbook(const QTemporaryDir& dir, const QString& name, bool instance)
{
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("tags%1.xlsx").arg(++n));
    logic::XlsxWriter book(path);
    logic::XlsxSheetWriter sheet = book.add_sheet(QString::fromUtf16(logic::TAGS_SHEET_TITLE));
    int col = 0;
    for (const char16_t* header : logic::TAG_COLUMNS)
        sheet.text(0, col++, QString::fromUtf16(header));
    if (instance) {
        sheet.text(1, 0, name);
        sheet.text(1, 1, QStringLiteral("Level"));
        sheet.text(1, 4, QStringLiteral("RIO_1.AI"));
    } else {
        sheet.text(1, 1, name);
    }
    sheet.text(1, 2, QStringLiteral("REAL"));
    book.save();
    return path;
}

// The name of the Level member of an instance of that name.
QString level_of(const QString& name)
{
    return name + QStringLiteral(".Level");
}

Outcome imported(const List& entries, const std::vector<logic::SkippedRow>& skipped, const QString& name)
{
    for (const Value& e : entries)
        if (tag::name(e) == name)
            return made();
    return refused(skipped.empty() ? QString() : skipped.front().second);
}

Outcome plain_workbook(const QString& name)
{
    QTemporaryDir dir;
    const logic::PlainTagImport r = logic::import_tags_from_excel(workbook(dir, name, false));
    return imported(r.entries, r.skipped, name);
}

Outcome udt_workbook(const QString& name)
{
    QTemporaryDir dir;
    const logic::TagUdtImport r = logic::import_tags_and_udts_from_excel(workbook(dir, name, true), List());
    return imported(r.entries, r.skipped, level_of(name));
}

// The same sheet read as hardware I/O (Auto-Generate's IO_Mapping from a
// workbook): the row's bridge tag is made when no tag has its name.
Outcome io_mapping_workbook(const QString& name)
{
    QTemporaryDir dir;
    const logic::IoMappingRows r = logic::parse_io_mapping_excel(workbook(dir, name, true));
    for (const Value& t : logic::ensure_tags_exist(logic::build_mappings(r.rows), List()))
        if (tag::name(t) == level_of(name))
            return made();
    return refused(r.skipped.empty() ? QString() : r.skipped.front().second);
}

Dict plant()
{
    QFile file(QStringLiteral(TORNELO_TEST_DATA_DIR "/ai_workspace/plant.hmi"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const ProjectLoad load = load_project_document(file.readAll(), file.fileName());
    return json_parse(project_document_bytes(load.document)).as_dict();
}

Outcome workspace_tag(const QString& name)
{
    ai_workspace::Workspace ws(plant());
    try {
        ws.add_tags(List{Dict{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), QStringLiteral("REAL")}}});
    } catch (const ai_workspace::ToolError& e) {
        return refused(e.message());
    }
    return ws.tag_listed(name) ? made() : refused(QString());
}

Outcome built(const QString& sections, const std::function<bool(const Dict&)>& has)
{
    const Value brief = json_parse((u"{\"project\": {\"project_name\": \"Rule\"}, "_s + sections + u'}').toUtf8());
    try {
        const brief::BuildResult r = brief::build_project(brief, QString());
        return has(r.project) ? made() : refused(QString());
    } catch (const std::exception& e) {
        return refused(QString::fromUtf8(e.what()));
    }
}

bool has_tag(const Dict& project, const QString& name)
{
    for (const Value& t : list_of(project, u"tags"))
        if (tag::name(t) == name)
            return true;
    return false;
}

Outcome brief_tag(const QString& name)
{
    const Dict row{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), QStringLiteral("REAL")}};
    return built(u"\"tags\": {\"tags\": ["_s + json_dump_string(row, -1) + u"]}"_s,
                 [&](const Dict& p) { return has_tag(p, name); });
}

// A UDT row of the name as its instance, with the element Level.
Outcome brief_udt(const QString& name)
{
    const Dict row{{QStringLiteral("udt_name"), name},
                   {QStringLiteral("element"), QStringLiteral("Level")},
                   {QStringLiteral("data_type"), QStringLiteral("REAL")}};
    return built(u"\"tags\": {\"udts\": ["_s + json_dump_string(row, -1) + u"]}"_s,
                 [&](const Dict& p) { return has_tag(p, level_of(name)); });
}

// Rename UDT Instance of Tank (Tank.Level, Tank.Run) to the name, as the
// Tags panel does it.
Outcome instance_rename(const QString& name)
{
    Panel t(R"([{"name": "Tank.Level", "data_type": "REAL", "udt_type": "Tank_UDT", "udt_instance": "Tank"},
                {"name": "Tank.Run", "data_type": "BOOL", "udt_type": "Tank_UDT", "udt_instance": "Tank"}])");
    t.p._tree->expand(t.row(QStringLiteral("Tank")));
    t.prompter.answer(on_dialog<InstanceRenameDialog>([&](InstanceRenameDialog& d) {
        d.e_name->setText(name);
        d.accept();
    }));
    emit t.p._tree->doubleClicked(t.row(QStringLiteral("Tank")));
    if (tag::name(t.list[0]) == level_of(name))
        return made();
    for (const PromptCall& c : t.prompter.calls())
        if (c.kind == PromptKind::Warning)
            return refused(c.text);
    return refused(QString());
}

// --- the paths that name a device, whose tags form the group of its prefix

Outcome workspace_device(const QString& name)
{
    ai_workspace::Workspace ws(plant());
    try {
        ws.add_device(name, QStringLiteral("modbus_tcp"), QStringLiteral("127.0.0.1"));
    } catch (const ai_workspace::ToolError& e) {
        return refused(e.message());
    }
    return made();
}

Outcome brief_device(const QString& name)
{
    const Dict row{{QStringLiteral("name"), name},
                   {QStringLiteral("protocol"), QStringLiteral("Modbus TCP")},
                   {QStringLiteral("address"), QStringLiteral("127.0.0.1")}};
    return built(u"\"io\": {\"devices\": ["_s + json_dump_string(row, -1) + u"]}"_s, [&](const Dict& p) {
        for (const Value& d : list_of(p, u"device_io_modules"))
            if (str(d, u"name") == name)
                return true;
        return false;
    });
}

// The Data Exchange window: a device of the project renamed in its Name
// field, then Save.
Outcome designer_device(const QString& name)
{
    comms::DeviceIOManager manager(comms::builtin_driver_registry());
    RecordingPrompter prompter;
    data_exchange::DeviceIODialog d(
        json_parse(R"([{"device_id": "dev_1", "name": "Press", "protocol": "modbus_tcp"}])").as_list(), manager,
        prompter);
    d._list->setCurrentRow(0);
    d._e_name->setText(name);
    emit d._e_name->editingFinished();
    QSignalSpy saved(&d, &data_exchange::DeviceIODialog::modules_saved);
    d.findChild<QPushButton*>(QStringLiteral("btn_save"))->click();
    if (saved.count() == 1)
        return str(saved.at(0).at(0).value<List>()[0], u"name") == name ? made() : refused(QString());
    for (const PromptCall& c : prompter.calls())
        if (c.kind == PromptKind::Warning)
            return refused(c.text);
    return refused(QString());
}

struct Path {
    const char* label;
    Outcome (*run)(const QString&);
    // The tag name or group the path makes of the table's name.
    QString (*makes)(const QString&);
};

QString itself(const QString& name)
{
    return name;
}

QString device_group(const QString& name)
{
    return comms::sanitize_device_prefix(name);
}

void expect_the_rules_verdict(const Path& path, const QString& name)
{
    const QString made_name = path.makes(name);
    const std::optional<QString> problem = tag_name_problem(made_name);
    const Outcome got = path.run(name);
    SCOPED_TRACE(std::string(path.label) + " " + py_repr_string(name).toStdString());
    EXPECT_EQ(got.made, !problem) << got.message.toStdString();
    // A refusal says the rule's reason; a name that is no name at all may be
    // passed over without one (an empty workbook row, an empty brief row)
    // or refused in the path's own words ("Enter a new name.").
    if (problem && !name.isEmpty()) {
        EXPECT_TRUE(got.message.contains(*problem))
            << "message: " << got.message.toStdString() << "\nreason: " << problem->toStdString();
    }
}

TEST(TagNameRule, EveryPathThatMakesATagNameGivesTheRulesVerdict)
{
    const Path paths[] = {
        {"Add Tag", tag_dialog, itself},
        {"Edit Tag", tag_edit, itself},
        {"tag picker's New Tag", picker_new_tag, itself},
        {"tag workbook, plain tags", plain_workbook, itself},
        {"tag workbook, UDT instances", udt_workbook, level_of},
        {"tag workbook, hardware I/O", io_mapping_workbook, level_of},
        {"workspace add_tags", workspace_tag, itself},
        {"brief tag row", brief_tag, itself},
        {"brief UDT row", brief_udt, level_of},
        {"Rename UDT Instance", instance_rename, level_of},
    };
    for (const Path& path : paths) {
        for (const QString& name : NAMES) {
            // The brief's UDT rows give instances of one level: a dotted
            // instance the rule takes (Mixer.Level.Level) stops the build
            // with "no tags in group Mixer.Level" instead.
            if (path.run == brief_udt && name.contains(u'.') && !tag_name_problem(level_of(name)))
                continue;
            expect_the_rules_verdict(path, name);
        }
    }
}

// A device's name is free text ("RIO 1", "Pump-2"): what the rule judges is
// the group its tags get (RIO_1). Two kinds of names keep their own rules:
// one that is empty after trimming (the workspace asks for a name, the brief
// leaves the row out, the window calls the device "Device"), and a group
// that begins with a digit (2nd_RIO), which a device has always been allowed:
// the logic made for it binds its tags to local names.
TEST(TagNameRule, EveryPathThatNamesADeviceGivesTheRulesVerdictOnItsTagGroup)
{
    const Path paths[] = {
        {"workspace add_device", workspace_device, device_group},
        {"brief device row", brief_device, device_group},
        {"Data Exchange window", designer_device, device_group},
    };
    QStringList names = NAMES;
    names << QStringLiteral("Case 1") << QStringLiteral(" then ") << QStringLiteral("Of!") << QStringLiteral("RIO-1");
    for (const Path& path : paths) {
        for (const QString& name : names) {
            const QString group = device_group(name);
            if (py_strip(name).isEmpty() || group.front().isDigit())
                continue;
            expect_the_rules_verdict(path, name);
        }
    }
}

}  // namespace
}  // namespace hmi::widgets
