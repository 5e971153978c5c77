/*
 * Decides whether an imported bundle's grid and tags fit the open project and builds the wording
 * shown for each outcome. The grid functions form a sequence: a difference is detected first, then
 * the grid is tested for being usable, and the result selects either the question or the refusal
 * text. The report and name texts serve both record kinds, taking their nouns from a shared words
 * record. Nothing here opens a window, writes a file or alters the dictionaries and lists passed
 * in.
 */
#include "features/bundles/core/bundle_exchange.h"

#include "features/bundles/core/master_bundle.h"

#include "core/record.h"
#include "logic/bundles/bundle_envelope.h"

namespace hmi::bundles {

// Two of these keys, auto_display_sizing and manual_scale, count as a difference but are not
// needed for applying a grid. A bundle lacking just manual_scale can therefore differ from the
// project and still be applicable.
const std::array<QStringView, 6> GRID_GEOMETRY_KEYS{u"zone_cols", u"zone_rows", u"zone_w",
                                                    u"zone_h",    u"auto_display_sizing", u"manual_scale"};

namespace {

// A missing or otherwise falsy name gives the placeholder, so the question never shows a blank
// model.
QString model_text(const Dict& grid)
{
    const Value name = grid.get(u"hmi_model_name");
    return name.truthy() ? name.to_text() : QStringLiteral("(no model)");
}

}  // namespace

bool bundle_grid_differs(const Dict& bundle_grid, const Dict& project_grid)
{
    // Without this exit, an empty bundle grid would differ from any project grid that has a
    // geometry key set.
    if (bundle_grid.empty())
        return false;
    for (QStringView key : GRID_GEOMETRY_KEYS) {
        // A missing key reads as no value: it equals only another missing one.
        if (bundle_grid.get(key) != project_grid.get(key))
            return true;
    }
    return false;
}

bool bundle_grid_applicable(const Dict& bundle_grid)
{
    for (QStringView key : {u"zone_cols", u"zone_rows", u"zone_w", u"zone_h"}) {
        const Value v = bundle_grid.get(key);
        // A missing key reads as no value, which is not a number, so this one test covers both
        // absence and a wrong type.
        if (!v.is_number())
            return false;
    }
    return true;
}

// Names only zone counts and models. Two 12x8 grids that differ in zone_w alone give the same
// counts in both halves of the sentence.
QString grid_question_text(const Dict& bundle_grid, const Dict& project_grid)
{
    return QStringLiteral("This was designed on a ") + bundle_grid.get(u"zone_cols").to_text() + u'x' +
           bundle_grid.get(u"zone_rows").to_text() + QStringLiteral(" zone grid (") + model_text(bundle_grid) +
           QStringLiteral("), but this project currently uses ") + project_grid.get(u"zone_cols").to_text() + u'x' +
           project_grid.get(u"zone_rows").to_text() + QStringLiteral(" (") + model_text(project_grid) +
           QStringLiteral("). Apply the imported grid to this project? This affects every screen.");
}

QString grid_not_applicable_text()
{
    return QStringLiteral("The imported zone grid could not be applied: it lacks a zone count or size, or holds "
                          "one that is not a number. This project keeps its own grid.");
}

const ExchangeWords& screen_words()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const ExchangeWords w{QStringLiteral("screen"), QStringLiteral("Screen"), SCREEN_BUNDLE_EXTENSION,
                                 QStringLiteral("HMI Screen Bundle (*.hmiscreen)"), QStringLiteral("Screen")};
    return w;
}

const ExchangeWords& master_words()
{
    static const ExchangeWords w{QStringLiteral("master"), QStringLiteral("Master"), MASTER_BUNDLE_EXTENSION,
                                 QStringLiteral("HMI Master Bundle (*.hmimaster)"), QStringLiteral("Master")};
    return w;
}

// The count covers included tags only: with three included and one missing it says 3, and the
// missing one is named in its own paragraph. Either extra paragraph is left out when its list is
// empty.
QString export_report_text(const ExchangeWords& words, const QString& name, const ExportResult& result)
{
    QString text = QStringLiteral("Exported ") + words.noun + u' ' + quoted(name) + QStringLiteral(" with ") +
                   QString::number(result.included.size()) + QStringLiteral(" associated tag(s).");
    if (!result.missing.isEmpty())
        text += QStringLiteral("\n\nWarning -- these referenced tag(s) no longer exist in this project and were NOT "
                               "included:\n") +
                result.missing.join(QStringLiteral(", "));
    if (!result.nav_warnings.isEmpty())
        text += QStringLiteral("\n\nNote -- these buttons' navigation targets aren't part of this bundle, "
                               "double-check them after importing elsewhere:\n") +
                result.nav_warnings.join(u'\n');
    return text;
}

QString import_report_text(const ExchangeWords& words, const QString& name, const QStringList& missing,
                           const QStringList& nav_warnings)
{
    QString text = QStringLiteral("Imported ") + words.noun + u' ' + quoted(name) + u'.';
    // The tags are only reported here; the text tells the user that adding them is manual work.
    if (!missing.isEmpty())
        text += QStringLiteral("\n\nNote -- this ") + words.noun +
                QStringLiteral("'s widgets reference these tag(s), which don't exist in this project yet (not "
                               "auto-created) -- add them manually if the ") +
                words.noun + QStringLiteral(" needs to read/write real values:\n") + missing.join(QStringLiteral(", "));
    if (!nav_warnings.isEmpty())
        text += QStringLiteral("\n\nNote -- these buttons' navigation targets weren't part of this bundle, "
                               "double-check them:\n") +
                nav_warnings.join(u'\n');
    return text;
}

// The article "A" is fixed, so a new record kind needs a noun that reads well after it.
QString name_prompt_text(const ExchangeWords& words, const QString& base)
{
    return QStringLiteral("A ") + words.noun + QStringLiteral(" named ") + quoted(base) +
           QStringLiteral(" already exists. Enter a name for the imported ") + words.noun + u':';
}

QString name_taken_text(const ExchangeWords& words, const QString& name)
{
    return QStringLiteral("A ") + words.noun + QStringLiteral(" named ") + quoted(name) +
           QStringLiteral(" already exists.");
}

QString write_failed_text(const QString& error)
{
    return QStringLiteral("Could not write file:\n") + error;
}

QStringList missing_tag_names(const List& bundle_tags, const List& project_tags)
{
    // Collected once into a set, so each bundle tag costs one lookup instead of a pass over the
    // project's tags.
    const QSet<QString> have = record_names(project_tags);
    QStringList missing;
    for (const Value& t : bundle_tags) {
        // A record without a text name names nothing the project could lack.
        const Value name = t.is_dict() ? t.as_dict().get(u"name") : Value();
        // The comparison is exact, letter case included. A name carried by two bundle records is
        // listed twice when the project lacks it.
        if (name.is_string() && !have.contains(name.as_string()))
            missing.append(name.as_string());
    }
    return missing;
}

QString with_bundle_extension(const QString& path, const QString& extension)
{
    // Only the path is lowercased, so the extension must be passed in lower case to be recognised.
    // With ".abc", "Plan.ABC" is returned unchanged, while "Plan" becomes "Plan.abc". No dot is
    // inserted, so the extension has to bring its own.
    return path.toLower().endsWith(extension) ? path : path + extension;
}

}  // namespace hmi::bundles
