#include "brief_import/project_todo.h"

#include "core/app_paths.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/value.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace hmi::project_todo {

namespace {

// The list file names its project by the file name alone, whichever
// separator the path uses.
qsizetype last_separator(const QString& path)
{
    // Gives -1 for a bare file name; the callers add 1, so the name then starts at 0 and the
    // folder part is empty.
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

QString stored_text(const Value& v)
{
    if (v.is_string())
        return v.as_string();
    return v.is_null() ? QString() : py_str(v);
}

// One item from the stored values: done and note by their plain truth (a
// "done" of "no" is ticked), the texts as they are.
TodoItem make_item(const Value& text, const Value& done, const Value& note, const QString& source,
                   const QString& updated)
{
    TodoItem item;
    item.text = stored_text(text);
    item.done = done.truthy();
    item.note = note.truthy() ? stored_text(note) : QString();
    item.source = source;
    item.updated = updated;
    return item;
}

// A list file that cannot serve as the list: read from the checklist instead.
struct Unusable {};

TodoList read_list_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Unusable{};
    const QByteArray bytes = file.readAll();
    // readAll returns the bytes it got before an error, so a read that was cut short shows only
    // here.
    if (file.error() != QFileDevice::NoError)
        throw Unusable{};
    // The reader would skip a byte order mark; a list file never has one.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw Unusable{};
    Value doc;
    try {
        doc = json_parse(bytes);
    } catch (const JsonError&) {
        throw Unusable{};
    }
    if (!doc.is_dict())
        throw Unusable{};
    const Value items = doc.as_dict().get(u"items");
    TodoList out;
    // Tested before is_list: a missing or null "items" makes an empty but usable list, which keeps
    // load from turning to the checklist.
    if (!items.truthy())
        return out;
    if (!items.is_list())
        throw Unusable{};
    const List& entries = items.as_list();
    out.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Value& entry = entries[i];
        // One bad entry rejects the whole file, so load never returns just a part of its items.
        if (!entry.is_dict() || !entry.as_dict().contains(u"text"))
            throw Unusable{};
        const Dict& d = entry.as_dict();
        const Value source = d.get(u"source", Value(QStringLiteral("import")));
        out.push_back(make_item(d.get(u"text"), d.get(u"done"), d.get(u"note"), stored_text(source),
                                stored_text(d.get(u"updated"))));
    }
    return out;
}

}  // namespace

QString todo_path(const QString& project_path)
{
    const qsizetype sep = last_separator(project_path);
    return project_path.left(sep + 1) + split_ext(QStringView(project_path).mid(sep + 1)).first +
           QStringLiteral(".todo.json");
}

