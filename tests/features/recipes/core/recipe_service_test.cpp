// The recipe service inside a real session (internal tags, real SQLite
// files): Save / Load / Edit triggers with their acknowledges, recall, the
// panels' requests and status posts, the Run-mode entry and the push.
#include "features/recipes/core/recipe_service.h"

#include "project/project_document.h"

#include "core/database_writer.h"
#include "runtime/project_databases.h"
#include "support/sqlite_lock_holder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// A status post with the time it asked to be shown for, so a test can check both: the save test
// expects 1500.
struct Said {
    QString text;
    int ms;
};

// The service owns its feedback through a unique_ptr, so this class writes into lists that belong
// to the fixture, where a test can read them directly. Those lists must outlive the session that
// holds the service.
class RecordingFeedback : public RecipeFeedback {
public:
    RecordingFeedback(std::vector<Said>& said, QStringList& warned) : said_(said), warned_(warned) {}
    void status(const QString& text, int ms) override { said_.push_back({text, ms}); }
    void warning(const QString& title, const QString& text) override { warned_.append(title + ": " + text); }

private:
    std::vector<Said>& said_;
    QStringList& warned_;
};

// Stands in for the editor windows: the answers from open_mode() follow from the earlier open()
// and close() calls. Entries are matched by object, not by name, so two recipes called Mix have
// separate editors.
class RecordingEditors : public RecipeEditors {
public:
    // No value means the entry has no editor; false means an editable one is open, so a caller
    // must test for a value before reading the flag.
    std::optional<bool> open_mode(const Dict& entry) const override
    {
        for (const auto& [e, ro] : open_) {
            if (e.same_object(entry))
                return ro;
        }
        return std::nullopt;
    }
    void refresh_and_raise(const Dict& entry) override { events.append("raise " + entry.get(u"name").to_text()); }
    void open(const Dict& entry, const QString&, bool read_only) override
    {
        open_.emplace_back(entry, read_only);
        events.append(QStringLiteral("open %1%2").arg(entry.get(u"name").to_text(), read_only ? " ro" : ""));
    }
    void close(const Dict& entry) override
    {
        // The size before and after tells whether an editor was removed. Closing an entry that has
        // none leaves no event, so a "close" proves there was one.
        const auto before = open_.size();
        std::erase_if(open_, [&](const auto& p) { return p.first.same_object(entry); });
        if (open_.size() != before)
            events.append("close " + entry.get(u"name").to_text());
    }
    void close_all() override { open_.clear(); }
    QStringList events;

private:
    std::vector<std::pair<Dict, bool>> open_;
};

class FakePanel : public RecipePanel {
public:
    explicit FakePanel(QString profile) : profile_(std::move(profile)) {}
    bool showing_profile(const QString& profile) const override { return profile == profile_; }
    void show_status(const QString& text) override { statuses.append(text); }
    void refresh_recipe_ids() override { ++refreshes; }
    void _refresh_databases() override {}
    QStringList statuses;
    int refreshes = 0;

private:
    QString profile_;
};

class FakePanels : public RecipePanels {
public:
    std::vector<RecipePanel*> recipe_panels() const override { return panels; }
    std::vector<RecipePanel*> panels;
};

Value tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// Builds a new Dict on each call, for tests that need an equal record that is a different object.
// Without a db_path the file name comes from the project and the recipe: Plant.hmi and Mix give
// Plant_Mix_recipe.db. RecipeNo is stored with a row although the tags list does not name it.
Dict mix_recipe()
{
    return Dict{{"recipe_id", Value(1)},
                {"name", Value("Mix")},
                {"enabled", Value(true)},
                {"tags", Value(List{Value("Flag"), Value("Speed"), Value("Count"), Value("Label")})},
                {"unique_tag", Value("RecipeNo")},
                {"save_trigger_tag", Value("SaveTrig")},
                {"load_trigger_tag", Value("LoadTrig")},
                {"edit_trigger_tag", Value("EditTrig")},
                {"write_ack_tag", Value("WAck")},
                {"read_ack_tag", Value("RAck")},
                {"db_file_tag", Value("DbFile")}};
}

