/*
 * Keeps the database file each entry uses, moves an entry to another file on a tag's value and
 * closes a file once no entry needs it. When the store offers both open_file and schema, the file
 * is opened at once and its table is created by a queued write, whose callback settles the state
 * later; otherwise store_.open() does the whole step. use() moves an entry to a path and releases
 * the old one, and in_use() also counts the file an entry would return to if its switch failed.
 */
#include "runtime/entry_files.h"

#include "runtime/data_handshake.h"
#include "runtime/project_databases.h"
#include "runtime/project_session.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace hmi {

QString entry_text(const Dict& entry, QStringView key)
{
    const Value v = entry.get(key);
    return v.is_null() ? QString() : v.to_text();
}

QString entry_trigger_tag(const Dict& entry, QStringView key)
{
    const Value v = entry.get(key);
    return v.is_string() ? v.as_string() : QString();
}

QStringList entry_tags(const Dict& entry)
{
    QStringList out;
    const Value v = entry.get(u"tags");
    if (!v.is_list())
        return out;
    for (const Value& t : v.as_list()) {
        if (t.is_string())
            out.append(t.as_string());
    }
    return out;
}

// Only a boolean true enables an entry; a number 1 or the text "true" does not.
bool entry_enabled(const Dict& entry)
{
    const Value v = entry.get(u"enabled");
    return v.is_bool() && v.as_bool();
}

std::vector<Dict> entry_records(const List& entries)
{
    std::vector<Dict> out;
    for (const Value& v : entries) {
        if (v.is_dict())
            out.push_back(v.as_dict());
    }
    return out;
}

bool is_trigger(const Dict& entry, QStringView key, const QString& tag)
{
    const QString configured = entry_trigger_tag(entry, key);
    // An unset trigger matches nothing, not even an empty tag name.
    return !configured.isEmpty() && configured == tag;
}

QSet<QString> entry_trigger_tags(const List& entries, std::initializer_list<QStringView> keys)
{
    QSet<QString> out;
    for (const Dict& entry : entry_records(entries)) {
        if (!entry_enabled(entry))
            continue;
        for (const QStringView key : keys) {
            const QString tag = entry_trigger_tag(entry, key);
            if (!tag.isEmpty())
                out.insert(tag);
        }
    }
    return out;
}

EntryFiles::EntryFiles(ProjectDatabases& databases, EntryStore store)
    : store_(std::move(store)), writes_(databases)
{
}

EntryFiles::~EntryFiles() = default;

EntryFile* EntryFiles::find_file(const Dict& entry) const
{
    // States are matched by object identity, not content, so two entries with equal settings keep
    // separate files. Callers pass copies of the Dict, which must therefore still count as the
    // same object.
    for (const auto& s : states_) {
        if (s->entry.same_object(entry))
            return s.get();
    }
    return nullptr;
}

// Forgets the remembered name, so switch_file() reports the next refusal of that file as a first
// one again.
void EntryFiles::refusal_not_written(const Dict& entry)
{
    file_state(entry).refused_file.clear();
}

// States are held by pointer, so the returned reference stays valid while further states are
// added; reset() ends it.
EntryFile& EntryFiles::file_state(const Dict& entry)
{
    if (EntryFile* s = find_file(entry))
        return *s;
    states_.push_back(make_state());
    states_.back()->entry = entry;
    return *states_.back();
}

QString EntryFiles::path_of(const Dict& entry) const
{
    // While a switch is pending this is already the new file.
    const EntryFile* s = find_file(entry);
    return s ? s->path : QString();
}

bool EntryFiles::in_use(const QString& path) const
{
    // One file may be named by more than one text ("./a.db", a tag's "a").
    const auto names = [&path](const QString& used) { return !used.isEmpty() && same_db_file(used, path); };
    return std::any_of(states_.begin(), states_.end(),
                       [&](const auto& s) { return names(s->path) || names(s->left); });
}

void EntryFiles::open_for(const Dict& entry, const QString& path)
{
    // Opened first: if this throws, the entry's state still names the file it had.
    store_.open(path, entry);
    use(file_state(entry), path);
}

void EntryFiles::open_for_run(const List& entries, const std::function<QString(const Dict&)>& path_of,
                              const std::function<void(const Dict&)>& unsaved,
                              const std::function<void(const Dict&, const QString&, const QString&)>& failed)
{
    for (const Dict& entry : entry_records(entries)) {
        if (!entry_enabled(entry) || entry_tags(entry).isEmpty())
            continue;
        QString path;
        try {
            path = path_of(entry);
            if (path.isEmpty()) {
                unsaved(entry);
                continue;
            }
            if (!store_.open_file || !store_.schema) {
                open_for(entry, path);
                continue;
            }
            store_.open_file(path, entry);
            // The callback holds its own copies because it can run after this loop has moved on.
            // It touches the state only while the entry still uses `path`; a switch made meanwhile
            // wins.
            writes_.post(path, store_.schema(entry), [this, entry, path, failed](const QString& error) {
                EntryFile* s = find_file(entry);
                if (s && s->path == path)
                    s->table_pending = false;
                if (error.isEmpty())
                    return;
                // The entry logs nothing: its file is let go once no entry
                // uses it.
                if (s && s->path == path)
                    use(*s, QString());
                failed(entry, path, error);
            });
            EntryFile& state = file_state(entry);
            use(state, path);
            // Set after use(), which clears the flag.
            state.table_pending = true;
        } catch (const std::exception& e) {
            failed(entry, path, QString::fromUtf8(e.what()));
        }
    }
}

