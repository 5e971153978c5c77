// Planning a brief update end to end: a brief folder with its revision
// history, a project New Project from Brief made from revision 1 and then
// edited by the user, and the plan for the brief's current revision.
#include "features/brief/core/brief_update_plan.h"

#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/json.h"
#include "core/record.h"
#include "features/brief/core/brief_services.h"
#include "features/brief/core/brief_update_apply.h"
#include "features/brief/core/brief_update_merge.h"
#include "features/brief/core/brief_writer.h"
#include "support/test_support.h"

#include "update_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::brief::test {
namespace {

using hmi::test::read_file;
using hmi::test::write_file;

// Each call parses the fixture file again, so a caller may edit the returned brief freely without
// disturbing the next caller.
Dict machine()
{
    return json_parse(read_file(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine/brief.json"))).as_dict();
}

// Returns the first entry whose key field equals name. The Dict shares its data with p, so a set()
// on the result edits p itself; edit_project() and revision() rely on that. With no match the
// result is a new empty Dict that belongs to nothing, so a set() on it would be lost. Users are
// looked up by username, hence the key parameter.
Dict find(const Dict& p, QStringView list, const QString& name, QStringView key = u"name")
{
    for (const Value& e : list_of(Value(p), list)) {
        if (str(e, key) == name)
            return e.as_dict();
    }
    return Dict();
}

// A brief nests its tags one level deeper than a project does: the list sits under tags.tags.
// Appending to the returned list changes the brief it came from.
List brief_tags(const Dict& brief)
{
    return list_of(Value(dict_of(Value(brief), u"tags")), u"tags");
}

// The brief at revisions 1 to 3: 2 adds a tag, 3 changes a tag's text, adds
// an alarm, a user group and a sequence (a routine Main calls).
Dict revision(int n)
{
    // The blocks below are cumulative: revision(3) also runs the n >= 2 block, so it holds
    // Batch.Reject as well, while its note and change list replace those of revision 2.
    // revision(1) is the fixture with only its revision number set.
    Dict b = machine();
    b.set(QStringLiteral("revision"), n);
    if (n >= 2) {
        brief_tags(b).append(Dict{{QStringLiteral("name"), QStringLiteral("Batch.Reject")},
                                  {QStringLiteral("data_type"), QStringLiteral("DINT")},
                                  {QStringLiteral("description"), QStringLiteral("Rejected parts")}});
        b.set(QStringLiteral("revision_note"), QStringLiteral("Reject counter"));
        b.set(QStringLiteral("changes_text"), List{QStringLiteral("Added Batch.Reject")});
    }
    if (n >= 3) {
        // edit_project() changes the same field of the same tag, so this line is the brief's half
        // of the one conflict the tests look for.
        find(b.get(u"tags").as_dict(), u"tags", QStringLiteral("Batch.Target"))
            .set(QStringLiteral("description"), QStringLiteral("Parts per batch (brief)"));
        // The builder turns this alarm into a tag of its own, which the merge test expects as
        // ALARMS.Guard_Open.
        list_of(Value(dict_of(Value(b), u"alarms")), u"items")
            .append(Dict{{QStringLiteral("message"), QStringLiteral("Guard open")},
                         {QStringLiteral("trigger"), QStringLiteral("NOT Door_Closed")},
                         {QStringLiteral("reaction"), QStringLiteral("Stop immediately")}});
        // Only the group is named here; the merge test expects a user called maintenance to come
        // from it.
        list_of(Value(dict_of(Value(b), u"security")), u"groups").append(Dict{{QStringLiteral("group"), QStringLiteral("Maintenance")}});
        list_of(Value(dict_of(Value(b), u"sequences")), u"items")
            .append(Dict{{QStringLiteral("name"), QStringLiteral("Purge")},
                         {QStringLiteral("start_condition"), QStringLiteral("STATUS.Ready")},
                         {QStringLiteral("steps"), List{Dict{{QStringLiteral("name"), QStringLiteral("Blow")},
                                                             {QStringLiteral("actions"), QStringLiteral("Motor_Run ON")},
                                                             {QStringLiteral("time_s"), 1}}}}});
        b.set(QStringLiteral("revision_note"), QStringLiteral("Guard alarm"));
        b.set(QStringLiteral("changes_text"), List{QStringLiteral("Guard open alarm"), QStringLiteral("Batch target text")});
    }
    return b;
}

// The alarms of the project's Auto_Alarms routine (none without one).
List alarm_config(const Dict& p)
{
    // The entries share their data with p, so edit_project() can set a message through this list.
    return list_of(Value(dict_of(Value(find(p, u"logic_routines", QStringLiteral("Auto_Alarms"))), u"auto_alarm_source")),
                   u"alarms");
}

// Every test gets its own temporary folder with a project built from revision 1 while the brief
// already stands at revision 3. An update from 1 to 3 is therefore pending when a test body
// starts, and tests are free to delete or overwrite files.
class PlanUpdate : public ::testing::Test {
protected:
    // The order matters: the history has to be on disk before load_brief_at(1) reads from it, and
    // the project is built from that copy, so that the recorded revision and the history file
    // describe the same brief.
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir().mkpath(history()));
        // The number is padded with zeros to three digits, so 1 gives brief_rev_001.json, the name
        // the planner looks for.
        for (int n = 1; n <= 3; ++n)
            save(QDir(history()).filePath(QStringLiteral("brief_rev_%1.json").arg(n, 3, 10, QLatin1Char('0'))), revision(n));
        // The current brief equals the newest history copy. Its revision 3 is what plan_update()
        // takes as the target.
        save(QDir(brief_dir()).filePath(QStringLiteral("brief.json")), revision(3));

        const Value rev1 = load_brief_at(1);
        const BuildResult built = build_project(rev1, brief_dir());
        // The path returned here is what every test plans against. The record brief_applied.json
        // ends up beside the project file, and a stored build base exists as well; tests remove
        // either one to reach the fallbacks.
        project_ = write_project(built.project, built.report, built.applied, rev1, root_.filePath(QStringLiteral("Cell")),
                                 QStringLiteral("Cell"));
        // The to-do texts of the first build are kept so that tests can tell whether a plan
        // repeats them as new.
        old_todo_ = built.report.todo;
    }

    QString brief_dir() const { return root_.filePath(QStringLiteral("Cell_Brief")); }
    QString history() const { return QDir(brief_dir()).filePath(QStringLiteral("history")); }
    // A fatal assertion returns only from the function it stands in, so a failed write is reported
    // here while the caller carries on.
    static void save(const QString& path, const Dict& doc) { ASSERT_TRUE(write_file(path, json_dump(Value(doc), 1))); }
    // Reads the history copy, not brief.json, which already holds a later revision.
    Value load_brief_at(int n) const
    {
        return json_parse(read_file(QDir(history()).filePath(QStringLiteral("brief_rev_%1.json").arg(n, 3, 10, QLatin1Char('0')))));
    }
    // Parses the file anew on every call. Edits to the result reach the disk only through save().
    Dict project() const { return json_parse(read_file(project_)).as_dict(); }

    // What a user does in the designer after the import.
    void edit_project() const
    {
        // All edits below go into this one Dict through shared data and are written once at the
        // end, so an assertion that fails midway leaves the project file as it was.
        Dict p = project();
        // A rename tests that the merge does not match sequences by name; if it did, the brief's
        // Warm_Up would come back as a second sequence.
        find(p, u"sequences", QStringLiteral("Warm_Up")).set(QStringLiteral("name"), QStringLiteral("Warm_Up (user)"));
        // Revision 3 of the brief changes this description too, which makes it a conflict; the oil
        // tag below is changed by the user alone and must not be lost.
        find(p, u"tags", QStringLiteral("Batch.Target")).set(QStringLiteral("description"), QStringLiteral("Per batch (user)"));
        find(p, u"tags", QStringLiteral("ALARMS.Oil_Level_Low")).set(QStringLiteral("description"), QStringLiteral("Top up the oil"));
        // A tag that no brief revision contains. The merge must not take it for one the brief has
        // removed.
        list_of(Value(p), u"tags").append(Dict{{QStringLiteral("name"), QStringLiteral("User_Lamp")},
                                               {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                                               {QStringLiteral("plc_address"), QStringLiteral("User_Lamp")}});
        Dict supervisor = find(dict_of(Value(p), u"security"), u"users", QStringLiteral("supervisor"), u"username");
        // Hash and salt belong together, so both are replaced and the test later checks that both
        // survive as a pair.
        supervisor.set(QStringLiteral("password_hash"), QStringLiteral("user-set-hash"));
        supervisor.set(QStringLiteral("salt"), QStringLiteral("user-set-salt"));
        // The user's own routine, called from Main.
        List routines = list_of(Value(p), u"logic_routines");
        routines.append(Dict{{QStringLiteral("routine_id"), 900},
                             {QStringLiteral("name"), QStringLiteral("MyLogic")},
                             {QStringLiteral("is_main"), false},
                             {QStringLiteral("enabled"), true},
                             {QStringLiteral("source"), QStringLiteral("User_Lamp := TRUE;")},
                             {QStringLiteral("var_bindings"), Dict()}});
        p.set(QStringLiteral("logic_routines"), routines);
        Dict main = find(p, u"logic_routines", QStringLiteral("Main"));
        // The merge test reasons about the calls in Main, so the setup insists that this really is
        // the main routine.
        ASSERT_TRUE(flag(Value(main), u"is_main"));
        // The call goes at the very end of Main. The brief's own change to Main adds CALL Purge,
        // so both sides alter the same source text and the merge has to combine them.
        main.set(QStringLiteral("source"), str(Value(main), u"source") + QStringLiteral("\nCALL MyLogic;\n"));
        // A renamed screen and a changed alarm text.
        Dict settings = find(p, u"screens", QStringLiteral("SETTINGS"));
        ASSERT_FALSE(settings.empty());
        settings.set(QStringLiteral("name"), QStringLiteral("Setup (user)"));
        bool oil = false;
        // The alarm is recognised by the tag in its first condition, since the message is the very
        // thing being changed. The flag makes a missing alarm fail here instead of leaving the
        // edit undone.
        for (const Value& a : alarm_config(p)) {
            if (str(list_of(a, u"conditions")[0], u"value") == u"ALARMS.Oil_Level_Low") {
                a.as_dict().set(QStringLiteral("message"), QStringLiteral("Oil: top up (user)"));
                oil = true;
            }
        }
        ASSERT_TRUE(oil);
        save(project_, p);
    }

    QTemporaryDir root_;
    QString project_;
    QStringList old_todo_;
};

TEST_F(PlanUpdate, TheUsersEditsSurviveAndTheBriefsChangesAreListed)
{
    // A fatal assertion inside edit_project() leaves only that function. This wrapper stops the
    // test as well, so it never plans against a half-edited project.
    ASSERT_NO_FATAL_FAILURE(edit_project());
    const QByteArray before = read_file(project_);
    const UpdatePlan plan = plan_update(project_);
    EXPECT_EQ(read_file(project_), before);  // planning writes nothing
    EXPECT_EQ(plan.brief_dir, brief_dir());
    EXPECT_EQ(plan.old_revision, 1);
    EXPECT_EQ(plan.new_revision, 3);
    // These three are optional values that are dereferenced below, so the test must stop here if
    // one is empty.
    ASSERT_TRUE(plan.merged && plan.new_build && plan.applied);
    // The history copy of revision 1 is present and no id repeats after the merge, so neither of
    // the warnings provoked in the tests below may appear.
    EXPECT_TRUE(plan.warnings.isEmpty()) << plan.warnings.join(u'\n').toStdString();
    const Dict merged = *plan.merged;
    EXPECT_EQ(plan.compile_errors, QStringList());
    // The brief's new tags come in; the user's tag, texts and rename stay.
    for (const char* name : {"Batch.Reject", "ALARMS.Guard_Open", "User_Lamp"})
        EXPECT_FALSE(find(merged, u"tags", QString::fromUtf8(name)).empty()) << name;
    EXPECT_EQ(str(Value(find(merged, u"tags", QStringLiteral("Batch.Target"))), u"description"), QStringLiteral("Per batch (user)"));
    EXPECT_EQ(str(Value(find(merged, u"tags", QStringLiteral("ALARMS.Oil_Level_Low"))), u"description"),
              QStringLiteral("Top up the oil"));
    QStringList sequences;
    for (const Value& s : list_of(Value(merged), u"sequences"))
        sequences.append(str(s, u"name"));
    // The exact list proves three things at once: the brief's order is kept, the renamed sequence
    // is neither reverted nor doubled, and the new one comes last.
    EXPECT_EQ(sequences, (QStringList{QStringLiteral("Cycle"), QStringLiteral("Warm_Up (user)"), QStringLiteral("Purge")}));
    // The user's changed password survives; the brief's new group has its user.
    const Dict security = dict_of(Value(merged), u"security");
    const Dict supervisor = find(security, u"users", QStringLiteral("supervisor"), u"username");
    EXPECT_EQ(str(Value(supervisor), u"password_hash"), QStringLiteral("user-set-hash"));
    EXPECT_EQ(str(Value(supervisor), u"salt"), QStringLiteral("user-set-salt"));
    EXPECT_FALSE(find(security, u"users", QStringLiteral("maintenance"), u"username").empty());
    // The user's routine stays, with its CALL in Main.
    EXPECT_FALSE(find(merged, u"logic_routines", QStringLiteral("MyLogic")).empty());
    const Dict main = find(merged, u"logic_routines", QStringLiteral("Main"));
    ASSERT_TRUE(flag(Value(main), u"is_main"));
    // Both changed Main's calls: the brief's new routine is called after its
    // neighbour, the user's call stays last, and the preview says so.
    const QStringList main_calls = call_list(str(Value(main), u"source"));
    // indexOf() gives -1 for a missing name, and -1 cannot equal another index plus one, so this
    // also proves that Purge is called at all. The routine is still called Warm_Up, although the
    // user renamed the sequence.
    EXPECT_EQ(main_calls.indexOf(QStringLiteral("Purge")), main_calls.indexOf(QStringLiteral("Warm_Up")) + 1)
        << main_calls.join(u' ').toStdString();
    EXPECT_EQ(main_calls.last(), QStringLiteral("MyLogic")) << main_calls.join(u' ').toStdString();
    EXPECT_TRUE(plan.project_changes.contains(QStringLiteral("Main: CALL Purge added")))
        << plan.project_changes.join(u'\n').toStdString();

    EXPECT_FALSE(find(merged, u"screens", QStringLiteral("Setup (user)")).empty());
    // Finding the new name is not enough: an old SETTINGS screen beside it would mean the rename
    // had been merged as an addition.
    EXPECT_TRUE(find(merged, u"screens", QStringLiteral("SETTINGS")).empty());
    // The brief's new alarm is numbered after the project's, whose texts stay.
    QStringList numbered;
    // Each alarm becomes one line of id, tag and message, so a single comparison covers number,
    // trigger and text together.
    for (const Value& a : alarm_config(merged))
        numbered.append(QStringLiteral("%1 %2 %3").arg(integer(a, u"id")).arg(str(list_of(a, u"conditions")[0], u"value"),
                                                                             str(a, u"message")));
    ASSERT_FALSE(numbered.empty());
    EXPECT_TRUE(numbered.contains(QStringLiteral("2 ALARMS.Oil_Level_Low Oil: top up (user)"))) << numbered.join(u'\n').toStdString();
    // project() still reads the unmerged file, because planning wrote nothing. With N alarms in
    // it, the new alarm must carry the id N + 1.
    EXPECT_EQ(numbered.last(), QStringLiteral("%1 ALARMS.Guard_Open Guard open").arg(alarm_config(project()).size() + 1));

    // The preview: the brief's changes, the kept item, and its to-do.
    EXPECT_TRUE(std::any_of(plan.project_changes.begin(), plan.project_changes.end(), [](const QString& line) {
        return line.contains(QStringLiteral(" added: ")) && line.contains(QStringLiteral("Batch.Reject"));
    })) << plan.project_changes.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(plan.project_changes.begin(), plan.project_changes.end(), [](const QString& line) {
        return line.contains(QStringLiteral(" changed: ")) && line.contains(QStringLiteral("Batch.Target"));
    })) << plan.project_changes.join(u'\n').toStdString();
    // Both sides started from the same text and changed it differently. The merged tag holds the
    // user's version, and this entry is what tells the user that the brief's version was left out.
    EXPECT_TRUE(plan.conflicts.contains(QStringLiteral("tag Batch.Target (description)")))
        << plan.conflicts.join(u'\n').toStdString();
    // removeDuplicates() returns how many entries it dropped. It changes the list, so it runs on a
    // copy of the plan's.
    EXPECT_EQ(QStringList(plan.conflicts).removeDuplicates(), 0);
    EXPECT_TRUE(plan.new_todo.contains(QStringLiteral(
        "Brief revision 3: tag Batch.Target (description) was changed in the brief AND in the project -- the project's "
        "version was kept; apply the brief's change by hand (or with the AI Project Builder).")));
    // The to-do texts that revision 1 already produced are not new, so the plan leaves them out.
    // This depends on the history copy; without it they all come back, as a later test shows.
    for (const QString& text : old_todo_)
        EXPECT_FALSE(plan.new_todo.contains(text)) << text.toStdString();
    // The range leaves out the old revision and includes the new one: from 1 to 3 it lists 2 and
    // 3.
    ASSERT_EQ(plan.brief_changes.size(), 2u);
    EXPECT_EQ(plan.brief_changes[0].revision, 2);
    EXPECT_EQ(plan.brief_changes[0].note, QStringLiteral("Reject counter"));
    EXPECT_EQ(plan.brief_changes[1].revision, 3);
    EXPECT_EQ(plan.brief_changes[1].changes, (QStringList{QStringLiteral("Guard open alarm"), QStringLiteral("Batch target text")}));

    // The next build base is the new revision as the builder numbers it.
    const BuildResult fresh = build_project(load_brief(brief_dir()), brief_dir());
    EXPECT_EQ(str(Value(find(*plan.new_build, u"sequences", QStringLiteral("Warm_Up"))), u"name"), QStringLiteral("Warm_Up"));
    EXPECT_EQ(list_of(Value(*plan.new_build), u"sequences").size(), list_of(Value(fresh.project), u"sequences").size());
    EXPECT_EQ(plan.applied->get(u"revision"), Value(3));
    EXPECT_EQ(plan.applied->get(u"brief_folder"), Value(brief_dir()));

    // Applied, the same brief is up to date, however the project file looks.
    apply_update(plan);
    EXPECT_EQ(applied_info(project_).get(u"revision"), Value(3));
    const UpdatePlan again = plan_update(project_);
    EXPECT_TRUE(again.up_to_date());
    // Planning still succeeds with an unreadable project file, so the up-to-date answer depends on
    // the revisions and not on the project's content.
    ASSERT_TRUE(write_file(project_, "not json"));
    EXPECT_TRUE(plan_update(project_).up_to_date());
    // The brief now stands at 2 and the record at 3. An older brief counts as up to date too, so
    // an update never steps back.
    save(QDir(brief_dir()).filePath(QStringLiteral("brief.json")), revision(2));
    EXPECT_TRUE(plan_update(project_).up_to_date());
    // An up-to-date plan carries no merged project, so callers must ask up_to_date() before they
    // use it.
    EXPECT_FALSE(again.merged.has_value());
}

TEST_F(PlanUpdate, RepeatedIdsAfterTheMergeAreOneWarningPerList)
{
    Dict p = project();
    // The deep copy is needed: a plain copy would share its data with the first sequence and
    // rename that one too. The sequence_id stays the same, which creates the duplicate.
    Dict extra = list_of(Value(p), u"sequences")[0].as_dict().deep_copy();
    extra.set(QStringLiteral("name"), QStringLiteral("Extra"));
    list_of(Value(p), u"sequences").append(extra);
    save(project_, p);
    const UpdatePlan plan = plan_update(project_);
    // The whole list is compared, so a second warning about the same list would fail the test.
    EXPECT_EQ(plan.warnings, QStringList{QStringLiteral(
                                 "sequences: duplicate sequence_id [1] after the merge -- check them in the Dev Tool.")});
}

TEST_F(PlanUpdate, WithoutTheHistoryCopyTheBuildBaseIsTheBase)
{
    // Only the history copy goes; the stored build base remains and takes its place in the
    // comparison.
    ASSERT_TRUE(QFile::remove(QDir(history()).filePath(QStringLiteral("brief_rev_001.json"))));
    const UpdatePlan plan = plan_update(project_);
    ASSERT_FALSE(plan.warnings.isEmpty());
    EXPECT_EQ(plan.warnings[0], QStringLiteral("history/brief_rev_001.json is missing: compared against the stored "
                                               "build_base.json, so changes in the importer itself may show up as brief "
                                               "changes."));
    // Against the build base every to-do text of the new build counts as new.
    for (const QString& text : old_todo_)
        EXPECT_TRUE(plan.new_todo.contains(text)) << text.toStdString();
    // The fallback costs precision, not the update: a merged project is still produced.
    EXPECT_TRUE(plan.merged.has_value());

    // With the second source gone as well, there is no common ancestor for a three-way merge, so
    // planning has to throw rather than guess.
    ASSERT_TRUE(QFile::remove(build_base_path(project_)));
    try {
        plan_update(project_);
        // Reached only if nothing was thrown. The try block is used because the message has to be
        // checked, not just the type.
        ADD_FAILURE() << "planned without a base";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Revision 1 of the brief (history/brief_rev_001.json) and the project's "
                                              "build_base.json are both missing -- nothing to compare against."));
    }
}