// A test calls open() first and then begin_run_mode(); before that there is no session and
// service_ is null. Members are destroyed in reverse order, so the lists, editors and panels the
// service refers to are declared before the session that owns it, and the temporary folder before
// them.
class RecipeServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        saved_local_ = qgetenv("LOCALAPPDATA");
        // Set before open() creates a session, so that whatever is looked up through this variable
        // lands in the test's own folder; TearDown puts the old value back.
        qputenv("LOCALAPPDATA", tmp_.filePath(QStringLiteral("local")).toUtf8());
        panels_.panels = {&other_, &main_, &popup_};
    }
    void TearDown() override
    {
        // The session goes first, while the redirected variable and the temporary folder still
        // exist. It owns the service, so service_ dangles from here on.
        session_.reset();
        qputenv("LOCALAPPDATA", saved_local_);
    }
    void open(List recipes)
    {
        ProjectDocument doc = blank_project(List());
        doc.set(u"tags", List{tag("Flag", "BOOL"), tag("Speed", "REAL"), tag("Count", "INT"), tag("Label", "STRING"),
                              tag("RecipeNo", "STRING"), tag("SaveTrig", "BOOL"), tag("LoadTrig", "BOOL"),
                              tag("EditTrig", "BOOL"), tag("WAck", "BOOL"), tag("RAck", "BOOL"),
                              tag("DbFile", "STRING"), tag("Both", "BOOL")});
        doc.set(u"recipes", std::move(recipes));
        ProjectSessionOptions options;
        options.file_path = tmp_.filePath(QStringLiteral("Plant.hmi"));
        session_ = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        service_ = &session_->attach(std::make_unique<RecipeService>(
            *session_, std::make_unique<RecordingFeedback>(said_, warned_), &editors_, &panels_));
        session_->router().mark_relevant(service_->watched_tags());
    }
    // Looked up at the time of the call, so after a test replaces the recipes list this gives the
    // new record, not the one Run mode started with.
    Dict entry(int i = 0) { return session_->document().list(u"recipes")[i].as_dict(); }
    void write(const char* tag, const Value& v) { session_->write_tag(QString::fromLatin1(tag), v); }
    Value cached(const char* tag) { return session_->router().cached_value(QString::fromLatin1(tag)); }
    QString last_said() const { return said_.empty() ? QString() : said_.back().text; }
    QString path() const { return QDir(tmp_.path()).filePath(QStringLiteral("Plant_Mix_recipe.db")); }

    QTemporaryDir tmp_;
    QByteArray saved_local_;
    std::vector<Said> said_;
    QStringList warned_;
    RecordingEditors editors_;
    FakePanel other_{QStringLiteral("Other")};
    FakePanel main_{QStringLiteral("Mix")};
    FakePanel popup_{QStringLiteral("Mix")};
    FakePanels panels_;
    std::unique_ptr<ProjectSession> session_;
    RecipeService* service_ = nullptr;
};

