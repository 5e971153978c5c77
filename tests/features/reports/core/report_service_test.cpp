// The report triggers in a real session (internal tags): the file names a
// report's PDF takes, the rising edges that export it, and what the
// operator is told. The page itself is rendered by the ui part; here a
// renderer records what it was asked.
#include "features/reports/core/report_service.h"

#include "project/project_document.h"
#include "runtime/tag_value_cache.h"

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace hmi;

// Shared by the renderer and the feedback, which both keep a reference to it, so it must outlive
// them. The tests read it and set fail to make the next render throw.
struct Calls {
    QStringList rendered;  // file names, in order
    QStringList said;
    int flushes = 0;
    bool fail = false;
};

// Stands in for the page renderer and writes no file. It notes the file name, so a test can tell
// which reports were exported and in what order.
class RecordingRenderer : public ReportRenderer {
public:
    explicit RecordingRenderer(Calls& calls) : calls_(calls) {}
    void flush_design() override { ++calls_.flushes; }
    void render(const Dict&, const QString& path) override
    {
        // Throws before anything is recorded, so a failed export leaves the rendered list as it
        // was.
        if (calls_.fail)
            throw std::runtime_error("cannot write " + path.toStdString() + ": denied");
        calls_.rendered.append(QFileInfo(path).fileName());
    }
    QStringList page_tags(const Dict&) override { return {}; }

private:
    Calls& calls_;
};

class RecordingFeedback : public ReportFeedback {
public:
    explicit RecordingFeedback(Calls& calls) : calls_(calls) {}
    // The display time is appended to the text, so one comparison covers both: "Report exported:
    // Second.pdf @3000".
    void status(const QString& text, int ms) override { calls_.said.append(text + QStringLiteral(" @%1").arg(ms)); }

private:
    Calls& calls_;
};

Value tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// An empty name_tag means the file is named after the report itself.
Value report(int id, const char* name, const char* trigger, const char* name_tag = "")
{
    return Value(Dict{{"report_id", Value(id)},
                      {"name", Value(name)},
                      {"name_tag", Value(name_tag)},
                      {"trigger_tag", Value(trigger)}});
}

class ReportServiceTest : public ::testing::Test {
protected:
    // Builds the session first and then attaches the service to it. With saved set to false the
    // project has no path, hence no folder for a PDF.
    void open(List reports, bool saved = true)
    {
        ProjectDocument doc = blank_project(List());
        doc.set(u"tags", List{tag("Trig", "BOOL"), tag("Word", "STRING"), tag("Batch", "STRING")});
        doc.set(u"reports", std::move(reports));
        ProjectSessionOptions options;
        if (saved)
            options.file_path = dir_.filePath(QStringLiteral("Line.hmi"));
        session_ = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        // The session takes ownership of the service, and service_ borrows it. The renderer and
        // the feedback go in with it, both writing to calls_.
        service_ = &session_->attach(std::make_unique<ReportService>(
            *session_, std::make_unique<RecordingRenderer>(calls_), std::make_unique<RecordingFeedback>(calls_)));
        // Comes after the attach, because the service is what knows the tags its reports wait for.
        session_->router().mark_relevant(service_->watched_tags());
    }
    void write(const char* t, const Value& v) { session_->write_tag(QString::fromLatin1(t), v); }

    QTemporaryDir dir_;
    // Declared before the session and so destroyed after it, which keeps the references in the
    // renderer and the feedback valid to the end.
    Calls calls_;
    std::unique_ptr<ProjectSession> session_;
    ReportService* service_ = nullptr;
};

TEST(ReportFileName, IsSanitisedPerCodePoint)
{
    struct Case {
        QString name;
        Value name_tag_value;  // null: the Name Tag has no value
        const char* file;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Batch 7/A:1"), Value(), "Batch 7_A_1.pdf"},
        {QStringLiteral("  Line 1  "), Value(), "Line 1.pdf"},
        {QStringLiteral("   "), Value(), "Report.pdf"},
        {QString(), Value(), "Report.pdf"},
        {QStringLiteral("???"), Value(), "___.pdf"},
        {QStringLiteral("\u00DCbergabe-Pr\u00FCfung"), Value(), "\u00DCbergabe-Pr\u00FCfung.pdf"},
        {QStringLiteral("a.b\tc\\d"), Value(), "a_b_c_d.pdf"},
        {QStringLiteral("\U0001F600x"), Value(), "_x.pdf"},  // one code point, one "_"
        {QStringLiteral("Static"), Value(12.5), "12_5.pdf"},
        {QStringLiteral("Static"), Value(42), "42.pdf"},
        {QStringLiteral("Static"), Value(true), "True.pdf"},
        {QStringLiteral("Static"), Value(-5), "-5.pdf"},
        {QStringLiteral("Static"), Value(3.0), "3_0.pdf"},
        {QStringLiteral("Static"), Value("../../x"), "______x.pdf"},  // a value never leaves the folder
    };
    for (const Case& c : cases) {
        TagValueCache cache;
        Dict entry{{"name", Value(c.name)}, {"name_tag", Value("Batch")}};
        // For a null the tag is left out of the cache altogether, which makes the name fall back
        // to the report's own.
        if (!c.name_tag_value.is_null())
            cache.set(QStringLiteral("Batch"), c.name_tag_value);
        EXPECT_EQ(report_pdf_name(entry, cache), QString::fromUtf8(c.file)) << c.name.toStdString();
    }
    TagValueCache cache;
    EXPECT_EQ(report_pdf_name(Dict{}, cache), QStringLiteral("Report.pdf"));  // no name at all
    // A project without a path gives an empty result, which the caller has to take as "cannot
    // export".
    EXPECT_EQ(resolve_report_pdf_path(std::nullopt, Dict{}, cache), QString());
    EXPECT_EQ(resolve_report_pdf_path(QStringLiteral("/p/Line.hmi"), Dict{}, cache), QStringLiteral("/p/Report.pdf"));
}

