#include "features/screen_pictures/core/picture_names.h"

#include "core/pycompat.h"
#include "core/record.h"

namespace hmi {

namespace {

bool is_unsafe_in_file_name(QChar c)
{
    switch (c.unicode()) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

bool is_trimmed(QChar c)
{
    return c == u' ' || c == u'.';
}

}  // namespace

QString picture_file_name(const Value& name, QSet<QString>& taken)
{
    const QString text = name.is_null() ? QString() : py_str(name);
    QString safe;
    safe.reserve(text.size());
    bool in_run = false;
    for (const QChar c : text) {
        if (is_unsafe_in_file_name(c)) {
            if (!in_run)
                safe += u'-';
            in_run = true;
        } else {
            safe += c;
            in_run = false;
        }
    }
    qsizetype first = 0;
    qsizetype last = safe.size();
    while (first < last && is_trimmed(safe[first]))
        ++first;
    while (last > first && is_trimmed(safe[last - 1]))
        --last;
    QString stem = safe.mid(first, last - first);
    if (stem.isEmpty())
        stem = PICTURE_FALLBACK_STEM.toString();

    QString candidate = stem;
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
