#include "features/datalog/core/data_logger.h"

#include "core/dict_shape.h"
#include "core/error_log.h"
#include "project/data_log_columns.h"
#include "project/project_document.h"
#include "runtime/project_databases.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace hmi {

namespace {

// The table without its tag columns and its closing parenthesis.
const QString CREATE_TABLE_HEAD =
    QStringLiteral("CREATE TABLE log_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL");
const QString CREATE_TIME_INDEX =
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_log_entries_time ON log_entries(logged_at)");
constexpr std::int64_t ALL_ROWS = 10000000;

// Which tag a column holds where the two names differ. SQLite compares column
// names without regard to ASCII case, so of two tags that differ only in case
// the later one gets a column under another name; this table keeps the tag
// it belongs to. It exists only in files that needed it.
const QString COLUMN_TAGS_TABLE = QStringLiteral("log_column_tags");
const QString CREATE_COLUMN_TAGS = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS log_column_tags (column_name TEXT PRIMARY KEY, tag TEXT NOT NULL UNIQUE)");

// A column name as SQLite compares it: ASCII letters without case, every
// other character as it is.
QString folded(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return out;
}

// The columns of log_entries and the tags they hold.
struct LogColumns {
    QStringList names;                     // in table order, id and logged_at included
    QHash<QString, QString> tag_of_column;  // only where they differ
    QHash<QString, QString> column_of_tag;

    static LogColumns read(Database& db)
    {
        LogColumns out;
        auto lock = db.lock();
        {
            Statement info = db.prepare(QStringLiteral("PRAGMA table_info(log_entries)"));
            while (info.step())
                out.names.append(info.column_text(1));
        }
        bool mapped = false;
        {
            Statement probe = db.prepare(
                QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
            probe.bind(1, COLUMN_TAGS_TABLE);
            mapped = probe.step();
        }
        if (mapped) {
            Statement map = db.prepare(QStringLiteral("SELECT column_name, tag FROM log_column_tags"));
            while (map.step())
                out.map(map.column_text(0), map.column_text(1));
        }
        return out;
    }
    // The same from a connection of its own that only reads: a file in use
    // elsewhere is neither created nor held. Nothing for a file that is not
    // there or cannot be read now.
    static LogColumns read_only(const QString& path)
    {
        LogColumns out;
        if (!QFileInfo(path).isFile())
            return out;
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
        if (rc != SQLITE_OK)
            return out;
        sqlite3_busy_timeout(raw, int(GUI_BUSY_TIMEOUT.count()));
        const auto each_row = [raw](const char* sql, const auto& row) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) != SQLITE_OK)
                return;  // no such table
            const auto text = [st](int i) {
                const auto* p = reinterpret_cast<const char16_t*>(sqlite3_column_text16(st, i));
                return p ? QString::fromUtf16(p, sqlite3_column_bytes16(st, i) / 2) : QString();
            };
            while (sqlite3_step(st) == SQLITE_ROW)
                row(text);
            sqlite3_finalize(st);
        };
        each_row("PRAGMA table_info(log_entries)", [&](const auto& text) { out.names.append(text(1)); });
        each_row("SELECT column_name, tag FROM log_column_tags", [&](const auto& text) { out.map(text(0), text(1)); });
        return out;
    }
    // Records that `column` holds `tag` (the first record of a tag or column
    // that the table has counts).
    void map(const QString& column, const QString& tag)
    {
        if (!names.contains(column) || column_of_tag.contains(tag))
            return;
        tag_of_column.insert(column, tag);
        column_of_tag.insert(tag, column);
    }
    // The tags that have a column (id and logged_at aside).
    QSet<QString> tags() const
    {
        QSet<QString> out;
        for (const QString& name : names) {
            if (name != QLatin1String("id") && name != QLatin1String("logged_at"))
                out.insert(tag_of(name));
        }
        return out;
    }
    // The column holding `tag`, or the empty text when it has none.
    QString column_of(const QString& tag) const
    {
        if (const auto it = column_of_tag.constFind(tag); it != column_of_tag.constEnd())
            return *it;
        return names.contains(tag) && !tag_of_column.contains(tag) ? tag : QString();
    }
    // The tag a column holds (its own name for the ordinary columns).
    QString tag_of(const QString& column) const { return tag_of_column.value(column, column); }
    // The column of `tag`, else the name itself (SQLite then names what is
    // missing).
    QString column_or_name(const QString& tag) const
    {
        const QString c = column_of(tag);
        return c.isEmpty() ? tag : c;
    }
};

