// The two preview pages of the brief commands as exact texts: the new
// project's page (escaping &, < and >) and the update's page (also both
// quotes), each piece present or left out by its own list.
#include "features/brief/core/new_brief_page.h"
#include "features/brief/core/update_preview.h"

#include "brief_import/brief_builder.h"
#include "brief_import/brief_values.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace hmi::brief::test {
namespace {

using new_brief_page::esc;
using new_brief_page::html;
using update_preview::preview_html;

// Compares the HTML of two preview pages with complete expected texts, so a piece in the wrong
// place fails as well as a wrong word. For the new project's page a brief is parsed from JSON and
// goes to html() with a build report, mostly filled in by hand; the expected text is head()
// followed by the list sections. For the update's page plan_of() makes a plan, the test fills its
// lists, and preview_html() is checked against the plan's texts set between GREY, NOTHING and
// KEPT. Expected values are written already escaped, so a missed or doubled escape shows up.
const QString NAMED = QStringLiteral(R"({"revision": 4, "project": {"project_name": "Line 3", "machine_name": "Filler"}})");
// Unlike the users and to-do sections, this one keeps its heading and an empty list when there is
// nothing to create.
const QString EMPTY_CREATED = QStringLiteral("<h4>Will be created</h4><ul></ul>");
// Starts with the bracket that closes the item count: the test writes the heading up to the
// number, and this supplies the rest up to the opened list.
const QString TODO_HEAD_TAIL = QStringLiteral(
    ")</h4><p>These come from free text in the brief; they are not guessed. After the import, see <b>File &gt; "
    "Project To-Do List</b> (the AI Project Builder ticks items off there; you can too). Also in "
    "PROJECT_NOTES.md next to the project.</p><ul>");

// Puts its arguments in as they are. Callers pass names, revision and file in their escaped form,
// with the dash between the two names already included.
QString head(const QString& names, const QString& revision, const QString& file)
{
    return QStringLiteral("<h3>") + names + QStringLiteral("</h3><p>Brief revision <b>") + revision +
           QStringLiteral("</b> &middot; project file <b>") + file + QStringLiteral("</b></p>");
}

TEST(BriefPreview, TheNewProjectPageShowsEachPieceAsItsReportHasIt)
{
    BuildReport report;
    // The second text holds each of the three characters this page escapes.
    report.created = {QStringLiteral("3 screens"), QStringLiteral("Tags <IN> & <OUT>")};
    // Passwords are escaped like other text, while the quotes in the second role come through
    // unchanged; the update's page treats quotes differently.
    report.users = {BriefUser{QStringLiteral("engineer"), QStringLiteral("Engineer"), QStringLiteral("k2<&>x")},
                    BriefUser{QStringLiteral("operator"), QStringLiteral("Op's \"crew\""), QStringLiteral("p9")}};
    // The same item twice is listed twice and counted as 2, and the line break inside it is kept
    // as it is.
    report.todo = {QStringLiteral("Wire\nthe sensor"), QStringLiteral("Wire\nthe sensor")};
    const Value brief = json_parse(NAMED);
    // Folder and name are joined with a slash and the project extension, giving
    // /plants/Line_3.hmi.
    const QString page = html(brief, report, QStringLiteral("/plants"), QStringLiteral("Line_3"));
    EXPECT_EQ(page,
              head(QStringLiteral("Line 3 &mdash; Filler"), QStringLiteral("4"), QStringLiteral("/plants/Line_3.hmi")) +
                  QStringLiteral("<h4>Will be created</h4><ul><li>3 screens</li><li>Tags &lt;IN&gt; &amp; "
                                 "&lt;OUT&gt;</li></ul>"
                                 "<h4>Users (temporary passwords &mdash; change them)</h4><ul>"
                                 "<li>engineer (Engineer): <code>k2&lt;&amp;&gt;x</code></li>"
                                 "<li>operator (Op's \"crew\"): <code>p9</code></li></ul>"
                                 "<h4>Still to do after the import (2") +
                  TODO_HEAD_TAIL + QStringLiteral("<li>Wire\nthe sensor</li><li>Wire\nthe sensor</li></ul>"));

    // Empty lists: the created list stands empty, no users, no to-do.
    EXPECT_EQ(html(brief, BuildReport{}, QStringLiteral("/plants"), QStringLiteral("Line_3")),
              head(QStringLiteral("Line 3 &mdash; Filler"), QStringLiteral("4"), QStringLiteral("/plants/Line_3.hmi")) +
                  EMPTY_CREATED);
}

// A device address holding a port is a to-do of the build, and the page
// shows it before the project is made.
TEST(BriefPreview, TheNewProjectPageShowsTheAddressTodo)
{
    const Value brief = json_parse(QStringLiteral(
        R"({"project": {"project_name": "Cell"},
            "io": {"devices": [{"name": "RIO 1", "protocol": "Modbus TCP", "address": "127.0.0.1:5020"}]}})"));
    const BuildResult built = build_project(brief, QString());
    EXPECT_EQ(built.project.get(u"device_io_modules").as_list()[0].as_dict().get(u"connection").as_dict().get(u"host"),
              Value(QStringLiteral("127.0.0.1")));
    const QString page = html(brief, built.report, QStringLiteral("/plants"), QStringLiteral("Cell"));
    // Looks for the one item instead of comparing the page, because a real build puts texts of its
    // own on it that do not matter here.
    EXPECT_TRUE(page.contains(QStringLiteral("<li>Device RIO 1: address '127.0.0.1:5020' holds a port -- host 127.0.0.1 "
                                             "and port 5020 set from it; check them in Data Exchange.</li>")))
        << page.toStdString();
}

TEST(BriefPreview, TheNewProjectPageHeadingAndPathEdges)
{
    // The last three members are the expected pieces in escaped form, handed straight to head().
    struct Case {
        const char* what;
        const char* brief;
        QString out_dir;
        QString names;
        QString revision;
        QString file;
    };
    // An absent name prints nothing, but a null one prints None, and so does a revision that is
    // absent or null. A null project or an empty text counts as an empty section. The folder adds
    // a slash only where one is needed: "/p" and "/p/" both give /p/L.hmi, and an empty folder
    // gives just L.hmi.
    const Case cases[] = {
        {"no project", R"({"revision": 1})", QStringLiteral("/p"), QStringLiteral(" &mdash; "), QStringLiteral("1"),
         QStringLiteral("/p/L.hmi")},
        {"null project", R"({"project": null, "revision": null})", QStringLiteral("/p"), QStringLiteral(" &mdash; "),
         QStringLiteral("None"), QStringLiteral("/p/L.hmi")},
        {"empty project", R"({"project": {}})", QStringLiteral("/p"), QStringLiteral(" &mdash; "),
         QStringLiteral("None"), QStringLiteral("/p/L.hmi")},
        {"empty text project", R"({"project": ""})", QString(), QStringLiteral(" &mdash; "), QStringLiteral("None"),
         QStringLiteral("L.hmi")},
        {"null names", R"({"project": {"project_name": null, "machine_name": 7}, "revision": "3b"})",
         QStringLiteral("/p/"), QStringLiteral("None &mdash; 7"), QStringLiteral("3b"), QStringLiteral("/p/L.hmi")},
        {"escaped once, entities again",
         R"({"project": {"project_name": "A&B <x> \"q\" 'a'", "machine_name": "&amp;"}, "revision": 2})",
         QStringLiteral("/a&b <c>"), QStringLiteral("A&amp;B &lt;x&gt; \"q\" 'a' &mdash; &amp;amp;"),
         QStringLiteral("2"), QStringLiteral("/a&amp;b &lt;c&gt;/L.hmi")},
        {"other kinds", R"({"project": {"project_name": true, "machine_name": 2.5}, "revision": [1]})",
         QStringLiteral("rel"), QStringLiteral("True &mdash; 2.5"), QStringLiteral("[1]"),
         QStringLiteral("rel/L.hmi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString page = html(json_parse(QByteArray(c.brief)), BuildReport{}, c.out_dir, QStringLiteral("L"));
        // The report is empty in each case, so the heading is the one part that varies.
        EXPECT_EQ(page, head(c.names, c.revision, c.file) + EMPTY_CREATED);
    }
    EXPECT_EQ(esc(Value()), QStringLiteral("None"));
    EXPECT_EQ(esc(Value(-12)), QStringLiteral("-12"));
    // An entity already in the text is plain text to the page: its ampersand is escaped again,
    // while the one written for the closing angle bracket is not escaped a second time.
    EXPECT_EQ(esc(Value(QStringLiteral("a&lt;b>"))), QStringLiteral("a&amp;lt;b&gt;"));
    // A project section of another kind is the brief reader's error.
    EXPECT_THROW(html(json_parse(QByteArray(R"({"project": [1]})")), BuildReport{}, QString(), QStringLiteral("L")),
                 BriefValueError);
}