FileSwitch EntryFiles::switch_file(const Dict& entry, const Value& value, const std::optional<QString>& project_file,
                                   QLatin1StringView foreign_suffix,
                                   const std::function<void(const FileSwitch&)>& landed)
{
    FileSwitch out;
    out.file = db_file_from_tag(value);
    if (out.file.isEmpty())
        return out;
    EntryFile& state = file_state(entry);
    try {
        const QString fresh = resolve_db_file_name(project_file, out.file);
        out.path = fresh;
        // Checked before the refusal, so naming the file already in use is accepted wherever that
        // file lies.
        if (!state.path.isEmpty() && same_db_file(fresh, state.path))
            return out;
        // Else a value from the PLC or the network names a file in the
        // project's database folder only.
        if (QString why = tag_file_refusal(project_file, out.file, foreign_suffix); !why.isEmpty()) {
            out.outcome = FileSwitch::Outcome::Refused;
            out.reason = std::move(why);
            // Compared before the name is stored. Only the last refused name is kept: refusing a,
            // a, b, a gives true, false, true, true.
            out.first_refusal = state.refused_file != out.file;
            state.refused_file = out.file;
            return out;
        }
        state.refused_file.clear();
        // Noted before opening, so that the clean-up below closes only a file this call opened.
        const bool was_open = store_.is_open(fresh);
        try {
            if (!store_.open_file || !store_.schema) {
                store_.open(fresh, entry);
            } else {
                store_.open_file(fresh, entry);
                writes_.post(fresh, store_.schema(entry), [this, entry, out, landed](const QString& error) {
                    table_landed(entry, out, error, landed);
                });
                out.outcome = FileSwitch::Outcome::Pending;
            }
        } catch (...) {
            // A file that opened but could not take the table is let go again
            // unless an entry uses it.
            if (!was_open && store_.is_open(fresh) && !in_use(fresh))
                store_.close(fresh);
            // The outer handler turns this into Failed. The entry's path has not been touched yet,
            // so it stays on its old file.
            throw;
        }
    } catch (const std::exception& e) {
        out.outcome = FileSwitch::Outcome::Failed;
        out.reason = QString::fromUtf8(e.what());
        return out;
    }
    if (out.outcome != FileSwitch::Outcome::Pending) {
        use(state, out.path);
        out.outcome = FileSwitch::Outcome::Switched;
        return out;
    }
    // The file the entry last had a table in stays until this one's is up:
    // a file switched to and left again meanwhile is not one to go back to.
    if (state.left.isEmpty())
        state.left = state.path;
    // `left` has to be set before this, since use() releases the old path and in_use() holds on to
    // it because `left` names it. Going from A to B and then to C before B's table is up, `left`
    // stays A, B is released, and a failure of C returns the entry to A.
    use(state, out.path);
    state.table_pending = true;
    return out;
}

void EntryFiles::table_landed(const Dict& entry, FileSwitch done, const QString& error,
                              const std::function<void(const FileSwitch&)>& landed)
{
    EntryFile* s = find_file(entry);
    // Moved on meanwhile (another switch, the end of Run mode): that step
    // let go of the file already.
    if (!s || s->path != done.path || !s->table_pending)
        return;
    s->table_pending = false;
    // Emptied first, because in_use() counts `left`: otherwise release() would find this very
    // entry still using the old file and not close it.
    const QString left = std::exchange(s->left, QString());
    if (error.isEmpty()) {
        done.outcome = FileSwitch::Outcome::Switched;
        if (!left.isEmpty())
            release(left);
    } else {
        done.outcome = FileSwitch::Outcome::Failed;
        done.reason = error;
        // The entry goes back to its former file, or to none, before the release, so that in_use()
        // no longer finds the failed file here.
        s->path = left;
        if (!left.isEmpty())
            writes_.keep(left);
        release(done.path);
    }
    if (landed)
        landed(done);
}

void EntryFiles::use(EntryFile& state, const QString& path)
{
    // The new path is in place before the old one is released, so this entry no longer counts as a
    // user of the old file. If both texts name one file, in_use() still finds it and it stays
    // open.
    const QString old = std::exchange(state.path, path);
    state.table_pending = false;
    if (!path.isEmpty())
        writes_.keep(path);
    if (!old.isEmpty() && old != path)
        release(old);
}

void EntryFiles::release(const QString& path)
{
    if (in_use(path))
        return;
    // The writer and the store's registration go together: the store keeps
    // the file until the writes queued to it have landed, and a use meanwhile
    // keeps both (keep() in use()).
    writes_.close_when_landed(path, [this, path] { store_.close(path); });
}

void EntryFiles::push_handshake_tags(ProjectSession& session, const List& entries, bool main_driver) const
{
    // Taken first: a push writes tags, whose checks may change the list.
    std::vector<Dict> enabled = entry_records(entries);
    std::erase_if(enabled, [](const Dict& entry) { return !entry_enabled(entry); });
    for (const Dict& entry : enabled) {
        const QString path = path_of(entry);
        const QString text = path.isEmpty() ? QString() : db_file_tag_text(session.file_path(), path);
        // The qualifier picks the free function; the plain name would find this method.
        hmi::push_handshake_tags(session, entry, {u"db_file_tag", u"write_ack_tag", u"read_ack_tag"}, text,
                                 main_driver);
    }
}

void EntryFiles::close_all()
{
    // The writes still queued land first (bounded), then the files close.
    writes_.close_all();
    store_.close(std::nullopt);
    // The states and their refused names stay. With the path empty, a callback that arrives late
    // finds no state to change.
    for (auto& s : states_) {
        s->path.clear();
        s->left.clear();
        s->table_pending = false;
    }
}

void EntryFiles::reset()
{
    close_all();
    states_.clear();
}

}  // namespace hmi
