// The data log store on real SQLite files: the schema as it grows, the
// upsert by the unique key, the unique index moved or refused, the stored
// texts, the readers and single cells, and the CSV bytes.
#include "features/datalog/core/data_logger.h"

#include "core/database.h"
#include "project/project_document.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

class DataLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        path_ = tmp_.filePath(QStringLiteral("Plant_Batch_datalog.db"));
    }
    // The file's schema as SQLite keeps it: name -> sql.
    QStringList schema()
    {
        QStringList out;
        auto db = Database::open(path_);
        Statement st = db->prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'index') "
                                                  "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
        while (st.step())
            out.append(st.column_text(0) + QStringLiteral(": ") + st.column_text(1));
        return out;
    }
    QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp_;
    QString path_;
    DataLogger log_;
};

TEST_F(DataLoggerTest, TheTableGrowsAndRowsHoldTextsUnderOneTimestamp)
{
    log_.open_database(path_, {QStringLiteral("Temp"), QStringLiteral("Batch \"No\" [1].x")});
    EXPECT_TRUE(log_.is_open(path_));
    EXPECT_EQ(schema(), (QStringList{
                            QStringLiteral("idx_log_entries_time: CREATE INDEX idx_log_entries_time ON log_entries(logged_at)"),
                            QStringLiteral("log_entries: CREATE TABLE log_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                           "logged_at TEXT NOT NULL, \"Temp\" TEXT, \"Batch \"\"No\"\" [1].x\" TEXT)"),
                        }));

    const QString stamp = log_.log_values(
        path_, Dict{{"Temp", Value(2.0)}, {"Batch \"No\" [1].x", Value(true)}});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(stamp)
                    .hasMatch())
        << stamp.toStdString();
    log_.log_values(path_, Dict{{"Temp", Value(0.00001)}, {"Batch \"No\" [1].x", Value()}});
    log_.log_values(path_, Dict{{"Temp", Value(1.5e16)}});

    // A tag added later gets its column at the next open; older rows read NULL.
    log_.open_database(path_, {QStringLiteral("Temp"), QStringLiteral("Level")});
    EXPECT_EQ(log_.column_names(path_),
              (QStringList{QStringLiteral("Temp"), QStringLiteral("Batch \"No\" [1].x"), QStringLiteral("Level")}));
    log_.log_values(path_, Dict{{"Temp", Value(std::nan(""))}, {"Level", Value(-3)}});

    const std::vector<LogRow> rows = log_.fetch_rows(path_);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].keys(), (QStringList{QStringLiteral("id"), QStringLiteral("logged_at"), QStringLiteral("Temp"),
                                          QStringLiteral("Batch \"No\" [1].x"), QStringLiteral("Level")}));
    EXPECT_EQ(rows[3].get(u"id"), Value(1));
    EXPECT_EQ(rows[3].get(u"logged_at"), Value(stamp));
    EXPECT_EQ(rows[3].get(u"Temp"), Value("2.0"));
    EXPECT_EQ(rows[3].get(u"Batch \"No\" [1].x"), Value("True"));
    EXPECT_EQ(rows[3].get(u"Level"), Value());
    EXPECT_EQ(rows[2].get(u"Temp"), Value("1e-05"));
    EXPECT_EQ(rows[2].get(u"Batch \"No\" [1].x"), Value(""));
    EXPECT_EQ(rows[1].get(u"Temp"), Value("1.5e+16"));
    EXPECT_EQ(rows[1].get(u"Batch \"No\" [1].x"), Value());
    EXPECT_EQ(rows[0].get(u"Temp"), Value("nan"));
    EXPECT_EQ(rows[0].get(u"Level"), Value("-3"));
    EXPECT_EQ(log_.fetch_rows(path_, 0).size(), 0u);
    EXPECT_EQ(log_.fetch_rows(path_, -1).size(), 4u);
    EXPECT_EQ(log_.fetch_rows(path_, 1)[0].get(u"id"), Value(4));

    // Nothing to do: not open, or no values.
    EXPECT_EQ(log_.log_values(path_, Dict{}), QString());
    EXPECT_EQ(log_.log_values(tmp_.filePath(QStringLiteral("other.db")), Dict{{"Temp", Value(1)}}), QString());
    // A value without a column is SQLite's error, and stores nothing.
    EXPECT_THROW(log_.log_values(path_, Dict{{"Nope", Value(1)}}), DatabaseError);
    EXPECT_EQ(log_.fetch_rows(path_, -1).size(), 4u);
    // Nor does a tag that differs from a column only in case land in it.
    EXPECT_THROW(log_.log_values(path_, Dict{{"TEMP", Value(1)}}), DatabaseError);
    EXPECT_EQ(log_.fetch_rows(path_, -1).size(), 4u);
}

