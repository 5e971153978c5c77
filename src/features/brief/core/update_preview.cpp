/*
 * Turns an UpdatePlan into the update preview, appending sections to one string: revisions and
 * files, brief changes, project changes, conflicts, to-do items, compile errors and warnings.
 * Lists go through ul, which escapes each item, and single texts go through esc. The page decides
 * nothing itself; which sections appear follows from which of the plan's lists are filled.
 */
#include "features/brief/core/update_preview.h"

#include <algorithm>

namespace hmi::brief::update_preview {

namespace {

// This page also escapes both quotes, unlike the new-project page.
QString esc(const QString& text)
{
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced separately. That has to come
    // second, or the ampersand of its entity would be escaped again.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#x27;"));
}

QString file_name(const QString& path)
{
    // Both separators count on every platform, and the later one wins: "C:\work/Line.hmi" gives
    // "Line.hmi". The result is -1 only when neither occurs.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (cut >= 0)
        return path.mid(cut + 1);
    // Reached only without a separator, as in "D:Line.hmi", which gives "Line.hmi".
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter())
        return path.mid(2);
    return path;
}

// Only the opening tag: whoever appends this must also close the paragraph.
const QString GREY_P = QStringLiteral("<p style='color:#475569'>");

}  // namespace

QString ul(const QStringList& items)
{
    QString out = QStringLiteral("<ul>");
    for (const QString& item : items)
        out += QStringLiteral("<li>") + esc(item) + QStringLiteral("</li>");
    return out + QStringLiteral("</ul>");
}

QString preview_html(const UpdatePlan& plan)
{
    QString page = QStringLiteral("<h3>Brief revision ") + QString::number(plan.old_revision) +
                   QStringLiteral(" \u2192 ") + QString::number(plan.new_revision) + QStringLiteral("</h3>");
    page += GREY_P + QStringLiteral("Project: ") + esc(file_name(plan.project_path)) + QStringLiteral("<br>Brief: ") +
            esc(plan.brief_dir) + QStringLiteral("</p>");
    if (!plan.brief_changes.empty()) {
        page += QStringLiteral("<h4>What you changed in the brief</h4>");
        for (const BriefRevisionChange& change : plan.brief_changes) {
            // A revision without recorded changes still gets its heading and note, followed by a
            // placeholder line instead of an empty list.
            page += QStringLiteral("<p><b>Revision ") + QString::number(change.revision) + QStringLiteral("</b>");
            if (!change.note.isEmpty())
                page += QStringLiteral(" \u2014 ") + esc(change.note);
            page += QStringLiteral("</p>");
            page += change.changes.isEmpty() ? QStringLiteral("<p><i>(no field changes recorded)</i></p>")
                                             : ul(change.changes);
        }
    }
    // Unlike the optional sections, this one is always present; an empty list is answered with a
    // sentence, so the user sees that nothing changes.
    page += QStringLiteral("<h4>What the update changes in the project</h4>");
    page += plan.project_changes.isEmpty()
                ? QStringLiteral("<p><i>Nothing \u2014 the brief changes don't affect the generated project.</i></p>")
                : ul(plan.project_changes);
    page += GREY_P + QStringLiteral("Everything you or the AI Project Builder changed in the Dev Tool is kept. A "
                                    "backup of the project is made first.</p>");
    // The condition covers the whole joined expression, so the grey closing note appears only
    // together with the conflict list.
    if (!plan.conflicts.isEmpty())
        page += QStringLiteral("<h4 style='color:#b45309'>Changed in the brief AND in the project \u2014 your version "
                               "is kept</h4>") +
                ul(plan.conflicts) + GREY_P +
                QStringLiteral("Each one goes on the Project To-Do List, with what the brief wanted to change.</p>");
    if (!plan.new_todo.isEmpty())
        page += QStringLiteral("<h4>New to-do items (") + QString::number(plan.new_todo.size()) +
                QStringLiteral(")</h4>") + ul(plan.new_todo);
    // Compile errors are shown as information and do not stop the page; its text leaves applying
    // or cancelling to the user.
    if (!plan.compile_errors.isEmpty())
        page += QStringLiteral("<h4 style='color:#c53030'>The updated logic will not compile</h4>") +
                ul(plan.compile_errors) +
                QStringLiteral("<p style='color:#c53030'>You can still apply and fix it in the Logic Editor, or "
                               "cancel.</p>");
    if (!plan.warnings.isEmpty())
        page += QStringLiteral("<h4 style='color:#b45309'>Warnings</h4>") + ul(plan.warnings);
    return page;
}

}  // namespace hmi::brief::update_preview