TEST_F(RecipeServiceTest, SaveStoresTextsAndLoadWritesThemBack)
{
    open(List{Value(mix_recipe())});
    session_->begin_run_mode();
    ASSERT_EQ(service_->resolved_path(entry()), path());

    write("Flag", Value(true));
    write("Speed", Value(1.5));
    write("Count", Value(7));
    write("Label", Value("blue"));
    write("RecipeNo", Value("R1"));
    write("SaveTrig", Value(true));
    // Written on the file's writer thread; the acknowledge follows the commit.
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    // Checked without another wait, so the message has to be out by the time WAck reads true.
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"Mix\" saved"));
    EXPECT_EQ(said_.back().ms, 1500);
    EXPECT_EQ(cached("WAck"), Value(true));
    const std::vector<RecipeRow> rows = service_->store().fetch_rows(path(), -1);
    ASSERT_EQ(rows.size(), 1u);
    // Values are stored as text: the BOOL true as "True", 1.5 as "1.5" and 7 as "7". The load
    // below has to turn them back into the types of their tags.
    EXPECT_EQ(rows[0].get(u"Flag"), Value("True"));
    EXPECT_EQ(rows[0].get(u"Speed"), Value("1.5"));
    EXPECT_EQ(rows[0].get(u"Count"), Value("7"));
    EXPECT_EQ(rows[0].get(u"RecipeNo"), Value("R1"));
    // A second on is no edge; the fall clears the acknowledge.
    write("SaveTrig", Value(true));
    EXPECT_EQ(service_->store().fetch_rows(path(), -1).size(), 1u);
    write("SaveTrig", Value(false));
    EXPECT_EQ(cached("WAck"), Value(false));

    // A NULL cell (a column the save never named) leaves its tag alone.
    {
        // A second connection edits the row behind the service's back; the braces end it before
        // the load.
        auto db = Database::open(path());
        db->exec(QStringLiteral("UPDATE recipe_entries SET \"Label\" = NULL"));
    }
    // Other values go in first, or the checks after the load would pass with nothing written back.
    // Label must still hold "kept", since its cell is now NULL.
    write("Flag", Value(false));
    write("Speed", Value(0.0));
    write("Count", Value(0));
    write("Label", Value("kept"));
    write("LoadTrig", Value(true));
    // A load, unlike a save, is done when the write of its trigger returns, so the tags are
    // compared at once. Speed comes back as a number, not as the stored text.
    EXPECT_EQ(cached("Flag"), Value(true));
    EXPECT_EQ(cached("Speed"), Value(1.5));
    EXPECT_EQ(cached("Count"), Value(7));
    EXPECT_EQ(cached("Label"), Value("kept"));
    EXPECT_EQ(cached("RAck"), Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"Mix\" loaded"));
    write("LoadTrig", Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));

    // Panels showing the recipe, on the screen and in a popup, got the
    // same posts in order; the other recipe's panel none.
    const QStringList expected{QStringLiteral("Saved \"R1\""), QStringLiteral("Loading \"R1\"…"),
                               QStringLiteral("Loaded \"R1\"")};
    EXPECT_EQ(main_.statuses, expected);
    EXPECT_EQ(popup_.statuses, expected);
    EXPECT_TRUE(other_.statuses.isEmpty());
    EXPECT_EQ(main_.refreshes, 1);

    // An unknown key: the outcome after the announcement, no acknowledge.
    write("RecipeNo", Value("R9"));
    write("LoadTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"Mix\": no recipe found for RecipeNo = \"R9\""));
    EXPECT_EQ(main_.statuses.mid(3), (QStringList{QStringLiteral("Loading \"R9\"…"), QStringLiteral("No recipe for \"R9\"")}));
    EXPECT_EQ(cached("RAck"), Value(false));
}

// One rise acts as two triggers in a fixed order, and no wait stands between the write and the
// checks. A save otherwise finishes later, on the writer thread; here it has to be in the file
// before the load looks for key A, or the load would find no recipe.
TEST_F(RecipeServiceTest, OneTagAsSaveAndLoadSavesThenLoads)
{
    Dict both = mix_recipe();
    both.set("save_trigger_tag", Value("Both"));
    both.set("load_trigger_tag", Value("Both"));
    open(List{Value(both)});
    session_->begin_run_mode();
    write("Speed", Value(2.5));
    write("RecipeNo", Value("A"));
    write("Both", Value(true));
    EXPECT_EQ(main_.statuses, (QStringList{QStringLiteral("Saved \"A\""), QStringLiteral("Loading \"A\"…"),
                                           QStringLiteral("Loaded \"A\"")}));
    EXPECT_EQ(cached("WAck"), Value(true));
    EXPECT_EQ(cached("RAck"), Value(true));
}

