// Writing a brief-built project: the five files byte for byte, the notes,
// the refusals, and a write that fails at any one file step.
#include "features/brief/core/brief_writer.h"

#include "brief_import/brief_load.h"
#include "core/json.h"
#include "features/brief/core/brief_services.h"
#include "support/test_support.h"
#include "brief_files_fixture.h"
#include "brief_import/routine_golden.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::brief::test {
namespace {

// A small build with names outside ASCII (one beyond U+FFFF), a user, and a
// to-do text holding a control character.
struct Inputs {
    Dict project{{QStringLiteral("project_name"), Value(QStringLiteral(u"Pr\u00fcfstand \U0001F600"))},
                 {QStringLiteral("screens"), Value(List{Value(Dict{{QStringLiteral("name"), Value(QStringLiteral(u"\u00dcbersicht"))}})})},
                 {QStringLiteral("tags"), Value(List())},
                 {QStringLiteral("security"), Value(Dict())}};
    // The value of brief_folder ties several tests together: it is what applied_brief_folder reads
    // back, and what the refusal test repeats or varies to stand for the same brief or another
    // one. The null, the nested dict and the empty dict each have their own form in APPLIED_JSON.
    Dict applied{{QStringLiteral("brief_folder"), Value(QStringLiteral("/plant/Pruefstand_Brief"))},
                 {QStringLiteral("revision"), Value(7)},
                 {QStringLiteral("saved_at"), Value()},
                 {QStringLiteral("built_by"), Value(QString::fromUtf16(BUILT_BY))},
                 {QStringLiteral("di_numbers"), Value(Dict{{QStringLiteral("1"), Value(QStringLiteral("INPUTS.Start"))}})},
                 {QStringLiteral("do_numbers"), Value(Dict())},
                 {QStringLiteral("note"), Value(QStringLiteral("I/O numbers follow the brief's I/O list. Append new I/O at the end."))}};
    // The name here has no emoji, unlike the one in project, so the heading expected in NOTES
    // shows that the notes take their title from the brief and not from the project.
    Value brief{Dict{{QStringLiteral("revision"), Value(7)},
                     {QStringLiteral("project"),
                      Value(Dict{{QStringLiteral("project_name"), Value(QStringLiteral(u"Pr\u00fcfstand"))},
                                 {QStringLiteral("machine_name"), Value(QStringLiteral("Presse 3"))}})}}};
    // The three lists are what was created, what is still to do and the users. The password is a
    // distinctive text, so that a search through the written files can prove its absence.
    BuildReport report{{QStringLiteral("3 screens"), QStringLiteral("Tag groups: INPUTS")},
                       {QStringLiteral(u"Wire the \u00f6 sensor"), QStringLiteral("Bell\x07 text")},
                       {BriefUser{QStringLiteral("op1"), QStringLiteral("Operators"), QStringLiteral("s3cret!")}}};
};

const char PROJECT_JSON[] = R"({
 "project_name": "Pr\u00fcfstand \ud83d\ude00",
 "screens": [
  {
   "name": "\u00dcbersicht"
  }
 ],
 "tags": [],
 "security": {}
})";

const char APPLIED_JSON[] = R"({
 "brief_folder": "/plant/Pruefstand_Brief",
 "revision": 7,
 "saved_at": null,
 "built_by": "Dev Tool: File > New Project from Brief",
 "di_numbers": {
  "1": "INPUTS.Start"
 },
 "do_numbers": {},
 "note": "I/O numbers follow the brief's I/O list. Append new I/O at the end."
})";

const char NOTES[] = "# Pr\u00fcfstand \u2014 Presse 3\n"
                     "\n"
                     "Created from brief revision 7 by File \u203a New Project from Brief (rule-based import).\n"
                     "\n"
                     "## Created\n"
                     "\n"
                     "- 3 screens\n"
                     "- Tag groups: INPUTS\n"
                     "\n"
                     "## Users (temporary passwords: change them)\n"
                     "\n"
                     "- op1 (Operators)\n"
                     "\n"
                     "## Still to do\n"
                     "\n"
                     "- [ ] Wire the \u00f6 sensor\n"
                     "- [ ] Bell\x07 text\n";

const char TODO_JSON[] = R"({
 "version": 1,
 "project": "Pruefstand.hmi",
 "items": [
  {
   "text": "Wire the )" "\u00f6" R"( sensor",
   "done": false,
   "note": "",
   "source": "import",
   "updated": ""
  },
  {
   "text": "Bell\u0007 text",
   "done": false,
   "note": "",
   "source": "import",
   "updated": ""
  }
 ]
})";

