// Applying a brief update plan to a project folder the writer made: the
// files byte for byte, the refusal, the plan record, the to-do append, and a
// run that fails at any one file step.
#include "features/brief/core/brief_update_apply.h"

#include "core/json.h"
#include "core/version.h"
#include "features/brief/core/brief_writer.h"
#include "support/test_support.h"

#include "brief_files_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::brief::test {
namespace {

// Runs apply_update on a project folder made by write_project and reads the files back. The
// fixture makes the folder at revision 3, plan() describes the step to revision 12, and tests
// alter that plan before applying it with a fixed wall clock, which keeps backup names and note
// headings the same on each run. Smaller tests need no folder and call the helpers for names,
// to-do items and error texts directly. The last test repeats the whole run in a new folder with
// FaultyFiles, failing one file step later each time, until no step fails.
Dict applied_record(int revision)
{
    return Dict{{QStringLiteral("brief_folder"), Value(QStringLiteral("/b"))},
                {QStringLiteral("revision"), Value(revision)},
                {QStringLiteral("saved_at"), Value(QStringLiteral("2026-12-01T09:30:00"))},
                {QStringLiteral("built_by"), Value(QString::fromUtf16(BUILT_BY))}};
}

class ApplyUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        make_project(folder());
    }
    QString folder() const { return root_.filePath(QStringLiteral("Cell")); }
    // An empty folder argument means the fixture's own Cell folder; the fault loop passes its run
    // folder instead.
    QString file(const QString& name, const QString& in = QString()) const
    {
        return QDir(in.isEmpty() ? folder() : in).filePath(name);
    }
    // The folder New Project from Brief leaves for revision 3, its project
    // file dated a day back.
    void make_project(const QString& where) const
    {
        // The version "0.1" is a marker: if it is still in the file after an update, the version
        // was not written anew.
        const Dict project{{QStringLiteral("name"), Value(QStringLiteral("Cell"))},
                           {QStringLiteral("saved_by_devtool_version"), Value(QStringLiteral("0.1"))}};
        // "Old item" becomes the first entry of the to-do list, and the plan names it again to
        // show that it is not added twice.
        const BuildReport report{{QStringLiteral("made")}, {QStringLiteral("Old item")}, {}};
        const Value brief(Dict{{QStringLiteral("revision"), Value(3)}});
        const QString path = write_project(project, report, applied_record(3), brief, where, QStringLiteral("Cell"));
        QFile f(path);
        // Setting a file time needs an open file, and Append opens it without emptying it.
        ASSERT_TRUE(f.open(QIODevice::Append));
        // A time a day before the fixed clock shows whether the backup took over the project's
        // time or got that of its own writing.
        ASSERT_TRUE(f.setFileTime(stamp_, QFileDevice::FileModificationTime));
    }
    UpdatePlan plan(const QString& where = QString()) const
    {
        UpdatePlan p(file(QStringLiteral("Cell.hmi"), where), QStringLiteral("/b"), 3, 12);
        // The merged document is what becomes the project file. Its name has a letter outside
        // ASCII so that the escaping in the JSON is checked too.
        p.merged = Dict{{QStringLiteral("name"), Value(QStringLiteral(u"Zelle \u00e4"))},
                        {QStringLiteral("saved_by_devtool_version"), Value(QStringLiteral("0.1"))},
                        {QStringLiteral("tags"), Value(List{Value(1)})}};
        // Differs from the merged document on purpose: the build base has to get the pure build,
        // not the merge with the user's changes.
        p.new_build = Dict{{QStringLiteral("name"), Value(QStringLiteral("Built"))}};
        p.applied = applied_record(12);
        p.project_changes = QStringList{QStringLiteral("Tags: 1 added (Motor)"), QStringLiteral("Main: CALL X added")};
        p.conflicts = QStringList{QStringLiteral("routine Main")};
        // The first item is already on the list and is skipped; the other two are equal but new,
        // so both are added.
        p.new_todo = QStringList{QStringLiteral("Old item"), QStringLiteral("Check X"), QStringLiteral("Check X")};
        return p;
    }

    QTemporaryDir root_;
    const QDateTime stamp_{QDate(2026, 12, 27), QTime(8, 0, 0)};
    // The seconds show up in the backup's name, while the heading in the notes stops at the
    // minute.
    FixedWallClock clock_{QDateTime(QDate(2026, 12, 28), QTime(9, 26, 53))};
};