TEST_F(RecipeServiceTest, NoRecipeIdTagAddsRowsAndItsLoadDoesNothing)
{
    Dict plain = mix_recipe();
    plain.set("unique_tag", Value(""));
    open(List{Value(plain)});
    session_->begin_run_mode();
    // The fall is needed because a trigger that stays true gives no second rise. The two saves
    // hold the same values and still make two rows: without a Recipe ID tag there is no key to
    // match them by.
    for (int i = 0; i < 2; ++i) {
        write("SaveTrig", Value(true));
        write("SaveTrig", Value(false));
    }
    ASSERT_TRUE(test::wait_until([&] { return main_.statuses.size() == 2; }));
    EXPECT_EQ(service_->store().fetch_rows(path(), -1).size(), 2u);
    EXPECT_EQ(main_.statuses, (QStringList{QStringLiteral("Saved"), QStringLiteral("Saved")}));
    said_.clear();
    write("LoadTrig", Value(true));
    EXPECT_TRUE(said_.empty());
    EXPECT_EQ(cached("RAck"), Value(false));
    // A panel's recall of it with a key: not active.
    service_->recipe_load_requested(QStringLiteral("Mix"), QStringLiteral("x"));
    // The trigger was ignored in silence, while the same recall from a panel is answered in the
    // status messages and on the panel.
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"Mix\" is not active"));
    EXPECT_EQ(main_.statuses.back(), QStringLiteral("Not active"));
}

TEST_F(RecipeServiceTest, ARiseWithNoOpenDatabaseIsSpentSilently)
{
    Dict empty = mix_recipe();
    empty.set("tags", Value(List()));
    open(List{Value(empty)});
    session_->begin_run_mode();
    EXPECT_TRUE(service_->resolved_path(entry()).isEmpty());
    write("SaveTrig", Value(true));
    EXPECT_TRUE(said_.empty());
    EXPECT_EQ(cached("WAck"), Value(false));
    // The Edit trigger tells why no editor opens.
    write("EditTrig", Value(true));
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"Mix\" is not active — start Run mode (with the recipe Enabled) "
                                          "to edit its data."));
    EXPECT_TRUE(editors_.events.isEmpty());
}

TEST_F(RecipeServiceTest, PanelRequestsGoToTheFirstEntryOfTheName)
{
    Dict second = mix_recipe();
    second.set("recipe_id", Value(2));
    // The second Mix has its own file, so a request that went to the wrong entry would leave a row
    // in second.db.
    second.set("db_path", Value(tmp_.filePath(QStringLiteral("second.db"))));
    open(List{Value(mix_recipe()), Value(second)});
    session_->begin_run_mode();
    // The key given by the panel wins over the value of the Recipe ID tag: the row is stored under
    // B-12, not under "ignored".
    write("RecipeNo", Value("ignored"));
    write("Speed", Value(3.0));
    service_->recipe_save_requested(QStringLiteral("Mix"), QStringLiteral("B-12"));
    ASSERT_TRUE(test::wait_until([&] { return !said_.empty(); }));
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"B-12\" saved to \"Mix\""));
    const std::vector<RecipeRow> rows = service_->store().fetch_rows(path(), -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"RecipeNo"), Value("B-12"));
    EXPECT_TRUE(service_->store().fetch_rows(tmp_.filePath(QStringLiteral("second.db")), -1).empty());
    EXPECT_EQ(main_.statuses.back(), QStringLiteral("Saved \"B-12\""));
    // No acknowledge from a panel.
    EXPECT_EQ(cached("WAck"), Value(false));

    // A panel save that the store refuses is told, not thrown.
    {
        // Dropping the unique index behind the service's back makes the next save under a key fail
        // in the store.
        auto db = Database::open(path());
        db->exec(QStringLiteral("DROP INDEX idx_recipe_entries_unique_key"));
    }
    service_->recipe_save_requested(QStringLiteral("Mix"), QStringLiteral("B-12"));
    // Refused for good, it is not tried again.
    ASSERT_TRUE(test::wait_until([&] { return last_said().contains(QStringLiteral("save failed")); }));
    EXPECT_TRUE(last_said().startsWith(QStringLiteral("Recipe \"Mix\": save failed — "))) << last_said().toStdString();
    EXPECT_EQ(main_.statuses.back(), QStringLiteral("Save failed"));

    // An unknown profile and a request without a key are dropped without a message: the last one
    // is still the earlier failure.
    service_->recipe_save_requested(QStringLiteral("Nobody"), QStringLiteral("x"));
    service_->recipe_save_requested(QStringLiteral("Mix"), QString());
    EXPECT_TRUE(last_said().startsWith(QStringLiteral("Recipe \"Mix\": save failed")));

    // Edit: one editor per entry; the same mode raises, the other replaces.
    // The Edit trigger asks for an editable one, of every entry it is set in
    // (the second Mix too).
    service_->recipe_edit_requested(QStringLiteral("Mix"), false);
    service_->recipe_edit_requested(QStringLiteral("Mix"), false);
    service_->recipe_edit_requested(QStringLiteral("Mix"), true);
    write("EditTrig", Value(true));
    // The first request opens an editable editor, the second finds the same mode and raises it,
    // the third closes it and opens a read-only one. The trigger then closes that one and opens an
    // editable editor for the first entry; the second Mix had none, so it adds an open without a
    // close.
    EXPECT_EQ(editors_.events, (QStringList{QStringLiteral("open Mix"), QStringLiteral("raise Mix"),
                                            QStringLiteral("close Mix"), QStringLiteral("open Mix ro"),
                                            QStringLiteral("close Mix"), QStringLiteral("open Mix"),
                                            QStringLiteral("open Mix")}));
}