TEST_F(DataLoggerTest, TagsThatDifferOnlyInCaseKeepColumnsOfTheirOwn)
{
    // Two such tags, and one listed twice, open without SQLite's
    // "duplicate column name".
    const QStringList tags{QStringLiteral("Temp"), QStringLiteral("TEMP"), QStringLiteral("Temp")};
    ASSERT_NO_THROW(log_.open_database(path_, tags, QStringLiteral("TEMP")));
    EXPECT_EQ(log_.column_names(path_), (QStringList{QStringLiteral("Temp"), QStringLiteral("TEMP")}));
    EXPECT_TRUE(schema().join(u'\n').contains(QStringLiteral("\"TEMP (2)\" TEXT")));
    log_.log_values(path_, Dict{{"Temp", Value(1)}, {"TEMP", Value(2)}}, QStringLiteral("TEMP"));
    log_.log_values(path_, Dict{{"Temp", Value(5)}, {"TEMP", Value(2)}}, QStringLiteral("TEMP"));
    std::vector<LogRow> rows = log_.fetch_rows(path_, -1);
    ASSERT_EQ(rows.size(), 1u);  // the unique key is TEMP's own column
    EXPECT_EQ(rows[0].get(u"Temp"), Value("5"));
    EXPECT_EQ(rows[0].get(u"TEMP"), Value("2"));
    EXPECT_EQ(log_.fetch_by_key(path_, QStringLiteral("TEMP"), Value(2))->get(u"Temp"), Value("5"));
    EXPECT_EQ(log_.fetch_cell(path_, QStringLiteral("TEMP"), Value(2), QStringLiteral("TEMP")).second, Value("2"));
    EXPECT_TRUE(log_.update_cell(path_, QStringLiteral("TEMP"), Value(2), QStringLiteral("Temp"), Value(6)));
    EXPECT_EQ(log_.fetch_table(path_, -1).column_index(u"TEMP"), 3);

    // A case-only rename is a tag of its own: the log goes on, the old
    // column keeps its history, and the file read afresh still knows
    // which column is whose.
    log_.close_database();
    ASSERT_NO_THROW(log_.open_database(path_, {QStringLiteral("temp")}));
    log_.log_values(path_, Dict{{"temp", Value(7)}});
    EXPECT_EQ(log_.column_names(path_),
              (QStringList{QStringLiteral("Temp"), QStringLiteral("TEMP"), QStringLiteral("temp")}));
    rows = log_.fetch_rows(path_, -1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].get(u"temp"), Value("7"));
    EXPECT_EQ(rows[0].get(u"Temp"), Value());
    EXPECT_EQ(rows[1].get(u"Temp"), Value("6"));
    EXPECT_EQ(rows[1].get(u"TEMP"), Value("2"));
}