TodoList from_notes(const QString& folder)
{
    QFile file(join_path(folder, u"PROJECT_NOTES.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    const QString text = decode_utf8_replace(bytes);
    // The lazy capture ends before the next line starting with "## " or at the end of the text. A
    // "### " heading does not end it, as the third character must be a blank. Because the dot also
    // matches line breaks, the capture spans all lines of the section.
    static const QRegularExpression section =
        py_regex(QStringLiteral("^## Still to do\\s*$(.*?)(?=^## |\\z)"),
                 QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch found = section.match(text);
    if (!found.hasMatch())
        return {};
    static const QRegularExpression item_line = py_regex(QStringLiteral("^\\s*- \\[( |x|X)\\]\\s+(.*)"));
    TodoList out;
    for (const QString& line : py_splitlines(found.capturedView(1))) {
        const QRegularExpressionMatch m = item_line.match(line);
        if (!m.hasMatch())
            continue;
        TodoItem item;
        item.text = py_strip(m.capturedView(2));
        item.done = m.capturedView(1) != u" ";
        out.push_back(std::move(item));
    }
    return out;
}

QString one_line(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool in_break = false;
    for (const QChar c : text) {
        const bool brk = is_py_line_break(c.unicode());
        if (!brk)
            out += c;
        else if (!in_break)
            out += u' ';
        // Remembers the break so that a run counts once: "a\r\n\nb" gives "a b", the blank being
        // written at "\r".
        in_break = brk;
    }
    return out;
}

std::optional<TodoList> load(const QString& project_path)
{
    if (project_path.isEmpty())
        return std::nullopt;
    try {
        // Only Unusable leads to the fallback; other exceptions pass to the caller. A usable list
        // without items is returned as it is and hides the checklist.
        return read_list_file(todo_path(project_path));
    } catch (const Unusable&) {
        // Older projects keep their list in the notes' checklist.
    }
    TodoList items = from_notes(QFileInfo(project_path).path());
    if (items.empty())
        return std::nullopt;
    return items;
}

void save(const QString& project_path, const TodoList& items)
{
    List entries;
    for (const TodoItem& item : items) {
        entries.append(Value(Dict{{QStringLiteral("text"), Value(item.text)},
                                  {QStringLiteral("done"), Value(item.done)},
                                  {QStringLiteral("note"), Value(item.note)},
                                  {QStringLiteral("source"), Value(item.source)},
                                  {QStringLiteral("updated"), Value(item.updated)}}));
    }
    const Value doc(Dict{{QStringLiteral("version"), Value(1)},
                         {QStringLiteral("project"), Value(project_path.mid(last_separator(project_path) + 1))},
                         {QStringLiteral("items"), Value(std::move(entries))}});
    const QByteArray bytes = json_dump_utf8(doc, 1);

    const QString path = todo_path(project_path);
    const QString temp = path + QStringLiteral(".tmp");
    QFile file(temp);
    // A failed save leaves the old list and no half-written temporary file
    // beside it (a folder in the temporary file's place stays as it was).
    const auto fail = [&](const QString& message, const QString& where) {
        if (QFileInfo(temp).isFile())
            QFile::remove(temp);
        // Throws in each case, so the steps after a call to fail are not reached and the rename
        // only ever sees a completely written file.
        throw std::runtime_error(QStringLiteral("%1: %2").arg(message, where).toStdString());
    };
    // Text mode: the platform's line ends (CR LF on Windows).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(bytes) != bytes.size() || !file.flush())
        fail(file.errorString(), temp);
    // Closed before the rename, as Windows can refuse to rename an open file, and before the
    // second error check, as closing may still write buffered data.
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString(), temp);
    // Replaces an existing list in one step (on Windows as well).
    std::error_code ec;
    // Both names lie in one folder, so the rename stays on one volume and needs no copying.
    std::filesystem::rename(fs_path(temp), fs_path(path), ec);
    if (ec)
        fail(QString::fromLocal8Bit(ec.message()), path);
}

TodoList from_import(const QStringList& texts)
{
    TodoList out;
    out.reserve(std::size_t(texts.size()));
    for (const QString& text : texts) {
        TodoItem item;
        item.text = text;
        out.push_back(std::move(item));
    }
    return out;
}

QString stamp(const QString& by, const WallClock& clock)
{
    return clock.local_now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" by ") + by;
}

std::pair<int, int> counts(const TodoList& items)
{
    int open = 0;
    for (const TodoItem& item : items)
        open += item.done ? 0 : 1;
    return {open, int(items.size())};
}

// Pairs by index, so `after` must keep the order of `before` and put new items at the end; items
// of `before` past the end of `after` are left out of the result.
TodoList merge_ai_result(const TodoList& before, const TodoList& after, const WallClock& clock)
{
    static const TodoItem none{QString(), false, QString(), QString(), QString()};
    TodoList out;
    out.reserve(after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const TodoItem& a = after[i];
        // An added item is compared with one that is not done and has no note: added open and
        // without a note it gets no stamp, added as done it does.
        const TodoItem& b = i < before.size() ? before[i] : none;
        TodoItem item = a;
        if (item.source.isEmpty())
            item.source = b.source.isEmpty() ? QStringLiteral("import") : b.source;
        if (item.updated.isEmpty())
            item.updated = b.updated;
        // Must follow the fill-in above: the new stamp replaces the old one, whether that came
        // from `a` or from `b`.
        if (item.done != b.done || item.note != b.note)
            item.updated = stamp(QStringLiteral("AI"), clock);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace hmi::project_todo