// The expected project file, indented by two spaces where the build base and the record use one.
// In a raw string the escape for the letter stays as six characters, just as the file must hold
// it. The version is the running tool's, in the place where the document had "0.1".
QByteArray merged_json()
{
    return platform_text(QByteArray(R"({
  "name": "Zelle \u00e4",
  "saved_by_devtool_version": ")") + DEVTOOL_VERSION + R"(",
  "tags": [
    1
  ]
})");
}

// The raw string needs its own delimiter because the text holds a closing bracket followed by a
// quote. The maker line differs from the one in the plan's record: applying writes it anew with
// the old revision, while the save time stays as the plan has it.
const char APPLIED_JSON[] = R"j({
 "brief_folder": "/b",
 "revision": 12,
 "saved_at": "2026-12-01T09:30:00",
 "built_by": "Dev Tool: File > Update Project from Brief (from revision 3)"
})j";

// Begins with a line break because it is appended to the notes that are already there. The part on
// kept versions depends on the plan having conflicts.
const char NOTE[] = "\n## Updated to brief revision 12 (2026-12-28 09:26)\n"
                    "\n"
                    "- Tags: 1 added (Motor)\n"
                    "- Main: CALL X added\n"
                    "\n"
                    "Kept the project's version (changed in both):\n"
                    "\n"
                    "- routine Main\n";

TEST_F(ApplyUpdate, WritesTheFilesByteForByte)
{
    // Read before the update, which replaces the project file and extends the notes.
    const QByteArray old_project = read_file(file(QStringLiteral("Cell.hmi")));
    const QByteArray old_notes = read_file(file(QStringLiteral("PROJECT_NOTES.md")));
    const ApplyResult result = apply_update(plan(), clock_);
    EXPECT_EQ(result.backup, file(QStringLiteral("Cell.hmi.bak_update_rev3_20261228_092653")));
    EXPECT_TRUE(result.project_changed);
    EXPECT_EQ(result.warnings, QStringList());

    EXPECT_EQ(read_file(result.backup), old_project);
    EXPECT_EQ(QFileInfo(result.backup).lastModified(), stamp_);
    EXPECT_EQ(read_file(file(QStringLiteral("Cell.hmi"))), merged_json());
    EXPECT_EQ(read_file(file(QStringLiteral("Cell.build_base.json"))), text_file("{\n \"name\": \"Built\"\n}"));
    EXPECT_EQ(read_file(file(QStringLiteral("brief_applied.json"))), text_file(APPLIED_JSON));
    // The old notes must still stand in front, byte for byte; the update adds to the end and
    // rewrites nothing.
    EXPECT_EQ(read_file(file(QStringLiteral("PROJECT_NOTES.md"))), old_notes + text_file(NOTE));
    const TodoList todo = project_todo::load(file(QStringLiteral("Cell.hmi"))).value();
    ASSERT_EQ(todo.size(), 3u);
    // The item from the import keeps its own source and is not relabelled by the update that names
    // it again.
    EXPECT_EQ(todo[0], project_todo::from_import({QStringLiteral("Old item")})[0]);
    for (std::size_t i : {1u, 2u})
        EXPECT_EQ(todo[i], (TodoItem{QStringLiteral("Check X"), false, QString(), QStringLiteral("update rev 12"), QString()}));
    EXPECT_EQ(names_in(folder()).size(), 6);  // the five files and the backup
}

TEST_F(ApplyUpdate, NothingToApplyTouchesNoFile)
{
    // Gives the message of the refusal after checking that the five files are still alone, with no
    // backup among them, and that the project is unchanged. If nothing is thrown it returns an
    // empty text, which fails the comparison below.
    const auto refused = [&](UpdatePlan p) {
        const QByteArray before = read_file(file(QStringLiteral("Cell.hmi")));
        try {
            apply_update(p, clock_);
        } catch (const UpdateError& e) {
            EXPECT_EQ(names_in(folder()).size(), 5);
            EXPECT_EQ(read_file(file(QStringLiteral("Cell.hmi"))), before);
            return e.message();
        }
        return QString();
    };
    UpdatePlan same = plan();
    // Going from 3 to 3 is refused, and so is 3 to 2 below; a newer revision without a merged
    // document is refused as well.
    same.new_revision = 3;
    UpdatePlan older = plan();
    older.new_revision = 2;
    UpdatePlan no_merge = plan();
    no_merge.merged.reset();
    for (const UpdatePlan& p : {same, older, no_merge})
        EXPECT_EQ(refused(p), QStringLiteral("Nothing to apply."));
}