TEST_F(PlanUpdate, TheBriefFolderComesFromTheCallerOrTheRecord)
{
    // Without this record the project no longer knows its brief folder or its applied revision.
    // Both are read as empty values, not reported as errors, until a plan needs them.
    ASSERT_TRUE(QFile::remove(QDir(QFileInfo(project_).dir()).filePath(QStringLiteral("brief_applied.json"))));
    EXPECT_TRUE(applied_info(project_).empty());
    EXPECT_EQ(applied_brief_folder(project_), QString());
    try {
        plan_update(project_);
        ADD_FAILURE() << "planned without a brief folder";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), UpdateError::no_brief_folder().message());
    }
    // With the folder passed the old revision is 0: the build base serves.
    const UpdatePlan plan = plan_update(project_, brief_dir());
    // Revision 0 stands for an unknown one, so the planner looks for brief_rev_000.json, finds
    // none and falls back to the build base.
    EXPECT_EQ(plan.old_revision, 0);
    ASSERT_FALSE(plan.warnings.isEmpty());
    EXPECT_TRUE(plan.warnings[0].startsWith(QStringLiteral("history/brief_rev_000.json is missing")));
    ASSERT_TRUE(QFile::remove(build_base_path(project_)));
    try {
        plan_update(project_, brief_dir());
        ADD_FAILURE() << "planned without a base";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.message(), UpdateError::nothing_to_compare(0).message());
    }
}