// GoogleTest builds a new fixture for each test, so a test may change in_ or fill root_ without
// touching the next one. The folder dir() names is not created here; the writer has to make it
// when a test has not put a file there first.
class BriefWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }
    QString dir(const QString& sub = QStringLiteral("Pruefstand")) const { return root_.filePath(sub); }
    // Resolves inside the default folder only. Tests that write to another subfolder build their
    // paths from that folder instead.
    QString file(const QString& name) const { return QDir(dir()).filePath(name); }

    QTemporaryDir root_;
    Inputs in_;
};

TEST_F(BriefWriter, WritesTheFiveFilesByteForByte)
{
    const QString path = write_project(in_.project, in_.report, in_.applied, in_.brief, dir(), QStringLiteral("Pruefstand"));
    EXPECT_EQ(path, file(QStringLiteral("Pruefstand.hmi")));
    // The whole listing is compared, so an extra file left behind fails the test just as a missing
    // one does. Capitals sort before small letters, which puts brief_applied.json last.
    EXPECT_EQ(names_in(dir()), (QStringList{QStringLiteral("PROJECT_NOTES.md"), QStringLiteral("Pruefstand.build_base.json"),
                                            QStringLiteral("Pruefstand.hmi"), QStringLiteral("Pruefstand.todo.json"),
                                            QStringLiteral("brief_applied.json")}));
    EXPECT_EQ(read_file(path), text_file(PROJECT_JSON));
    EXPECT_EQ(read_file(file(QStringLiteral("Pruefstand.build_base.json"))), text_file(PROJECT_JSON));
    EXPECT_EQ(read_file(file(QStringLiteral("brief_applied.json"))), text_file(APPLIED_JSON));
    EXPECT_EQ(read_file(file(QStringLiteral("PROJECT_NOTES.md"))), text_file(NOTES));
    EXPECT_EQ(read_file(file(QStringLiteral("Pruefstand.todo.json"))), text_file(TODO_JSON));
    // The password is nowhere in the folder.
    for (const QString& name : names_in(dir()))
        EXPECT_FALSE(read_file(file(name)).contains("s3cret")) << name.toStdString();
    // The record reads back as the project's brief folder; the to-do list
    // and the notes' checklist read back the same items.
    EXPECT_EQ(applied_brief_folder(path), QStringLiteral("/plant/Pruefstand_Brief"));
    EXPECT_EQ(project_todo::load(path), project_todo::from_import(in_.report.todo));
    EXPECT_EQ(project_todo::from_notes(dir()), project_todo::from_import(in_.report.todo));
}