QString drop_unique_index()
{
    return QStringLiteral("DROP INDEX IF EXISTS ") + LOG_UNIQUE_INDEX_NAME;
}

LogRow row_of(const Statement& st, const LogColumns& columns)
{
    LogRow row;
    for (int i = 0; i < st.column_count(); ++i)
        row.set(columns.tag_of(st.column_name(i)), st.column(i));
    return row;
}

// The CSV of `rows` under "Logged At" and the tag columns (each headed by its
// description where it has one); cell(row, -1) is a row's logged_at field,
// cell(row, c) its field of columns[c].
template <class Rows, class Cell>
void write_log_csv(const QString& path, const QStringList& columns, const Dict& descriptions, const Rows& rows,
                   Cell cell)
{
    std::vector<QStringList> records;
    records.reserve(rows.size() + 1);
    QStringList header{QStringLiteral("Logged At")};
    for (const QString& c : columns) {
        const Value* d = descriptions.find(c);
        header.append(d ? d->to_text() : c);
    }
    records.push_back(header);
    for (const auto& row : rows) {
        QStringList record{cell(row, -1)};
        for (qsizetype c = 0; c < columns.size(); ++c)
            record.append(cell(row, c));
        records.push_back(record);
    }
    write_csv_file(path, records);
}

}  // namespace

QString DataLogger::timestamp_now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void DataLogger::open_database(const QString& db_path, const QStringList& tags, const QString& unique_tag)
{
    open_file(db_path, tags);
    ensure_schema(*registry_.find(db_path), tags, unique_tag);
}

void DataLogger::open_file(const QString& db_path, const QStringList& tags)
{
    const QSet<QString> wanted = data_log_columns(tags);
    const auto refusal = [&db_path](qsizetype count) {
        return DataLogOpenError(QStringLiteral("Cannot open data log database at \"%1\": %2 tags to log, more than "
                                               "the %3 one data log can hold")
                                    .arg(db_path)
                                    .arg(count)
                                    .arg(max_data_log_tags()));
    };
    // Refused before the file is touched: SQLite would take the columns up
    // to its limit, each a schema change, and then fail on the next one.
    if (wanted.size() > max_data_log_tags())
        throw refusal(wanted.size());
    const bool was_open = registry_.contains(db_path);
    if (!was_open) {
        try {
            const QString folder = QFileInfo(db_path).path();
            if (!QDir().mkpath(folder))
                throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(folder).toStdString());
            registry_.open(db_path);
        } catch (const std::exception& e) {
            throw DataLogOpenError(QStringLiteral("Cannot open data log database at \"%1\": %2")
                                       .arg(db_path, QString::fromUtf8(e.what())));
        }
    }
    // Every log that writes to the file shares its one table: the columns
    // it holds, those the logs opened on it before will add (their tables
    // may still be being brought up), and this log's.
    // Told apart by the file it is: a link to another log's file, or its
    // path spelt another way, names that log's table.
    const QString file = db_file_identity(registry_.find(db_path)->path());
    auto claim = claimed_.find(file);
    if (claim == claimed_.end()) {
        QSet<QString> held;
        try {
            held = LogColumns::read(*registry_.find(db_path)).tags();
        } catch (const DatabaseError&) {
            // Unreadable now (another program holds it locked, or it is no
            // database): counted without what it holds. Bringing its table
            // up then says what SQLite says, as for any other file.
        }
        claim = claimed_.emplace(file, std::move(held)).first;
    }
    const QSet<QString> together = claim->second + wanted;
    if (together.size() > max_data_log_tags()) {
        if (!was_open)
            close_database(db_path);
        throw refusal(together.size());
    }
    claim->second = together;
    for (const QString& tag : tags) {
        if (is_own_log_column(tag))
            get_logger(u"data_logging")
                .warning("Data log database %s: the tag %s is not logged: its name is one of the table's own "
                         "columns",
                         db_path, tag);
    }
}

