/*
 * Turns the stored name of a picture into a file name that is unique within one export, and a
 * tag's stored initial value into the value drawn.
 */
#include "features/screen_pictures/core/picture_names.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "project/screen_names.h"

namespace hmi {

QString picture_file_name(const Value& name, QSet<QString>& taken)
{
    const QString text = name.is_null() ? QString() : py_str(name);
    const QString stem = file_name_stem(text, PICTURE_FALLBACK_STEM);
    QString candidate = stem;
    // Names are compared in lower case because Windows treats Main.png and main.png as one file.
    for (int counter = 2; taken.contains(candidate.toLower()); ++counter)
        candidate = stem + u'_' + QString::number(counter);
    taken.insert(candidate.toLower());
    return candidate + QStringLiteral(".png");
}

Value picture_initial_value(const Dict& tag)
{
    const Value value = tag.get(u"initial_value");
    if (value.is_null() || (value.is_string() && value.as_string().isEmpty()))
        return Value();
    // STRING is tested before any parsing, so a STRING tag holding "007" keeps its zeros instead
    // of becoming 7.0.
    if (str(Value(tag), u"data_type") == u"STRING" || !value.is_string())
        return value;
    const QString& text = value.as_string();
    const QString lower = text.toLower();
    if (lower == u"true")
        return true;
    if (lower == u"false")
        return false;
    if (const std::optional<double> number = parse_py_float(text))
        return *number;
    return value;
}

}  // namespace hmi