TEST_F(PlanUpdate, RevisionsBetweenAreListedFromTheHistoryThatIsThere)
{
    // Applying first moves the record to revision 3, so that the plan below starts from there.
    apply_update(plan_update(project_));
    Dict r4 = revision(3);
    r4.set(QStringLiteral("revision"), 4);
    r4.set(QStringLiteral("revision_note"), QStringLiteral("four"));
    save(QDir(history()).filePath(QStringLiteral("brief_rev_004.json")), r4);
    Dict r6 = r4.deep_copy();
    r6.set(QStringLiteral("revision"), 6);
    r6.set(QStringLiteral("revision_note"), QStringLiteral("six from the history"));
    // The history gets 4 and 6 but no 5. The gap must simply be skipped.
    save(QDir(history()).filePath(QStringLiteral("brief_rev_006.json")), r6);
    // The history copy of revision 6 and brief.json now carry different notes. The plan must show
    // "six", the one from brief.json.
    r6.set(QStringLiteral("revision_note"), QStringLiteral("six"));
    // A null list replaces the one carried over from revision 3 and must read as no changes.
    r6.set(QStringLiteral("changes_text"), Value());
    save(QDir(brief_dir()).filePath(QStringLiteral("brief.json")), r6);

    const UpdatePlan plan = plan_update(project_);
    EXPECT_EQ(plan.old_revision, 3);
    ASSERT_EQ(plan.brief_changes.size(), 2u);
    EXPECT_EQ(plan.brief_changes[0].revision, 4);
    EXPECT_EQ(plan.brief_changes[0].note, QStringLiteral("four"));
    EXPECT_EQ(plan.brief_changes[1].revision, 6);
    EXPECT_EQ(plan.brief_changes[1].note, QStringLiteral("six"));
    EXPECT_TRUE(plan.brief_changes[1].changes.isEmpty());
    // Nothing changed between revisions 3 and 6 on either side.
    EXPECT_TRUE(plan.conflicts.isEmpty()) << plan.conflicts.join(u'\n').toStdString();
}