// A plan with its two paths and revisions and nothing in its lists; a test adds what its case
// needs.
UpdatePlan plan_of(const QString& project, const QString& brief_dir, std::int64_t from, std::int64_t to)
{
    return UpdatePlan(project, brief_dir, from, to);
}

// Only the opening tag, so each expected text has to close the paragraph itself.
const QString GREY = QStringLiteral("<p style='color:#475569'>");
// Stands in for the list when the plan has no project changes; the heading stays. The apostrophe
// is unescaped because this is the page's own wording, not text from the plan.
const QString NOTHING = QStringLiteral(
    "<h4>What the update changes in the project</h4><p><i>Nothing \u2014 the brief changes don't affect the "
    "generated project.</i></p>");
// Follows the section on project changes whether that holds a list or the sentence above, and
// comes before the conflicts.
const QString KEPT = QStringLiteral(
    "<p style='color:#475569'>Everything you or the AI Project Builder changed in the Dev Tool is kept. A backup "
    "of the project is made first.</p>");

TEST(BriefPreview, AnUpdatePlanWithNothingInItsListsShowsTheFixedParts)
{
    // The sections for brief changes, conflicts, to-do items, compile errors and warnings vanish
    // together with their headings when their lists are empty.
    const UpdatePlan plan = plan_of(QStringLiteral("/plants/Line3/Line_3.hmi"), QStringLiteral("/plants/Line3_Brief"), 3, 5);
    EXPECT_EQ(preview_html(plan), QStringLiteral("<h3>Brief revision 3 \u2192 5</h3>") + GREY +
                                      QStringLiteral("Project: Line_3.hmi<br>Brief: /plants/Line3_Brief</p>") + NOTHING +
                                      KEPT);

    // The project by its file name alone; the brief folder whole and escaped.
    struct Case {
        QString project;
        QString brief;
        // The middle of the paragraph, without its opening and closing tags, which the loop adds.
        QString shown;
    };
    // The name starts after the last slash, backslash or drive colon, so "C:P.hmi" shows P.hmi and
    // a path ending in a slash shows an empty name. Both kinds of quotes are escaped on this page.
    const Case cases[] = {
        {QStringLiteral("/a/b/P.hmi"), QString(), QStringLiteral("Project: P.hmi<br>Brief: ")},
        {QStringLiteral("C:\\Plants\\P.hmi"), QStringLiteral("C:\\Plants\\B"),
         QStringLiteral("Project: P.hmi<br>Brief: C:\\Plants\\B")},
        {QStringLiteral("C:P.hmi"), QStringLiteral("x"), QStringLiteral("Project: P.hmi<br>Brief: x")},
        {QStringLiteral("/a/b/"), QStringLiteral("x"), QStringLiteral("Project: <br>Brief: x")},
        {QStringLiteral("P.hmi"), QStringLiteral("x"), QStringLiteral("Project: P.hmi<br>Brief: x")},
        {QStringLiteral("/o'k/\"A&B\" <1>.hmi"), QStringLiteral("/it's \"&amp;\""),
         QStringLiteral("Project: &quot;A&amp;B&quot; &lt;1&gt;.hmi<br>Brief: /it&#x27;s &quot;&amp;amp;&quot;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project.toStdString());
        // Equal revisions still give a full page; the preview does not refuse a plan that is up to
        // date.
        EXPECT_EQ(preview_html(plan_of(c.project, c.brief, 0, 0)),
                  QStringLiteral("<h3>Brief revision 0 \u2192 0</h3>") + GREY + c.shown + QStringLiteral("</p>") +
                      NOTHING + KEPT);
    }
}

TEST(BriefPreview, AnUpdatePlanShowsEachListInItsSection)
{
    // The three brief changes cover the forms of an entry: a note without field changes gets the
    // remark in italics, an empty note drops the dash after the revision, and the last has both
    // parts.
    UpdatePlan plan = plan_of(QStringLiteral("P.hmi"), QStringLiteral("B"), 2, 6);
    // Listed as given: not sorted, gaps left.
    plan.brief_changes = {{6, QStringLiteral("Op's <note>"), {}},
                          {3, QString(), {QStringLiteral("tags: +\"Level\"")}},
                          {4, QStringLiteral("n"), {QStringLiteral("a"), QStringLiteral("b")}}};
    plan.project_changes = {QStringLiteral("2 tags added")};
    plan.conflicts = {QStringLiteral("Screen 'Main'")};
    // Repeated items are neither merged nor left out of the count: t1, t2 and t1 make 3.
    plan.new_todo = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t1")};
    // Compile errors are shown as a warning in red that leaves the choice to the user, so the rest
    // of the page is the same as without them.
    plan.compile_errors = {QStringLiteral("line 3: x & y")};
    plan.warnings = {QStringLiteral("w")};
    EXPECT_EQ(preview_html(plan),
              QStringLiteral("<h3>Brief revision 2 \u2192 6</h3>") + GREY +
                  QStringLiteral("Project: P.hmi<br>Brief: B</p>"
                                 "<h4>What you changed in the brief</h4>"
                                 "<p><b>Revision 6</b> \u2014 Op&#x27;s &lt;note&gt;</p>"
                                 "<p><i>(no field changes recorded)</i></p>"
                                 "<p><b>Revision 3</b></p><ul><li>tags: +&quot;Level&quot;</li></ul>"
                                 "<p><b>Revision 4</b> \u2014 n</p><ul><li>a</li><li>b</li></ul>"
                                 "<h4>What the update changes in the project</h4><ul><li>2 tags added</li></ul>") +
                  KEPT +
                  QStringLiteral("<h4 style='color:#b45309'>Changed in the brief AND in the project \u2014 your "
                                 "version is kept</h4><ul><li>Screen &#x27;Main&#x27;</li></ul>"
                                 "<p style='color:#475569'>Each one goes on the Project To-Do List, with what the "
                                 "brief wanted to change.</p>"
                                 "<h4>New to-do items (3)</h4><ul><li>t1</li><li>t2</li><li>t1</li></ul>"
                                 "<h4 style='color:#c53030'>The updated logic will not compile</h4>"
                                 "<ul><li>line 3: x &amp; y</li></ul>"
                                 "<p style='color:#c53030'>You can still apply and fix it in the Logic Editor, or "
                                 "cancel.</p>"
                                 "<h4 style='color:#b45309'>Warnings</h4><ul><li>w</li></ul>"));
    // The list helper itself writes an empty list. Leaving a whole section out is decided by the
    // page, before it gets here.
    EXPECT_EQ(update_preview::ul({}), QStringLiteral("<ul></ul>"));
}

}  // namespace
}  // namespace hmi::brief::test