TEST_F(RecipeServiceTest, StateFollowsTheEntryRecordAndThePushClearsAcknowledges)
{
    open(List{Value(mix_recipe())});
    session_->begin_run_mode();
    write("WAck", Value(true));
    write("RAck", Value(true));
    service_->handshake_tags_due(*session_, true);
    EXPECT_EQ(cached("DbFile"), Value("Plant_Mix_recipe.db"));
    EXPECT_EQ(cached("WAck"), Value(false));
    EXPECT_EQ(cached("RAck"), Value(false));
    EXPECT_EQ(service_->resolved_path(entry()), path());

    // A new entry reusing the id of a deleted one starts inactive.
    session_->document().set(u"recipes", List{Value(mix_recipe())});
    // The new record equals the old one, id included, but is another object. Run state belongs to
    // the object, so no file is resolved and the rise below does nothing.
    EXPECT_TRUE(service_->resolved_path(entry()).isEmpty());
    said_.clear();
    write("SaveTrig", Value(true));
    EXPECT_TRUE(said_.empty());

    service_->run_stopping(*session_);
    // The file opened for the replaced entry must be closed too, though the document no longer
    // holds that entry.
    EXPECT_TRUE(service_->store().open_paths().isEmpty());
}

// Another program holds the recipe file: the save waits in the writer and
// lands once the lock goes; the acknowledge follows the commit.
TEST_F(RecipeServiceTest, ASaveWaitsForAFileAnotherProgramHolds)
{
    open(List{Value(mix_recipe())});
    session_->begin_run_mode();
    // Taken after Run mode has opened the file, so it is the save that meets the lock and not the
    // opening.
    auto other = std::make_unique<test::SqliteLockHolder>(path(), test::SqliteLockHolder::Lock::Exclusive);
    ASSERT_TRUE(other->holding());
    write("Speed", Value(4.5));
    write("RecipeNo", Value("R2"));
    write("SaveTrig", Value(true));
    // The writer is looked up by path. Its last error mentioning a lock proves that the save was
    // tried and turned away, so the checks below do not pass merely because nothing has run yet.
    const std::shared_ptr<DatabaseWriter> writer = session_->databases().writer(path());
    ASSERT_TRUE(test::wait_until([&] { return writer->last_error().contains(QStringLiteral("locked")); }));
    for (const Said& s : said_)
        EXPECT_FALSE(s.text.contains(QStringLiteral("failed"))) << s.text.toStdString();
    EXPECT_NE(cached("WAck"), Value(true));
    // The trigger is not written again: the waiting save has to finish by itself, with Speed 4.5
    // under key R2.
    other->release();
    ASSERT_TRUE(test::wait_until([&] { return cached("WAck") == Value(true); }));
    const std::vector<RecipeRow> rows = service_->store().fetch_rows(path(), -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"Speed"), Value("4.5"));
    EXPECT_EQ(last_said(), QStringLiteral("Recipe \"Mix\" saved"));
}