TEST_F(ReportServiceTest, RisingEdgesExportEveryReportOfTheTriggerInListOrder)
{
    // Two of the three reports share Trig. The five writes below rise twice, at the second and the
    // fifth, and two rises times two reports make four exports; the repeated true is no edge.
    open(List{report(1, "First", "Trig"), report(2, "Other", "Word"), report(3, "Second", "Trig")});
    for (const Value& v : {Value(false), Value(true), Value(true), Value(false), Value(true)})
        write("Trig", v);
    EXPECT_EQ(calls_.rendered, (QStringList{"First.pdf", "Second.pdf", "First.pdf", "Second.pdf"}));
    EXPECT_EQ(calls_.said.back(), QStringLiteral("Report exported: Second.pdf @3000"));
    EXPECT_EQ(calls_.flushes, 4);  // the design is written back before each export

    // Texts count as on by the trigger rule: "On" rises, "yes" never.
    calls_.rendered.clear();
    for (const char* v : {"0", "On", "0", "yes", "0", "TRUE"})
        write("Word", Value(v));
    // Each "0" resets the memory between the texts, so "On" and "TRUE" are two separate edges.
    EXPECT_EQ(calls_.rendered, (QStringList{"Other.pdf", "Other.pdf"}));
}

TEST_F(ReportServiceTest, TheRunEntryForgetsTheEdgesAndTheNameTagNamesTheFile)
{
    open(List{report(1, "Static", "Trig", "Batch")});
    write("Trig", Value(true));
    ASSERT_EQ(calls_.rendered, QStringList{"Static.pdf"});  // the Name Tag has no value yet
    session_->begin_run_mode();  // the trigger is still on: its first update is an edge again
    // Written before the trigger, because the file name is worked out when the edge arrives. The
    // slash in B-77/2 becomes an underscore.
    write("Batch", Value("B-77/2"));
    // Trig was already true, so without the forgotten edge this write would export nothing.
    write("Trig", Value(true));
    EXPECT_EQ(calls_.rendered, (QStringList{"Static.pdf", "B-77_2.pdf"}));
    session_->stop_run_logic();
}

TEST_F(ReportServiceTest, AnUnsavedProjectSkipsAFailureSaysWhyAndEntriesWithoutIdAreIgnored)
{
    // The second entry has the same trigger but no report_id. One message instead of two below
    // shows that it takes no part.
    open(List{report(1, "R", "Trig"), Value(Dict{{"name", Value("NoId")}, {"trigger_tag", Value("Trig")}})},
         false);
    write("Trig", Value(true));
    EXPECT_TRUE(calls_.rendered.isEmpty());
    EXPECT_EQ(calls_.said, QStringList{"Report export skipped: save the project first @4000"});

    // Giving the project a path does not catch up on the skipped export; the trigger has to fall
    // and rise again.
    session_->set_file_path(dir_.filePath(QStringLiteral("Line.hmi")));
    write("Trig", Value(true));  // no new edge: the memory was updated by the skipped one
    EXPECT_TRUE(calls_.rendered.isEmpty());
    write("Trig", Value(false));
    write("Trig", Value(true));
    EXPECT_EQ(calls_.rendered, QStringList{"R.pdf"});

    calls_.fail = true;
    // Called directly, without a trigger. The renderer's exception must not escape from here; its
    // text becomes the reason in the operator's message.
    service_->export_report(session_->document().list(u"reports")[0].as_dict());
    EXPECT_EQ(calls_.said.back(),
              "Report export failed: cannot write " + QDir(dir_.path()).filePath("R.pdf") + ": denied @5000");
}

}  // namespace