TEST_F(ApplyUpdate, NotesWithoutChangesOrConflictsAndAFolderWithoutNotes)
{
    UpdatePlan p = plan();
    p.project_changes.clear();
    p.conflicts.clear();
    // A missing notes file is no error: it is created and starts with the line break that
    // otherwise separates the section from older notes.
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("PROJECT_NOTES.md"))));
    apply_update(p, clock_);
    EXPECT_EQ(read_file(file(QStringLiteral("PROJECT_NOTES.md"))),
              text_file("\n## Updated to brief revision 12 (2026-12-28 09:26)\n\n- (no project changes)\n"));
}

TEST_F(ApplyUpdate, AMergedDocumentWithoutAVersionGetsItLast)
{
    UpdatePlan p = plan();
    // The keys are deliberately not in alphabetical order, so the check shows both that their
    // order is kept and that the missing version goes to the end.
    p.merged = Dict{{QStringLiteral("b"), Value(1)}, {QStringLiteral("a"), Value(2)}};
    apply_update(p, clock_);
    const Value doc = json_parse(read_file(file(QStringLiteral("Cell.hmi"))));
    EXPECT_EQ(doc.as_dict().keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("saved_by_devtool_version")}));
    // The plan itself is unchanged.
    EXPECT_EQ(p.merged->keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST(UpdateNames, BackupsAndTheRecordNameTheOldRevision)
{
    // Months, days and hours below ten are padded, so 14 March at 9:26:53 gives 20250314_092653,
    // while the revision before it is written without padding.
    const QDateTime at(QDate(2025, 3, 14), QTime(9, 26, 53));
    EXPECT_EQ(backup_path(QStringLiteral("/p/Line1.hmi"), 3, at), QStringLiteral("/p/Line1.hmi.bak_update_rev3_20250314_092653"));
    EXPECT_EQ(backup_path(QStringLiteral("/p/Line1.hmi"), 12, at), QStringLiteral("/p/Line1.hmi.bak_update_rev12_20250314_092653"));
    EXPECT_EQ(backup_path(QStringLiteral("/p/Line1.hmi"), 0, at), QStringLiteral("/p/Line1.hmi.bak_update_rev0_20250314_092653"));
    EXPECT_EQ(update_built_by(0), QStringLiteral("Dev Tool: File > Update Project from Brief (from revision 0)"));
}

TEST(UpdateTodo, AppendsByExactText)
{
    TodoList items = project_todo::from_import({QStringLiteral("A"), QStringLiteral("B")});
    items[1].done = true;
    // Texts are compared exactly with the list as it was before: "a" and "A " differ from "A" and
    // are added, and B and A are skipped. New items are not compared with each other, so C goes in
    // twice.
    const TodoList out = with_new_todo(items, {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("A "),
                                               QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("A")}, 7);
    QStringList texts;
    for (const TodoItem& item : out)
        texts << item.text + u'|' + item.source;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("A|import"), QStringLiteral("B|import"), QStringLiteral("a|update rev 7"),
                                  QStringLiteral("A |update rev 7"), QStringLiteral("C|update rev 7"),
                                  QStringLiteral("C|update rev 7")}));
    // An item that is already done still counts as present; it is neither added again nor set back
    // to open.
    EXPECT_TRUE(out[1].done);
}