TEST_F(DataLoggerTest, TheUniqueKeyUpdatesItsRowAndMovesOrIsRefused)
{
    const QStringList tags{QStringLiteral("Batch"), QStringLiteral("Weight"), QStringLiteral("Note")};
    log_.open_database(path_, tags, QStringLiteral("Batch"));
    log_.log_values(path_, Dict{{"Batch", Value("B1")}, {"Weight", Value(1.5)}, {"Note", Value("first")}},
                    QStringLiteral("Batch"));
    log_.log_values(path_, Dict{{"Batch", Value("B2")}, {"Weight", Value(7)}}, QStringLiteral("Batch"));
    log_.log_values(path_, Dict{{"Batch", Value("B1")}, {"Weight", Value(2.5)}}, QStringLiteral("Batch"));

    std::vector<LogRow> rows = log_.fetch_rows(path_, -1);
    ASSERT_EQ(rows.size(), 2u);
    // B1 keeps its id and its place; the cells logged take the new values,
    // the others keep theirs.
    EXPECT_EQ(rows[1].get(u"id"), Value(1));
    EXPECT_EQ(rows[1].get(u"Weight"), Value("2.5"));
    EXPECT_EQ(rows[1].get(u"Note"), Value("first"));
    EXPECT_GE(rows[1].get(u"logged_at").to_text(), rows[0].get(u"logged_at").to_text());

    // An absent key is the empty text: it keeps updating one row.
    log_.log_values(path_, Dict{{"Batch", Value()}, {"Weight", Value(1)}}, QStringLiteral("Batch"));
    log_.log_values(path_, Dict{{"Batch", Value()}, {"Weight", Value(2)}}, QStringLiteral("Batch"));
    EXPECT_EQ(log_.fetch_rows(path_, -1).size(), 3u);

    // The plain form hits the unique index.
    EXPECT_THROW(log_.log_values(path_, Dict{{"Batch", Value("B2")}}), DatabaseError);

    // Moved to Weight (distinct), then removed.
    log_.open_database(path_, tags, QStringLiteral("Weight"));
    EXPECT_TRUE(schema().filter(QStringLiteral("idx_log_entries_unique_key")).join(QString()).contains(QStringLiteral("(\"Weight\")")));
    log_.open_database(path_, tags);
    EXPECT_TRUE(schema().filter(QStringLiteral("idx_log_entries_unique_key")).isEmpty());

    // Duplicates refuse the key; the earlier index stays as it was and the
    // columns added by the same call stay.
    log_.open_database(path_, tags, QStringLiteral("Batch"));
    log_.log_values(path_, Dict{{"Note", Value("x")}});
    log_.log_values(path_, Dict{{"Note", Value("x")}});
    try {
        log_.open_database(path_, {QStringLiteral("Batch"), QStringLiteral("Note"), QStringLiteral("Extra")},
                           QStringLiteral("Note"));
        FAIL() << "duplicates accepted";
    } catch (const DataLogOpenError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot mark \"Note\" as the unique key — duplicate values already exist "
                                              "for it in the log."));
    }
    EXPECT_TRUE(log_.is_open(path_));
    EXPECT_TRUE(schema().filter(QStringLiteral("idx_log_entries_unique_key")).join(QString()).contains(QStringLiteral("(\"Batch\")")));
    EXPECT_TRUE(log_.column_names(path_).contains(QStringLiteral("Extra")));
    // NULL cells are no duplicates (the rows logged before Extra existed).
    EXPECT_NO_THROW(log_.open_database(path_, {QStringLiteral("Extra")}, QStringLiteral("Extra")));
}

TEST_F(DataLoggerTest, OwnColumnNamesAreNeverBoundFromTags)
{
    log_.open_database(path_, {QStringLiteral("ID"), QStringLiteral("Logged_At"), QStringLiteral("Temp")});
    EXPECT_EQ(log_.column_names(path_), QStringList{QStringLiteral("Temp")});
    log_.log_values(path_, Dict{{"ID", Value(99)}, {"Logged_At", Value("yesterday")}, {"Temp", Value(1)}});
    log_.log_values(path_, Dict{{"ID", Value(99)}, {"Temp", Value(2)}});
    const std::vector<LogRow> rows = log_.fetch_rows(path_, -1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].get(u"id"), Value(1));
    EXPECT_NE(rows[1].get(u"logged_at"), Value("yesterday"));
}