void DataLogger::ensure_schema(Database& db, const QStringList& tags, const QString& unique_tag)
{
    // One hold of the connection for the whole step: a row written by the
    // writer thread meanwhile would find the unique index dropped and not
    // yet made again.
    auto lock = db.lock();
    // The columns are read and added in one transaction: one commit (one
    // sync of the file) however many tags joined the log, none of them half
    // made, and no other program's change in between. A new table is made
    // with its columns: each added column is a schema change that SQLite
    // reads the whole schema again for, which over hundreds of columns takes
    // seconds.
    LogColumns columns = db.transaction([&] {
        LogColumns read = LogColumns::read(db);
        const bool fresh = read.names.isEmpty();  // no table yet
        if (fresh)
            read.names = QStringList{QStringLiteral("id"), QStringLiteral("logged_at")};
        QSet<QString> taken;  // as SQLite compares names
        for (const QString& name : std::as_const(read.names))
            taken.insert(folded(name));
        std::vector<std::pair<QString, QString>> added;  // (column, tag)
        for (const QString& tag : tags) {
            if (is_own_log_column(tag) || !read.column_of(tag).isEmpty())
                continue;
            // A tag that differs from a column only in case is another tag:
            // it gets a column of its own, named after it with a number.
            QString column = tag;
            for (int n = 2; taken.contains(folded(column)); ++n)
                column = tag + QStringLiteral(" (%1)").arg(n);
            added.emplace_back(column, tag);
            read.names.append(column);
            taken.insert(folded(column));
            if (column != tag) {
                read.tag_of_column.insert(column, tag);
                read.column_of_tag.insert(tag, column);
            }
        }
        if (fresh) {
            QString create = CREATE_TABLE_HEAD;
            for (const auto& [column, tag] : added)
                create += QStringLiteral(", ") + sql_quote(column) + QStringLiteral(" TEXT");
            db.exec(create + u')');
        } else {
            for (const auto& [column, tag] : added)
                db.exec(QStringLiteral("ALTER TABLE log_entries ADD COLUMN ") + sql_quote(column)
                        + QStringLiteral(" TEXT"));
        }
        bool mapped = false;
        for (const auto& [column, tag] : added) {
            if (column == tag)
                continue;
            if (!mapped)
                db.exec(CREATE_COLUMN_TAGS);
            mapped = true;
            Statement map = db.prepare(QStringLiteral("INSERT INTO log_column_tags (column_name, tag) VALUES (?, ?)"));
            map.bind(1, column).bind(2, tag).run();
        }
        db.exec(CREATE_TIME_INDEX);
        return read;
    });
    if (!unique_tag.isEmpty() && tags.contains(unique_tag) && !is_own_log_column(unique_tag)) {
        const QString q = sql_quote(columns.column_of(unique_tag));
        bool duplicates = false;
        {
            Statement check = db.prepare(QStringLiteral("SELECT 1 FROM log_entries WHERE ") + q
                                         + QStringLiteral(" IS NOT NULL GROUP BY ") + q
                                         + QStringLiteral(" HAVING COUNT(*) > 1 LIMIT 1"));
            duplicates = check.step();
        }
        if (duplicates)
            throw DataLogOpenError(QStringLiteral("Cannot mark \"%1\" as the unique key — duplicate values already "
                                                  "exist for it in the log.")
                                       .arg(unique_tag));
        db.exec(drop_unique_index());
        db.exec(QStringLiteral("CREATE UNIQUE INDEX ") + LOG_UNIQUE_INDEX_NAME + QStringLiteral(" ON log_entries(")
                + q + QStringLiteral(")"));
    } else {
        db.exec(drop_unique_index());
    }
}

void DataLogger::close_database(const std::optional<QString>& db_path)
{
    if (db_path)
        registry_.close(*db_path);
    else
        registry_.close_all();
    // What a file no path opens any more will get is read from it again.
    const QStringList open = registry_.paths();
    for (auto it = claimed_.begin(); it != claimed_.end();) {
        const bool held = std::any_of(open.begin(), open.end(), [&](const QString& p) {
            const std::shared_ptr<Database> db = registry_.find(p);
            return db && db_file_identity(db->path()) == it->first;
        });
        it = held ? std::next(it) : claimed_.erase(it);
    }
}