// An unusable record has to look the same as a missing one, so that planning can go on with a
// folder given by the caller.
TEST(AppliedInfo, AnythingButAJsonObjectIsNoRecord)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("P.hmi"));
    const QString record = dir.filePath(QStringLiteral("brief_applied.json"));
    EXPECT_TRUE(applied_info(project).empty());
    // In turn: valid JSON that is not an object, an object cut short, and a string with a byte
    // that is not valid UTF-8.
    for (const QByteArray& bytes : {QByteArray("[1, 2]"), QByteArray("{\"revision\": 1"), QByteArray("{\"a\": \"\xff\"}")}) {
        ASSERT_TRUE(write_file(record, bytes));
        EXPECT_TRUE(applied_info(project).empty()) << bytes.toStdString();
    }
    ASSERT_TRUE(write_file(record, "{\"brief_folder\": \"/b\", \"revision\": 4}"));
    EXPECT_EQ(applied_info(project).get(u"revision"), Value(4));
    EXPECT_EQ(applied_brief_folder(project), QStringLiteral("/b"));
}

TEST(PlanUpdateRevisions, ReadAsWholeNumbers)
{
    // Missing, null, false and empty values all read as 0. A float is accepted when it is whole,
    // and text may have spaces around the number.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"{}", 0}, {R"({"revision": null})", 0}, {R"({"revision": false})", 0}, {R"({"revision": ""})", 0},
        {R"({"revision": 7})", 7}, {R"({"revision": 7.0})", 7}, {R"({"revision": " 12 "})", 12},
    };
    for (const auto& [json, n] : cases)
        EXPECT_EQ(revision_of(json_parse(QByteArray(json))), n) << json;
    // Values that hold something other than a whole number must throw. Reading them as 0 would
    // pass a damaged revision off as an absent one.
    for (const char* json : {R"({"revision": "seven"})", R"({"revision": 1.5})", R"({"revision": [1]})"})
        EXPECT_THROW(revision_of(json_parse(QByteArray(json))), std::exception) << json;
    EXPECT_EQ(history_path(QStringLiteral("/b"), 7), QStringLiteral("/b/history/brief_rev_007.json"));
    // Three digits are a minimum width, not a limit: 1234 keeps all four.
    EXPECT_EQ(history_path(QStringLiteral("/b"), 1234), QStringLiteral("/b/history/brief_rev_1234.json"));
}

}  // namespace
}  // namespace hmi::brief::test