TEST_F(DataLoggerTest, KeysAndCells)
{
    const QStringList tags{QStringLiteral("Key"), QStringLiteral("A")};
    log_.open_database(path_, {QStringLiteral("Key")}, QStringLiteral("Key"));
    log_.log_values(path_, Dict{{"Key", Value(5)}}, QStringLiteral("Key"));
    log_.open_database(path_, tags, QStringLiteral("Key"));
    log_.log_values(path_, Dict{{"Key", Value(2.5)}, {"A", Value("x")}}, QStringLiteral("Key"));

    EXPECT_TRUE(log_.fetch_by_key(path_, QStringLiteral("Key"), Value(5)));
    EXPECT_TRUE(log_.fetch_by_key(path_, QStringLiteral("Key"), Value("5")));
    EXPECT_FALSE(log_.fetch_by_key(path_, QStringLiteral("Key"), Value(5.0)));
    EXPECT_FALSE(log_.fetch_by_key(path_, QString(), Value(5)));
    EXPECT_EQ(log_.fetch_by_key(path_, QStringLiteral("Key"), Value(2.5))->get(u"A"), Value("x"));

    using Cell = std::pair<bool, Value>;
    EXPECT_EQ(log_.fetch_cell(path_, QStringLiteral("Key"), Value(5), QStringLiteral("A")), Cell(true, Value()));
    EXPECT_EQ(log_.fetch_cell(path_, QStringLiteral("Key"), Value(6), QStringLiteral("A")), Cell(false, Value()));
    EXPECT_EQ(log_.fetch_cell(path_, QStringLiteral("Key"), Value(5), QStringLiteral("id")), Cell(true, Value(1)));
    EXPECT_THROW(log_.update_cell(path_, QStringLiteral("Key"), Value(5), QStringLiteral("Nope"), Value(1)),
                 DatabaseError);

    const Value stamp = log_.fetch_by_key(path_, QStringLiteral("Key"), Value(5))->get(u"logged_at");
    EXPECT_TRUE(log_.update_cell(path_, QStringLiteral("Key"), Value(5), QStringLiteral("A"), Value(true)));
    EXPECT_EQ(log_.fetch_cell(path_, QStringLiteral("Key"), Value(5), QStringLiteral("A")), Cell(true, Value("True")));
    EXPECT_EQ(log_.fetch_by_key(path_, QStringLiteral("Key"), Value(5))->get(u"logged_at"), stamp);
    EXPECT_FALSE(log_.update_cell(path_, QStringLiteral("Key"), Value(6), QStringLiteral("A"), Value(1)));
    EXPECT_EQ(log_.fetch_rows(path_, -1).size(), 2u);

    // Nothing open: empty results.
    const QString closed = tmp_.filePath(QStringLiteral("closed.db"));
    EXPECT_TRUE(log_.fetch_rows(closed).empty());
    EXPECT_FALSE(log_.fetch_by_key(closed, QStringLiteral("Key"), Value(5)));
    EXPECT_TRUE(log_.column_names(closed).isEmpty());
    EXPECT_EQ(log_.fetch_cell(closed, QStringLiteral("Key"), Value(5), QStringLiteral("A")), Cell(false, Value()));
    EXPECT_FALSE(log_.update_cell(closed, QStringLiteral("Key"), Value(5), QStringLiteral("A"), Value(1)));
}

TEST_F(DataLoggerTest, TheWholeLogAsTextsReadsEachCellAsTheRowsDo)
{
    log_.open_database(path_, {QStringLiteral("A"), QStringLiteral("B")});
    log_.log_values(path_, Dict{{"A", Value(2.0)}, {"B", Value(true)}});
    log_.log_values(path_, Dict{{"A", Value(QStringLiteral("caf\u00e9 \u2603"))}, {"B", Value(-12)}});
    log_.log_values(path_, Dict{{"A", Value(QString())}});
    {
        // A peer that stored a real number and a blob in the tag columns.
        auto db = Database::open(path_);
        db->exec(QStringLiteral("INSERT INTO log_entries (logged_at, \"A\", \"B\") VALUES ('t', 1e300, x'41ff')"));
    }
    const std::vector<LogRow> rows = log_.fetch_rows(path_, -1);
    const TextTable table = log_.fetch_table(path_, -1);
    ASSERT_EQ(table.columns(), (QStringList{"id", "logged_at", "A", "B"}));
    ASSERT_EQ(table.row_count(), qsizetype(rows.size()));
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < table.width(); ++c)
            EXPECT_EQ(table.text(qsizetype(r), c), stored_text(rows[r].get(table.columns()[c]))) << r << ":" << c;
    }
    EXPECT_EQ(table.text(0, 0), u"4");
    EXPECT_EQ(log_.fetch_table(path_, 1).row_count(), 1);
    EXPECT_EQ(log_.fetch_table(tmp_.filePath(QStringLiteral("closed.db")), -1).row_count(), 0);
}