TEST_F(BriefWriter, NotesWithoutUsersAndWithEmptyLists)
{
    struct Case {
        const char* what;
        Value brief;
        BuildReport report;
        QString notes;
    };
    // Has a revision but no project section, so the heading loses both names and keeps its
    // separator, while the revision is still printed.
    const Value no_project(Dict{{QStringLiteral("revision"), Value(2)}});
    // Without users the whole Users section goes, but Created and Still to do keep their headings
    // even when empty, as the second case shows. In the third, a run of breaks counts as one: the
    // four characters in "c\r\n\r\nd" become a single blank, giving "c d". U+2028 and the vertical
    // tab are breaks too, so the last item reads "p q r".
    const Case cases[] = {
        {"no users: no Users section", in_.brief, BuildReport{{QStringLiteral("a")}, {QStringLiteral("b")}, {}},
         QStringLiteral(u"# Pr\u00fcfstand \u2014 Presse 3\n\nCreated from brief revision 7 by File \u203a New Project "
                        u"from Brief (rule-based import).\n\n## Created\n\n- a\n\n## Still to do\n\n- [ ] b\n")},
        {"empty lists, no project section, no revision", Value(Dict()), BuildReport{},
         QStringLiteral(u"#  \u2014 \n\nCreated from brief revision 0 by File \u203a New Project from Brief "
                        u"(rule-based import).\n\n## Created\n\n\n## Still to do\n\n")},
        {"line breaks in texts become blanks", no_project,
         BuildReport{{QStringLiteral("c\r\n\r\nd")}, {QStringLiteral("x\ny"), QStringLiteral(u"p\u2028q\vr")}, {}},
         QStringLiteral(u"#  \u2014 \n\nCreated from brief revision 2 by File \u203a New Project from Brief "
                        u"(rule-based import).\n\n## Created\n\n- c d\n\n## Still to do\n\n- [ ] x y\n- [ ] p q r\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notes_markdown(c.brief, c.report), c.notes) << c.what;
}

// The notes' checklist is the list of a project without a list file: a
// to-do or created text holding line breaks must neither add items nor hide
// the real ones behind a heading of its own.
TEST_F(BriefWriter, ChecklistHoldsOneItemPerToDo)
{
    // Written as it stands, this text would open a Still to do section ahead of the real one, with
    // a planted item in it.
    in_.report.created.append(QStringLiteral("Tags\n\n## Still to do\n\n- [ ] planted"));
    in_.report.todo = {QStringLiteral("line one\n- [ ] injected item"), QStringLiteral("second\r\n## Later")};
    const QString path = write_project(in_.project, in_.report, in_.applied, in_.brief, dir(), QStringLiteral("Pruefstand"));
    // The list file was written a moment ago, so load has a value to dereference.
    const TodoList listed = *project_todo::load(path);
    ASSERT_EQ(listed.size(), 2u);
    // The list file keeps the line break, since a JSON string can carry it as an escape. Only the
    // notes have to flatten it.
    EXPECT_EQ(listed[0].text, QStringLiteral("line one\n- [ ] injected item"));
    // Puts the project into the state where the notes are its only list.
    ASSERT_TRUE(QFile::remove(project_todo::todo_path(path)));
    const TodoList from_notes = project_todo::from_notes(dir());
    ASSERT_EQ(from_notes.size(), 2u);
    // The break became a blank, so the second checkbox sits in the middle of a line and starts no
    // item of its own.
    EXPECT_EQ(from_notes[0].text, QStringLiteral("line one - [ ] injected item"));
    // Here "\r\n" became one blank. The ## no longer begins a line, so it cannot end the section
    // as a heading would.
    EXPECT_EQ(from_notes[1].text, QStringLiteral("second ## Later"));
}

TEST_F(BriefWriter, RefusesBeforeWritingAnything)
{
    // A project file already there.
    ASSERT_TRUE(write_file(file(QStringLiteral("Pruefstand.hmi")), "mine"));
    // Returns the refusal's message, or an empty string when the write went through. Any other
    // exception escapes and fails the test. The steps below share one folder and each builds on
    // the files the earlier ones left, so their order matters.
    const auto refusal = [&](const QString& name) {
        try {
            write_project(in_.project, in_.report, in_.applied, in_.brief, dir(), name);
        } catch (const ProjectWriteRefused& e) {
            return QString::fromStdString(e.what());
        }
        return QString();
    };
    // The message names the full path of the file in the way, and the checks after it show that
    // its content and the folder are unchanged.
    EXPECT_EQ(refusal(QStringLiteral("Pruefstand")), file(QStringLiteral("Pruefstand.hmi")) + QStringLiteral(" already exists"));
    EXPECT_EQ(names_in(dir()), QStringList{QStringLiteral("Pruefstand.hmi")});
    EXPECT_EQ(read_file(file(QStringLiteral("Pruefstand.hmi"))), "mine");

    // No file name.
    EXPECT_TRUE(refusal(QString()).contains(QStringLiteral("(\".hmi\")")));
    EXPECT_EQ(names_in(dir()), QStringList{QStringLiteral("Pruefstand.hmi")});

    // A folder another brief's project lives in.
    ASSERT_TRUE(write_file(file(QStringLiteral("brief_applied.json")), R"({"brief_folder": "/plant/Other_Brief"})"));
    // There is no Second.hmi, so the check for an existing project file does not apply. It is the
    // brief_folder in the record, differing from the one in in_.applied, that causes this refusal.
    const QString other = refusal(QStringLiteral("Second"));
    EXPECT_TRUE(other.contains(QStringLiteral("already holds the project of another brief"))) << other.toStdString();
    EXPECT_TRUE(other.contains(QStringLiteral("/plant/Other_Brief"))) << other.toStdString();
    EXPECT_EQ(names_in(dir()), (QStringList{QStringLiteral("Pruefstand.hmi"), QStringLiteral("brief_applied.json")}));

    // A second project of the same brief would take over the first one's
    // record and notes.
    ASSERT_TRUE(write_file(file(QStringLiteral("brief_applied.json")), R"({"brief_folder": "/plant/Pruefstand_Brief"})"));
    // The record now matches in_.applied, so the brief is the same one. What stops the write is
    // Pruefstand.hmi, which is still in the folder.
    const QString second = refusal(QStringLiteral("Second"));
    EXPECT_TRUE(second.contains(QStringLiteral("already holds the project Pruefstand.hmi of this brief")))
        << second.toStdString();
    EXPECT_EQ(names_in(dir()), (QStringList{QStringLiteral("Pruefstand.hmi"), QStringLiteral("brief_applied.json")}));

    // The same brief's folder, its project file deleted, is written again.
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("Pruefstand.hmi"))));
    // An empty string means nothing was refused. The short record written above is then replaced
    // by the full one.
    EXPECT_EQ(refusal(QStringLiteral("Second")), QString());
    EXPECT_EQ(read_file(file(QStringLiteral("brief_applied.json"))), text_file(APPLIED_JSON));
}