TEST(UpdatePlanRecord, ErrorsAndUpToDate)
{
    // History file names pad the revision to three digits: 0 becomes 000 and 12 becomes 012. A
    // longer number such as 1234 below is not cut.
    EXPECT_EQ(UpdateError::nothing_to_compare(0).message(),
              QStringLiteral("Revision 0 of the brief (history/brief_rev_000.json) and the project's build_base.json "
                             "are both missing -- nothing to compare against."));
    EXPECT_EQ(UpdateError::nothing_to_compare(12).message(),
              QStringLiteral("Revision 12 of the brief (history/brief_rev_012.json) and the project's build_base.json "
                             "are both missing -- nothing to compare against."));
    EXPECT_EQ(UpdateError::no_brief_folder().message(),
              QStringLiteral("The project's brief folder was not found (brief_applied.json next to the project names "
                             "it). Choose the <Project>_Brief folder with brief.json."));
    EXPECT_EQ(UpdateError::nothing_to_apply().message(), QStringLiteral("Nothing to apply."));
    EXPECT_EQ(revision_digits(1234), QStringLiteral("1234"));

    // A brief older than the project, 5 against 4, counts as up to date just like an equal one.
    const std::tuple<int, int, bool> cases[] = {{5, 5, true}, {5, 4, true}, {0, 1, false}, {3, 12, false}};
    for (const auto& [old_rev, new_rev, up] : cases)
        EXPECT_EQ(UpdatePlan(QString(), QString(), old_rev, new_rev).up_to_date(), up) << old_rev << " " << new_rev;

    UpdatePlan a(QStringLiteral("a"), QString(), 0, 1);
    UpdatePlan b(QStringLiteral("b"), QString(), 0, 1);
    a.warnings << QStringLiteral("w");
    EXPECT_TRUE(b.warnings.isEmpty());
    // A new plan has no merged document, and apply_update refuses it until one is set.
    EXPECT_FALSE(b.merged);
}

// Fail the Nth file step until none fires: the project file is the old or
// the new one, never torn; the record names the new revision only when the
// project holds it; what fails after the project is a warning.
TEST_F(ApplyUpdate, AFailedStepNeverLeavesATornOrMislabelledProject)
{
    const QByteArray old_project = read_file(file(QStringLiteral("Cell.hmi")));
    // The loop has no upper bound; it ends at the first run that finishes before its Nth step is
    // reached.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "step " << n);
        // A new folder for each run, so that what a failed run leaves behind cannot affect the
        // next.
        const QString where = root_.filePath(QStringLiteral("run%1").arg(n));
        make_project(where);
        // Made after the project, so the count covers the steps of the update alone.
        FaultyFiles files(n);
        ApplyResult result;
        bool failed = false;
        bool changed = false;
        try {
            result = apply_update(plan(where), clock_, files);
            changed = result.project_changed;
        } catch (const UpdateApplyError& e) {
            failed = true;
            changed = e.project_changed();
        }
        const QByteArray project = read_file(file(QStringLiteral("Cell.hmi"), where));
        // A half-written file matches neither text, so the check below catches a torn project.
        const bool is_new = project == merged_json();
        EXPECT_TRUE(is_new || project == old_project);
        // Whether the run returns or throws, what it reports about the project must agree with the
        // file on disk.
        EXPECT_EQ(changed, is_new);
        const Value record = json_parse(read_file(file(QStringLiteral("brief_applied.json"), where)));
        // Holds in both directions: a run that throws leaves the record at the old revision even
        // when the project is already new, and a run that ends with a warning has it at 12.
        EXPECT_EQ(record.as_dict().get(u"revision").as_int() == 12, is_new && !failed);
        // A failing write leaves half its bytes behind, so this shows that temporary files are
        // removed after a failure too.
        for (const QString& name : names_in(where))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".tmp"))) << name.toStdString();
        if (!failed) {
            EXPECT_TRUE(is_new);
        }
        if (!files.fired()) {
            EXPECT_FALSE(failed);
            EXPECT_TRUE(result.warnings.isEmpty());
            // This run had n - 1 steps and none failed, so n above 8 means that at least eight
            // steps were each made to fail before.
            EXPECT_GT(n, 8);  // backup (3), project, build base, record, to-do, notes
            break;
        }
        if (!failed) {
            // The failure was reached but did not end the run, so it has to appear as exactly one
            // warning.
            EXPECT_EQ(result.warnings.size(), 1);
        }
    }
}

}  // namespace
}  // namespace hmi::brief::test