TEST_F(DataLoggerTest, CsvBytes)
{
    log_.open_database(path_, {QStringLiteral("B"), QStringLiteral("A")});
    const QString t1 = log_.log_values(path_, Dict{{"B", Value("x,y")}, {"A", Value("say \"hi\"")}});
    log_.open_database(path_, {QStringLiteral("A"), QStringLiteral("C")});  // B removed from the configuration
    const QString t2 = log_.log_values(path_, Dict{{"A", Value("line\nbreak")}, {"C", Value(1.0)}});

    const QString csv = tmp_.filePath(QStringLiteral("out.csv"));
    log_.export_csv(path_, csv, 0, Dict{{"A", Value("Áll, \"A\"")}});
    const QByteArray expected = (QStringLiteral("Logged At,B,\"Áll, \"\"A\"\"\",C\r\n") + t2
                                 + QStringLiteral(",,\"line\nbreak\",1.0\r\n") + t1
                                 + QStringLiteral(",\"x,y\",\"say \"\"hi\"\"\",\r\n"))
                                    .toUtf8();
    EXPECT_EQ(read(csv), expected);
    log_.export_csv(path_, csv, 1);
    const QByteArray newest = (QStringLiteral("Logged At,B,A,C\r\n") + t2 + QStringLiteral(",,\"line\nbreak\",1.0\r\n")).toUtf8();
    EXPECT_EQ(read(csv), newest);

    // The viewer's table of the same rows writes the same bytes, for all of
    // them or the rows it picks.
    const TextTable table = log_.fetch_table(path_, -1);
    log_.write_csv(path_, csv, table, std::vector<qsizetype>{0, 1}, Dict{{"A", Value("Áll, \"A\"")}});
    EXPECT_EQ(read(csv), expected);
    log_.write_csv(path_, csv, table, std::vector<qsizetype>{0});
    EXPECT_EQ(read(csv), newest);

    // A path not open still writes the heading.
    log_.write_csv(tmp_.filePath(QStringLiteral("nothing.db")), csv, {});
    EXPECT_EQ(read(csv), QByteArray("Logged At\r\n"));
}

namespace {

// SQLite's file change counter (header bytes 24..27, big-endian): one more
// for every transaction that wrote the file.
quint32 change_counter(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(28);
    if (header.size() < 28)
        return 0;
    return (quint32(quint8(header[24])) << 24) | (quint32(quint8(header[25])) << 16) |
           (quint32(quint8(header[26])) << 8) | quint32(quint8(header[27]));
}

QStringList numbered_tags(int from, int to)
{
    QStringList tags;
    for (int i = from; i < to; ++i)
        tags.append(QStringLiteral("Tag_%1").arg(i));
    return tags;
}

}  // namespace