TEST_F(BriefWriter, AFailedStepLeavesNoProjectAndTakesBackWhatItWrote)
{
    // The first round starts with an empty folder, where a failure must leave nothing. The second
    // starts with files from before, which must survive a failure unchanged.
    for (const bool earlier_files : {false, true}) {
        // Has no upper bound: n is the file step that fails, and the loop ends at the first n
        // beyond the last step, when the write succeeds. A step added to the writer is therefore
        // covered without a change here.
        for (int n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "earlier files " << earlier_files << ", step " << n);
            // Each run gets a folder of its own, such as f0_3 or f1_3, so leftovers of one failure
            // cannot affect the next run.
            const QString sub = QStringLiteral("f%1_%2").arg(int(earlier_files)).arg(n);
            const QString folder = dir(sub);
            ASSERT_TRUE(QDir().mkpath(folder));
            // What a folder of this brief may hold after its project file was
            // deleted: these come back as they were when the write fails.
            const QStringList kept{QStringLiteral("PROJECT_NOTES.md"), QStringLiteral("brief_applied.json"),
                                   QStringLiteral("P.todo.json")};
            if (earlier_files) {
                for (const QString& name : kept)
                    ASSERT_TRUE(write_file(QDir(folder).filePath(name), "old " + name.toUtf8()));
            }
            FaultyFiles files(n);
            bool failed = false;
            try {
                write_project(in_.project, in_.report, in_.applied, in_.brief, folder, QStringLiteral("P"), files);
            } catch (const BriefFileError&) {
                failed = true;
            }
            // Checks both directions: an injected fault must reach the caller as a BriefFileError,
            // and no such error may appear without one.
            EXPECT_EQ(failed, files.fired());
            if (!failed) {
                EXPECT_EQ(read_file(QDir(folder).filePath(QStringLiteral("P.hmi"))), text_file(PROJECT_JSON));
                // Five in both rounds, because the three earlier files have names the writer uses
                // itself and are replaced, not added to.
                EXPECT_EQ(names_in(folder).size(), 5);
                // The earliest success allowed is at n = 6, which means at least five steps were
                // failed before it, no fewer than there are files.
                EXPECT_GT(n, 5);  // every file step was failed once
                // Leaves the inner loop only; the outer one goes on with the round that has
                // earlier files.
                break;
            }
            if (earlier_files) {
                // Neither P.hmi nor P.build_base.json may remain, since they were not there
                // before. The order is that of the sorted listing, not of kept.
                EXPECT_EQ(names_in(folder), (QStringList{QStringLiteral("P.todo.json"), QStringLiteral("PROJECT_NOTES.md"),
                                                         QStringLiteral("brief_applied.json")}));
                for (const QString& name : kept)
                    EXPECT_EQ(read_file(QDir(folder).filePath(name)), "old " + name.toUtf8()) << name.toStdString();
            } else {
                EXPECT_EQ(names_in(folder), QStringList());
            }
        }
    }
}