QSet<QString> DataLogger::tag_columns_in(const QString& db_path)
{
    return LogColumns::read_only(db_path).tags();
}

QString DataLogger::log_values(const QString& db_path, const Dict& values, const QString& unique_tag)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || values.empty())
        return QString();
    const QString stamp = timestamp_now();
    write_row(*db, stamp, values, unique_tag);
    return stamp;
}

void DataLogger::write_row(Database& db, const QString& stamp, const Dict& values, const QString& unique_tag)
{
    if (values.empty())
        return;
    auto lock = db.lock();
    const LogColumns table = LogColumns::read(db);
    QStringList columns{QStringLiteral("logged_at")};
    QStringList marks{QStringLiteral("?")};
    QStringList texts{stamp};
    QStringList updates;
    bool upsert = false;
    for (const auto& [tag, value] : values) {
        // The table's own columns are never bound from a tag: an "id" value
        // would become the row id, a "logged_at" one would be lost.
        if (is_own_log_column(tag))
            continue;
        // Named as it is, a tag without a column of its own would land in
        // the column of a tag that differs from it only in case.
        const QString column = table.column_of(tag);
        if (column.isEmpty())
            throw DatabaseError(QStringLiteral("table log_entries has no column for the tag %1").arg(tag), SQLITE_ERROR);
        columns.append(sql_quote(column));
        marks.append(QStringLiteral("?"));
        texts.append(stored_text(value));
        if (!unique_tag.isEmpty() && tag == unique_tag)
            upsert = true;
        else
            updates.append(sql_quote(column) + QStringLiteral("=excluded.") + sql_quote(column));
    }
    QString sql = QStringLiteral("INSERT INTO log_entries (") + columns.join(QLatin1String(", "))
                  + QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + QStringLiteral(")");
    if (upsert) {
        updates.append(QStringLiteral("logged_at=excluded.logged_at"));
        sql += QStringLiteral(" ON CONFLICT(") + sql_quote(table.column_of(unique_tag))
               + QStringLiteral(") DO UPDATE SET ") + updates.join(QLatin1String(", "));
    }
    Statement st = db.prepare(sql);
    for (int i = 0; i < texts.size(); ++i)
        st.bind(i + 1, texts[i]);
    st.run();
}

std::vector<LogRow> DataLogger::fetch_rows(const QString& db_path, std::int64_t limit)
{
    std::vector<LogRow> rows;
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return rows;
    auto lock = db->lock();
    const LogColumns columns = LogColumns::read(*db);
    Statement st = db->prepare(QStringLiteral("SELECT * FROM log_entries ORDER BY id DESC LIMIT ?"));
    st.bind(1, limit);
    // A whole log is read here (the viewer asks for every row): the column
    // names are hashed once, for the first row, whose keys every later row
    // takes (unless two columns share a name), and each row is read under
    // one hold of the connection.
    const int n = st.column_count();
    std::vector<QString> names;
    names.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        names.push_back(columns.tag_of(st.column_name(i)));
    std::vector<Dict::Entry> entries(static_cast<std::size_t>(n));
    std::vector<Value> values(static_cast<std::size_t>(n));
    std::optional<Dict> shape;
    while (st.step()) {
        st.read_row(values.data());
        if (shape) {
            rows.push_back(dict_with_values(*shape, values.data()));
            continue;
        }
        for (int i = 0; i < n; ++i)
            entries[std::size_t(i)] = {names[std::size_t(i)], std::move(values[std::size_t(i)])};
        rows.push_back(Dict::from_entries(entries.data(), entries.data() + n));
        if (rows.back().size() == n)
            shape = rows.back();
    }
    return rows;
}

TextTable DataLogger::fetch_table(const QString& db_path, std::int64_t limit)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return TextTable();
    auto lock = db->lock();
    const LogColumns columns = LogColumns::read(*db);
    Statement st = db->prepare(QStringLiteral("SELECT * FROM log_entries ORDER BY id DESC LIMIT ?"));
    st.bind(1, limit);
    QStringList names;
    for (int i = 0; i < st.column_count(); ++i)
        names.append(columns.tag_of(st.column_name(i)));
    TextTable table(std::move(names));
    while (st.step())
        st.append_row_to(table);
    return table;
}

