/*
 * Builds the message texts, suggested names and file paths used when ladder routines are exported,
 * imported or deleted, and splits a bundle's tag list into records and a count of the rest. Each
 * function works from its arguments alone and returns a new value, so the project is not changed
 * here and no call order is needed. The skipped count from bundle_tag_records() is of the kind
 * bundle_import_report() takes for its closing paragraph.
 */
#include "features/ladder/core/ladder_exchange.h"

#include "core/pycompat.h"
#include "core/record.h"

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;

QString quoted(const QString& text) { return u'"' + text + u'"'; }

constexpr qsizetype MAX_REPORTED_WARNINGS = 20;

}  // namespace

QString ladder_delete_question(const Dict& ladder, const List& logic_routines)
{
    QString note;
    const Value id = ladder.get(u"linked_routine_id");
    // A null id is ruled out first, as it could otherwise equal the id of a record that has none
    // and bring up the note for an unlinked ladder.
    if (!id.is_null()) {
        for (const Value& r : logic_routines) {
            if (r.is_dict() && r.as_dict().get(u"routine_id") == id) {
                note = u"\n\nIts linked Logic Editor routine will NOT be deleted automatically -- remove it "
                       "separately from Logic Editor if it's no longer needed."_s;
                break;
            }
        }
    }
    return u"Delete "_s + quoted(str(Value(ladder), u"name")) + u'?' + note;
}

QString imported_name_suggestion(const QString& base, const QSet<QString>& names)
{
    QString suggestion = base + u" (Imported)"_s;
    // Counting starts at 2 because the unnumbered suffix stands for the first copy. With "Pump
    // (Imported)" and "Pump (Imported 2)" both taken, the result is "Pump (Imported 3)".
    for (int i = 2; names.contains(suggestion); ++i)
        suggestion = base + u" (Imported "_s + QString::number(i) + u')';
    return suggestion;
}

QString with_bundle_extension(const QString& path)
{
    return path.endsWith(u".hmiladder"_s, Qt::CaseInsensitive) ? path : path + u".hmiladder"_s;
}

BundleTagEntries bundle_tag_records(const List& tags)
{
    BundleTagEntries out;
    for (const Value& t : tags) {
        if (t.is_dict())
            out.records.append(t);
        else
            ++out.skipped;
    }
    return out;
}

QString bundle_export_report(const QString& routine_name, qsizetype included, const QStringList& missing)
{
    QString text = u"Exported routine "_s + quoted(routine_name) + u" with "_s + QString::number(included) +
                   u" associated tag(s)."_s;
    if (!missing.isEmpty())
        text += u"\n\nWarning -- these referenced tag(s) no longer exist in this project and were NOT included:\n"_s +
                missing.join(u", "_s);
    return text;
}

QString bundle_import_report(const QString& routine_name, const QStringList& created, const List& bundle_tags,
                             int skipped)
{
    QString text = u"Imported routine "_s + quoted(routine_name) + u" -- "_s + QString::number(created.size()) +
                   u" new tag(s) created."_s;
    // A bundle tag that was not created is taken to have existed already: with A and B in the
    // bundle and only A created, the note lists B.
    const QSet<QString> made(created.begin(), created.end());
    QStringList existed;
    for (const Value& t : bundle_tags) {
        // The name is stripped before the lookup, so `created` has to hold stripped names to
        // match. Entries with a blank name are left out of the note.
        const QString name = py_strip(str(t, u"name"));
        if (!name.isEmpty() && !made.contains(name))
            existed << name;
    }
    if (!existed.isEmpty())
        text += u"\n\nNote -- these tag(s) already existed in this project and were left unchanged:\n"_s +
                existed.join(u", "_s);
    if (skipped > 0)
        text += u"\n\n"_s + QString::number(skipped) + u" tag entr"_s + (skipped == 1 ? u"y"_s : u"ies"_s) +
                u" of the file were not tag records and were skipped."_s;
    return text;
}

QString l5x_import_report(const QString& routine_name, qsizetype rungs, qsizetype created,
                          const QStringList& warnings)
{
    QString text = u"Imported routine "_s + quoted(routine_name) + u" ("_s + QString::number(rungs) +
                   u" rung(s)) -- "_s + QString::number(created) + u" new tag(s) created."_s;
    if (warnings.isEmpty())
        return text;
    QStringList lines;
    for (qsizetype i = 0; i < warnings.size() && i < MAX_REPORTED_WARNINGS; ++i)
        lines << u"\u2022 "_s + warnings[i];
    text += u"\n\nWarnings -- review these rungs by hand in Ladder Designer:\n"_s + lines.join(u'\n');
    // 23 warnings give 20 bullets and "and 3 more"; exactly 20 give no closing line.
    if (warnings.size() > MAX_REPORTED_WARNINGS)
        text += u"\n\u2026 and "_s + QString::number(warnings.size() - MAX_REPORTED_WARNINGS) + u" more."_s;
    return text;
}

}  // namespace hmi