// The sample brief through the builder and the writer: the project file and
// the build base are the same text, the record is the builder's.
TEST_F(BriefWriter, TheSampleBriefsProjectFolder)
{
    for (const char* sample : {"devices", "line3", "machine"}) {
        SCOPED_TRACE(sample);
        const QString brief_dir = QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QLatin1String(sample);
        const Value brief = load_brief(brief_dir);
        // Built once and used for the write and all comparisons. Widget ids, salts and hashes are
        // random, so a second build would not match the files.
        const BuildResult built = build_project(brief, brief_dir);
        const QString folder = dir(QLatin1String(sample));
        const QString name = project_folder_name(brief);
        const QString path = write_project(built.project, built.report, built.applied, brief, folder, name);
        EXPECT_EQ(names_in(folder).size(), 5);
        EXPECT_EQ(read_file(path), platform_text(json_dump(Value(built.project), 1)));
        EXPECT_EQ(read_file(build_base_path(path)), read_file(path));
        EXPECT_EQ(read_file(QDir(folder).filePath(QStringLiteral("brief_applied.json"))),
                  platform_text(json_dump(Value(built.applied), 1)));
        // Reading the file back must give the same value, so nothing is lost or changes type on
        // the way through the text.
        EXPECT_EQ(json_parse(read_file(path)), Value(built.project));
        EXPECT_EQ(applied_brief_folder(path), brief_dir);
        EXPECT_EQ(project_todo::load(path), project_todo::from_import(built.report.todo));
        // The notes name each user and group; no file holds a password.
        const QString notes = QString::fromUtf8(read_file(QDir(folder).filePath(QStringLiteral("PROJECT_NOTES.md"))));
        // Compares two truths, so the heading must be there when the sample has users and missing
        // when it has none.
        EXPECT_EQ(notes.contains(QStringLiteral("## Users (temporary passwords: change them)")), !built.report.users.empty());
        for (const BriefUser& user : built.report.users) {
            EXPECT_TRUE(notes.contains(QStringLiteral("\n- %1 (%2)\n").arg(user.username, user.group)));
            for (const QString& name : names_in(folder))
                EXPECT_FALSE(read_file(QDir(folder).filePath(name)).contains(user.password.toUtf8())) << name.toStdString();
        }
        // Guards the loop above, which checks nothing when the list of users is empty. At least
        // this sample must bring some.
        if (QLatin1String(sample) == QLatin1String("machine")) {
            EXPECT_FALSE(built.report.users.empty());
        }
    }
}

// The five files of the machine sample's import, byte for byte, with
// placeholders for what differs from run to run: the brief's and the
// project's folders, and the widget ids, salts and password hashes, which
// are random.
TEST_F(BriefWriter, TheMachineSamplesFilesAreTheGoldenFiles)
{
    const QString brief_dir = QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine");
    const Value brief = load_brief(brief_dir);
    const BuildResult built = build_project(brief, brief_dir);
    const QString folder = dir(QStringLiteral("machine"));
    write_project(built.project, built.report, built.applied, brief, folder, project_folder_name(brief));
    const QStringList names = names_in(folder);
    // Must hold before the loop, because a missing file would otherwise simply not be compared.
    ASSERT_EQ(names.size(), 5);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Group 1 keeps the key and the opening quote and only the hex digits are swapped, so
        // "salt": "0a1b" becomes "salt": "<random>". An empty value or one with other characters
        // does not match and stays visible in the comparison.
        static const QRegularExpression random(
            QStringLiteral("(\"(?:widget_id|salt|password_hash)\": \")[0-9a-f]+\""));
        const QString text = QString::fromUtf8(read_file(QDir(folder).filePath(name)))
                                 .replace(brief_dir, QStringLiteral("<brief folder>"))
                                 .replace(folder, QStringLiteral("<project folder>"))
                                 .replace(random, QStringLiteral("\\1<random>\""));
        // The golden file is found by the written file's name, so a renamed output has no matching
        // golden text.
        expect_golden(text, brief_dir + QStringLiteral("/written/") + name + QStringLiteral(".golden"));
    }
}

TEST(BriefBuildBase, NamedFromTheProjectPath)
{
    // Only a final .hmi is cut: Line.3.hmi keeps its inner dot, and a name without the suffix just
    // gets the ending added, whatever dots its folder has. Backslashes pass through unchanged. A
    // file named .hmi has nothing before the suffix, so it is kept whole and gives
    // .hmi.build_base.json.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Line1.hmi", "/p/Line1.build_base.json"},
        {"/p/Line.3.hmi", "/p/Line.3.build_base.json"},
        {"/p.d/Line", "/p.d/Line.build_base.json"},
        {"C:\\Plants\\L.hmi", "C:\\Plants\\L.build_base.json"},
        {"/p/.hmi", "/p/.hmi.build_base.json"},
    };
    for (const auto& [project, base] : cases)
        EXPECT_EQ(build_base_path(QString::fromUtf8(project)), QString::fromUtf8(base)) << project;
}

#ifndef Q_OS_WIN
// A write is whole only once the bytes are on disk: a file that cannot be
// synced (a device here) is a failed write, not one that went well.
TEST(BriefFilesWrite, ABufferNotSyncedToDiskIsAFailedWrite)
{
    try {
        BriefFiles::system().write(QStringLiteral("/dev/null"), "x");
        // Without this the test would pass when nothing is thrown, as the check in the handler
        // would not run.
        ADD_FAILURE() << "the write did not sync the file";
    } catch (const BriefFileError& e) {
        // The device accepts the bytes, so the exact message matters: it shows that the sync
        // failed and not the opening or the writing.
        EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Cannot flush the file to disk: /dev/null"));
    }
}
#endif

}  // namespace
}  // namespace hmi::brief::test