// A file the recipe leaves is let go whole once its saves have landed, so
// going back to it opens it afresh: the saves go to the file of that name,
// not to the one the operator moved away meanwhile.
TEST_F(RecipeServiceTest, AFileLeftClosesAndGoingBackOpensItAfresh)
{
    open(List{Value(mix_recipe())});
    session_->begin_run_mode();
    write("RecipeNo", Value("R1"));
    write("SaveTrig", Value(true));
    write("SaveTrig", Value(false));
    ASSERT_TRUE(test::wait_until([&] { return last_said() == QStringLiteral("Recipe \"Mix\" saved"); }));

    // receive() delivers the value as an incoming one, not as a write by the session. The
    // extension is added: line2 becomes line2.db.
    session_->router().receive(QStringLiteral("DbFile"), Value("line2"));
    ASSERT_EQ(service_->resolved_path(entry()), QDir(tmp_.path()).filePath(QStringLiteral("line2.db")));
    // Both the session's databases and the recipe store have to let go. A handle left open could
    // follow the renamed file and put later saves into the archive.
    EXPECT_FALSE(session_->databases().is_open(path()));
    EXPECT_FALSE(service_->store().is_open(path()));
    const QString archive = QDir(tmp_.path()).filePath(QStringLiteral("archive.db"));
    ASSERT_TRUE(QFile::rename(path(), archive));

    session_->router().receive(QStringLiteral("DbFile"), Value("Plant_Mix_recipe"));
    ASSERT_EQ(service_->resolved_path(entry()), path());
    // The wait below looks for the same text that the first save gave, so the old posts must go
    // first.
    said_.clear();
    write("RecipeNo", Value("R2"));
    write("SaveTrig", Value(true));
    ASSERT_TRUE(test::wait_until([&] { return last_said() == QStringLiteral("Recipe \"Mix\" saved"); }));
    EXPECT_FALSE(service_->perform_load(entry(), Value("R1")));
    const std::vector<RecipeRow> rows = service_->store().fetch_rows(path(), -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"RecipeNo"), Value("R2"));
    session_->stop_run_logic();
    // Read apart from the service, after the run logic has stopped. One row means that R2 did not
    // reach the archive.
    RecipeDb moved;
    moved.open_database(archive);
    EXPECT_EQ(moved.fetch_rows(archive, -1).size(), 1u);
}

// A Database File Tag value names a bare file in the project's folder, none
// of the project's own files; anything else keeps the recipe on its file.
TEST_F(RecipeServiceTest, TheDatabaseFileTagNamesOnlyABareFileInTheProjectFolder)
{
    open(List{Value(mix_recipe())});
    session_->begin_run_mode();
    const QString outside = QDir(tmp_.path()).filePath(QStringLiteral("outside/evil.db"));
    // This path leaves the project's folder and comes back into it by name, so it would end in the
    // right place; it is still refused because it is not a bare name.
    const QString up = QStringLiteral("../") + QFileInfo(tmp_.path()).fileName() + QStringLiteral("/escaped");
    // The first two values carry a path; the last two are bare names but belong to the project's
    // own files.
    for (const QString& v : {outside, up, QStringLiteral("Plant_soft_plc_retain"), QStringLiteral("Plant_Log_datalog.db")}) {
        SCOPED_TRACE(v.toStdString());
        session_->router().receive(QStringLiteral("DbFile"), Value(v));
        EXPECT_EQ(service_->resolved_path(entry()), path());
        EXPECT_TRUE(last_said().endsWith(QStringLiteral("still using the previous file"))) << last_said().toStdString();
    }
    // SQLite normally creates a missing file when it opens one, so the absent files show that the
    // names were refused before they were opened.
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(QDir(tmp_.path()).filePath(QStringLiteral("escaped.db"))));
    EXPECT_FALSE(QFile::exists(QDir(tmp_.path()).filePath(QStringLiteral("Plant_Log_datalog.db"))));
    // The name itself is acceptable, but a write from this origin is refused. The same value
    // arriving through receive() is taken, so here the origin decides and not the name.
    EXPECT_EQ(session_->write_tag(QStringLiteral("DbFile"), Value("other"), WriteOrigin::LabelBridge).status,
              WriteStatus::Refused);
    session_->router().receive(QStringLiteral("DbFile"), Value("other"));
    EXPECT_EQ(service_->resolved_path(entry()), QDir(tmp_.path()).filePath(QStringLiteral("other.db")));
}

}  // namespace
