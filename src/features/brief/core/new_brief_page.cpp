/*
 * Builds the new-project preview by appending HTML pieces to one string in page order. Names and
 * the revision come from the brief, while the created items, users and to-do texts come from the
 * report. Markup stands in the literals; inserted texts go through esc_text first, either
 * directly, through items for a list, or through esc, which turns a Value into text beforehand.
 */
#include "features/brief/core/new_brief_page.h"

#include "brief_import/brief_values.h"
#include "core/pycompat.h"
#include "features/brief/core/brief_writer.h"

namespace hmi::brief::new_brief_page {

namespace {

QString esc_text(QString text)
{
    // The ampersand first, or the entities written next would be escaped
    // a second time.
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// "<li>" + text + "</li>" for each text, escaped.
QString items(const QStringList& texts)
{
    QString out;
    for (const QString& t : texts)
        out += QStringLiteral("<li>") + esc_text(t) + QStringLiteral("</li>");
    return out;
}

}  // namespace

QString esc(const Value& v)
{
    return esc_text(v.is_string() ? v.as_string() : py_str(v));
}

QString html(const Value& brief, const BuildReport& report, const QString& out_dir, const QString& name)
{
    // A brief that is not an object gives null here, so its heading has empty names. Only a truthy
    // value reaches section(), which raises BriefValueError for one that is not an object.
    const Value given = brief.is_dict() ? brief.as_dict().get(u"project") : Value();
    // A missing, null or empty section stands for no names at all.
    const Dict project = given.truthy() ? section(brief, u"project") : Dict();
    // Stays null when the brief has no revision, and the page then prints None, where
    // notes_markdown writes 0.
    const Value revision = brief.is_dict() ? brief.as_dict().get(u"revision") : Value();

    // The empty-text default keeps an absent name blank; without it the null would be printed as
    // None.
    QString page = QStringLiteral("<h3>") + esc(project.get(u"project_name", Value(QString()))) +
                   QStringLiteral(" &mdash; ") + esc(project.get(u"machine_name", Value(QString()))) +
                   QStringLiteral("</h3>");
    page += QStringLiteral("<p>Brief revision <b>") + esc(revision) + QStringLiteral("</b> &middot; project file <b>") +
            esc_text(project_file_path(out_dir, name)) + QStringLiteral("</b></p>");
    page += QStringLiteral("<h4>Will be created</h4><ul>") + items(report.created) + QStringLiteral("</ul>");
    if (!report.users.empty()) {
        // The passwords appear here but not in the written notes, where notes_markdown lists only
        // name and group.
        page += QStringLiteral("<h4>Users (temporary passwords &mdash; change them)</h4><ul>");
        for (const BriefUser& u : report.users)
            page += QStringLiteral("<li>") + esc_text(u.username) + QStringLiteral(" (") + esc_text(u.group) +
                    QStringLiteral("): <code>") + esc_text(u.password) + QStringLiteral("</code></li>");
        page += QStringLiteral("</ul>");
    }
    if (!report.todo.isEmpty()) {
        page += QStringLiteral("<h4>Still to do after the import (") + QString::number(report.todo.size()) +
                QStringLiteral(")</h4><p>These come from free text in the brief; they are not guessed. After the "
                               "import, see <b>File &gt; Project To-Do List</b> (the AI Project Builder ticks items "
                               "off there; you can too). Also in PROJECT_NOTES.md next to the project.</p><ul>") +
                items(report.todo) + QStringLiteral("</ul>");
    }
    return page;
}

}  // namespace hmi::brief::new_brief_page