TEST_F(DataLoggerTest, ManyTagsJoinInOneCommit)
{
    // 3000 logged tags over two logs; each file's columns come in one
    // transaction, not one commit (one sync) per column.
    for (const int first : {0, 1500}) {
        const QString file = tmp_.filePath(QStringLiteral("log_%1.db").arg(first));
        const QStringList tags = numbered_tags(first, first + 1500);
        log_.open_database(file, tags);
        // The table with its columns and its time index: one commit.
        EXPECT_EQ(change_counter(file), 1u);
        EXPECT_EQ(log_.column_names(file), tags);
    }

    // An existing log that grows by hundreds of tags, in one commit; the
    // tags that differ from a column only in case among them.
    QStringList tags = numbered_tags(0, 10);
    log_.open_database(path_, tags);
    const quint32 before = change_counter(path_);
    tags += numbered_tags(10, 400);
    tags += {QStringLiteral("tag_1"), QStringLiteral("TAG_2")};
    log_.open_database(path_, tags, QStringLiteral("Tag_3"));
    EXPECT_EQ(change_counter(path_) - before, 2u) << "the columns, then the unique index";
    EXPECT_EQ(log_.column_names(path_).size(), 402);
    log_.log_values(path_, Dict{{"tag_1", Value(1)}, {"Tag_1", Value(2)}});
    EXPECT_EQ(log_.fetch_rows(path_).at(0).get(u"tag_1").to_text(), QStringLiteral("1"));
    EXPECT_EQ(log_.fetch_rows(path_).at(0).get(u"Tag_1").to_text(), QStringLiteral("2"));

    // A log holds as many tags as its table has columns beside id and
    // logged_at; one more is refused before the file is touched.
    const int most = static_cast<int>(max_data_log_tags());
    ASSERT_EQ(Database::column_limit(), most + 2);
    tags = numbered_tags(0, most);
    const QString full = tmp_.filePath(QStringLiteral("full.db"));
    log_.open_database(full, tags);
    EXPECT_EQ(log_.column_names(full).size(), most);

    const QString big = tmp_.filePath(QStringLiteral("big/log.db"));
    tags.append(QStringLiteral("One_Too_Many"));
    try {
        log_.open_database(big, tags);
        FAIL() << "opened";
    } catch (const DataLogOpenError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot open data log database at \"%1\": %2 tags to log, more than "
                                              "the %3 one data log can hold")
                                   .arg(big)
                                   .arg(most + 1)
                                   .arg(most));
    }
    EXPECT_FALSE(log_.is_open(big));
    EXPECT_FALSE(QFileInfo::exists(big));
    // The table's own columns are no logged tags.
    tags.removeLast();
    tags += {QStringLiteral("id"), QStringLiteral("Logged_At")};
    EXPECT_NO_THROW(log_.open_database(full, tags));
}

TEST_F(DataLoggerTest, OpenFailuresAndTheRegistry)
{
    const QString blocker = tmp_.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString bad = blocker + QStringLiteral("/sub/x.db");
    try {
        log_.open_database(bad, {QStringLiteral("A")});
        FAIL() << "opened under a file";
    } catch (const DataLogOpenError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open data log database at \"") + bad
                                           + QStringLiteral("\": ")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(log_.open_paths().isEmpty());

    // A file that is no database: SQLite's error, the path stays registered.
    const QString junk = tmp_.filePath(QStringLiteral("junk.db"));
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write(QByteArray(4096, 'x'));
    j.close();
    EXPECT_THROW(log_.open_database(junk, {QStringLiteral("A")}), DatabaseError);
    EXPECT_TRUE(log_.is_open(junk));

    // Folders are made; two texts of one file are two registered paths.
    const QString deep = tmp_.filePath(QStringLiteral("a/b/log.db"));
    const QString other_text = tmp_.filePath(QStringLiteral("a/b/../b/log.db"));
    log_.open_database(deep, {QStringLiteral("A")});
    log_.open_database(other_text, {QStringLiteral("A")});
    EXPECT_EQ(log_.open_paths(), (QStringList{junk, deep, other_text}));
    log_.log_values(deep, Dict{{"A", Value(1)}});
    EXPECT_EQ(log_.fetch_rows(other_text).size(), 1u);
    log_.close_database(deep);
    EXPECT_EQ(log_.fetch_rows(other_text).size(), 1u);
    log_.close_database(QStringLiteral("never"));
    log_.close_database();
    EXPECT_TRUE(log_.open_paths().isEmpty());
    log_.close_database();
}

}  // namespace