std::optional<LogRow> DataLogger::fetch_by_key(const QString& db_path, const QString& unique_tag, const Value& key)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || unique_tag.isEmpty())
        return std::nullopt;
    auto lock = db->lock();
    const LogColumns columns = LogColumns::read(*db);
    Statement st = db->prepare(QStringLiteral("SELECT * FROM log_entries WHERE ")
                               + sql_quote(columns.column_or_name(unique_tag)) + QStringLiteral(" = ? LIMIT 1"));
    st.bind(1, key_text(key));
    if (!st.step())
        return std::nullopt;
    return row_of(st, columns);
}

QStringList DataLogger::column_names(const QString& db_path)
{
    QStringList out;
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db)
        return out;
    const LogColumns columns = LogColumns::read(*db);
    for (const QString& name : columns.names) {
        if (name != QLatin1String("id") && name != QLatin1String("logged_at"))
            out.append(columns.tag_of(name));
    }
    return out;
}

std::pair<bool, Value> DataLogger::fetch_cell(const QString& db_path, const QString& unique_tag, const Value& key,
                                              const QString& column)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || unique_tag.isEmpty())
        return {false, Value()};
    auto lock = db->lock();
    const LogColumns columns = LogColumns::read(*db);
    Statement st = db->prepare(QStringLiteral("SELECT ") + sql_quote(columns.column_or_name(column))
                               + QStringLiteral(" FROM log_entries WHERE ")
                               + sql_quote(columns.column_or_name(unique_tag)) + QStringLiteral(" = ? LIMIT 1"));
    st.bind(1, key_text(key));
    if (!st.step())
        return {false, Value()};
    return {true, st.column(0)};
}

bool DataLogger::update_cell(const QString& db_path, const QString& unique_tag, const Value& key,
                             const QString& column, const Value& value)
{
    const std::shared_ptr<Database> db = registry_.find(db_path);
    if (!db || unique_tag.isEmpty())
        return false;
    return update_cell_in(*db, unique_tag, key, column, value);
}

bool DataLogger::update_cell_in(Database& db, const QString& unique_tag, const Value& key, const QString& column,
                                const Value& value)
{
    if (unique_tag.isEmpty())
        return false;
    auto lock = db.lock();
    const LogColumns columns = LogColumns::read(db);
    Statement st = db.prepare(QStringLiteral("UPDATE log_entries SET ") + sql_quote(columns.column_or_name(column))
                              + QStringLiteral(" = ? WHERE ") + sql_quote(columns.column_or_name(unique_tag))
                              + QStringLiteral(" = ?"));
    st.bind(1, stored_text(value));
    st.bind(2, key_text(key));
    st.run();
    return db.changes() > 0;
}

void DataLogger::export_csv(const QString& db_path, const QString& path, std::int64_t limit,
                            const Dict& descriptions)
{
    write_csv(db_path, path, fetch_rows(db_path, limit > 0 ? limit : ALL_ROWS), descriptions);
}

void DataLogger::write_csv(const QString& db_path, const QString& path, const std::vector<LogRow>& rows,
                           const Dict& descriptions)
{
    const QStringList columns = column_names(db_path);
    write_log_csv(path, columns, descriptions, rows, [&columns](const LogRow& row, qsizetype c) {
        return stored_text(c < 0 ? row.get(u"logged_at") : row.get(columns[c]));
    });
}

void DataLogger::write_csv(const QString& db_path, const QString& path, const TextTable& table,
                           std::span<const qsizetype> rows, const Dict& descriptions)
{
    const QStringList columns = column_names(db_path);
    std::vector<int> at{table.column_index(u"logged_at")};
    for (const QString& c : columns)
        at.push_back(table.column_index(c));
    write_log_csv(path, columns, descriptions, rows, [&table, &at](qsizetype row, qsizetype c) {
        const int column = at[std::size_t(c + 1)];
        return column < 0 ? QString() : table.text(row, column).toString();
    });
}

}  // namespace hmi
