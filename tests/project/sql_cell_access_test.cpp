/*
 * Covers the helpers behind SQL cell entries, which are Dict records naming a table, a key column,
 * column-to-tag mappings and the tags that drive them. The first tests fix how normalize fills in
 * an entry; the next follow a statement from quoted names through the builders, which return text
 * and parameters separately, to the readers that turn an SqlResult into Values. The last test
 * treats the entry as a holder of tag names that can be listed, renamed and matched. No database
 * is involved: statements are compared as text and results are built by hand.
 */
#include "project/sql_cell_access.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace hmi;

TEST(SqlCellAccess, NormalizeCompletesEntriesAndMappingsInPlace)
{
    // Shared tail of both expectations: the eight tag keys are missing from either input, so they
    // are added last and in this order.
    const char* const tag_keys =
        R"("row_id_tag": "", "column_tag": "", "value_tag": "", "read_trigger_tag": "", )"
        R"("write_trigger_tag": "", "read_ack_tag": "", "write_ack_tag": "", "error_tag": "")";
    const struct {
        const char* entry;
        QByteArray expected;
    } cases[] = {
        {"{}", QByteArray(R"({"cell_id": 0, "name": "SQL Cell 0", "enabled": true, "connection": "", )"
                          R"("table": "", "key_column": "", "column": "", "insert_if_missing": false, )"
                          R"("mode": "cell", "mappings": [], )") + tag_keys + "}"},
        {R"({"name": "", "x": 1, "cell_id": 7, "mappings": "text", "enabled": false})",
         QByteArray(R"({"name": "", "x": 1, "cell_id": 7, "mappings": [], "enabled": false, )"
                    R"("connection": "", "table": "", "key_column": "", "column": "", )"
                    R"("insert_if_missing": false, "mode": "cell", )") + tag_keys + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Dict entry = json_parse(QByteArray(c.entry)).as_dict();
        const Dict result = sql_cell_access::normalize(entry);
        // The returned Dict is the very object passed in, so a caller may go on using either one.
        EXPECT_TRUE(result.same_object(entry));
        // Comparing the dumped text also fixes the key order. Keys already present keep their
        // place, even when a value is replaced (the text under "mappings" becomes an empty list),
        // and missing keys are added behind them. Unknown keys such as "x" survive, and a name
        // that is present but empty is not filled in.
        EXPECT_EQ(json_dump(Value(entry), -1), c.expected);
    }

    Dict named = json_parse(QByteArray(R"({"cell_id": 7, "mappings": [{"column": "Qty"}, {"tag": "T", "read": false}]})")).as_dict();
    sql_cell_access::normalize(named);
    // A missing name is derived from the cell_id, here 7; without an id the case above gets 0.
    EXPECT_EQ(named.get(u"name"), Value("SQL Cell 7"));
    EXPECT_EQ(json_dump(named.get(u"mappings"), -1),
              R"([{"column": "Qty", "tag": "", "read": true, "write": true}, )"
              R"({"tag": "T", "read": false, "column": "", "write": true}])");
}

TEST(SqlCellAccess, MappingThatIsNotARecordFailsAndChangesNothing)
{
    const QByteArray before = R"({"cell_id": 1, "mappings": [{"column": "A"}, 5]})";
    Dict entry = json_parse(before).as_dict();
    EXPECT_THROW(sql_cell_access::normalize(entry), std::invalid_argument);
    // The first mapping is valid but still lacks its defaults afterwards, so the whole list is
    // checked before anything is written.
    EXPECT_EQ(json_dump(Value(entry), -1), R"({"cell_id": 1, "mappings": [{"column": "A"}, 5]})");
}

namespace {

using logic::stdlib::SqlResult;
using logic::stdlib::SqlValue;

// Base entry for the statement tests: table dbo.Orders keyed by OrderID, without mappings. The
// flag selects between a plain UPDATE and the form that inserts a missing row.
Dict orders(bool insert = false)
{
    Dict e = sql_cell_access::new_entry(Value(1));
    e.set(QStringLiteral("table"), Value(QStringLiteral("dbo.Orders")));
    e.set(QStringLiteral("key_column"), Value(QStringLiteral("OrderID")));
    e.set(QStringLiteral("insert_if_missing"), Value(insert));
    return e;
}

QString invalid_message(const Value& name)
{
    try {
        sql_cell_access::quote_ident(name);
    } catch (const std::invalid_argument& e) {
        return QString::fromStdString(e.what());
    }
    // Reached only if quote_ident accepts the name; this text then differs from any expected
    // message and fails the comparison.
    return QStringLiteral("(no error)");
}

}  // namespace

TEST(SqlCellStatements, NamesAreBracketQuoted)
{
    // A dot separates parts only outside brackets: "dbo.Orders" has two parts, "[a.b]" is one.
    // Existing brackets are removed before quoting, so nothing is quoted twice, and a closing
    // bracket inside a name is doubled. That keeps "x]; DROP TABLE y --" a single name, because
    // its bracket cannot end the quoting.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } ok[] = {
        {u"dbo.Orders", u"[dbo].[Orders]"},        {u"[My Table]", u"[My Table]"},
        {u"dbo.[My Table]", u"[dbo].[My Table]"},  {u"Sales.dbo.Orders", u"[Sales].[dbo].[Orders]"},
        {u"dbo . Orders", u"[dbo].[Orders]"},      {u"[  My Table  ]", u"[My Table]"},
        {u"[a.b]", u"[a.b]"},                      {u"My]Table", u"[My]]Table]"},
        {u"[My]]Table]", u"[My]]Table]"},          {u"[abc", u"[abc]"},
        {u"Qty?", u"[Qty?]"},                      {u"x]; DROP TABLE y --", u"[x]]; DROP TABLE y --]"},
    };
    for (const auto& c : ok)
        EXPECT_EQ(sql_cell_access::quote_ident(Value(QString::fromUtf16(c.in))), QString::fromUtf16(c.out));
    EXPECT_EQ(invalid_message(Value(QStringLiteral("   "))), QStringLiteral("name is empty"));
    // Three U+0000 characters count as blank, just like spaces or a null Value.
    EXPECT_EQ(invalid_message(Value(QString(3, QChar(0)))), QStringLiteral("name is empty"));
    EXPECT_EQ(invalid_message(Value()), QStringLiteral("name is empty"));
    EXPECT_EQ(invalid_message(Value(QStringLiteral("dbo."))), QStringLiteral("invalid name 'dbo.'"));
    // Up to three parts are accepted, so "a.b.c.d" fails for its fourth; the other two each
    // contain an empty part.
    for (const char* bad : {"a.b.c.d", ".Orders", "[]"})
        EXPECT_TRUE(invalid_message(Value(QString::fromLatin1(bad))).startsWith(QStringLiteral("invalid name "))) << bad;

    using P = std::pair<QString, QString>;
    // Returns schema and table without brackets. A missing schema is an empty string, and a
    // leading database part such as "Sales" is dropped.
    EXPECT_EQ(sql_cell_access::split_table(Value(QStringLiteral("Orders"))), P(QString(), QStringLiteral("Orders")));
    EXPECT_EQ(sql_cell_access::split_table(Value(QStringLiteral("[dbo].[My Table]"))),
              P(QStringLiteral("dbo"), QStringLiteral("My Table")));
    EXPECT_EQ(sql_cell_access::split_table(Value(QStringLiteral("Sales.dbo.Orders"))),
              P(QStringLiteral("dbo"), QStringLiteral("Orders")));
}

TEST(SqlCellStatements, BuildersPutValuesIntoParametersOnly)
{
    const Value key(std::int64_t(1042));
    const Value qty(QStringLiteral("Qty"));
    using V = std::vector<Value>;
    auto r = sql_cell_access::build_read(orders(), key, qty);
    EXPECT_EQ(r.text, QStringLiteral("SELECT TOP 1 [Qty] FROM [dbo].[Orders] WHERE [OrderID] = ?"));
    EXPECT_EQ(r.params, V{key});

    const Value seven(std::int64_t(7));
    auto w = sql_cell_access::build_write(orders(), key, qty, seven);
    EXPECT_EQ(w.text, QStringLiteral("UPDATE [dbo].[Orders] SET [Qty] = ? WHERE [OrderID] = ?"));
    // Parameters follow the order of the question marks, not of the arguments: SET comes before
    // WHERE, so the value precedes the key.
    EXPECT_EQ(w.params, (V{seven, key}));
    auto wi = sql_cell_access::build_write(orders(true), key, qty, seven);
    EXPECT_EQ(wi.text, QStringLiteral("IF EXISTS (SELECT 1 FROM [dbo].[Orders] WHERE [OrderID] = ?) UPDATE "
                                      "[dbo].[Orders] SET [Qty] = ? WHERE [OrderID] = ? ELSE INSERT INTO "
                                      "[dbo].[Orders] ([OrderID], [Qty]) VALUES (?, ?)"));
    // One value fills five placeholders: the key for EXISTS, the value for SET, the key for WHERE,
    // then key and value for INSERT. Dropping or swapping one would bind a value to the wrong
    // column.
    EXPECT_EQ(wi.params, (V{key, seven, key, key, seven}));

    Dict row = orders();
    List maps;
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Qty"), QStringLiteral("T.Qty"))));
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Temp"), QStringLiteral("T.Temp"))));
    // Names the key column with other letter case and outer blanks. It is trimmed and read like
    // any column, but a write leaves it out although its write flag is set.
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral(" orderid "), QStringLiteral("T.Id"), true, true)));
    row.set(QStringLiteral("mappings"), Value(maps));
    auto rr = sql_cell_access::build_row_read(row, key);
    EXPECT_EQ(rr.text, QStringLiteral("SELECT TOP 1 [Qty], [Temp], [orderid] FROM [dbo].[Orders] WHERE [OrderID] = ?"));
    ASSERT_EQ(rr.columns.size(), 3u);
    EXPECT_EQ(rr.columns[1], (sql_cell_access::ColumnTag{QStringLiteral("Temp"), QStringLiteral("T.Temp")}));
    EXPECT_EQ(sql_cell_access::row_mappings(row, u"write").size(), 2u);  // never the key column

    const Value temp(21.5);
    const std::vector<std::pair<QString, Value>> values{{QStringLiteral("Qty"), seven}, {QStringLiteral("Temp"), temp}};
    auto rw = sql_cell_access::build_row_write(row, key, values);
    EXPECT_EQ(rw.text, QStringLiteral("UPDATE [dbo].[Orders] SET [Qty] = ?, [Temp] = ? WHERE [OrderID] = ?"));
    EXPECT_EQ(rw.params, (V{seven, temp, key}));
    row.set(QStringLiteral("insert_if_missing"), Value(true));
    auto rwi = sql_cell_access::build_row_write(row, key, values);
    EXPECT_EQ(rwi.text, QStringLiteral("IF EXISTS (SELECT 1 FROM [dbo].[Orders] WHERE [OrderID] = ?) UPDATE "
                                       "[dbo].[Orders] SET [Qty] = ?, [Temp] = ? WHERE [OrderID] = ? ELSE INSERT INTO "
                                       "[dbo].[Orders] ([OrderID], [Qty], [Temp]) VALUES (?, ?, ?)"));
    // The same pattern with two columns: n columns need 2n + 3 parameters, here seven, and the
    // column values appear once for SET and once for INSERT.
    EXPECT_EQ(rwi.params, (V{key, seven, temp, key, key, seven, temp}));

    // A Row ID that holds a statement fragment stays a parameter.
    const Value evil(QStringLiteral("'; DROP TABLE x --"));
    auto e = sql_cell_access::build_read(orders(), evil, qty);
    // The statement text is identical to the one built for key 1042, so the row id has no
    // influence on it.
    EXPECT_EQ(e.text, r.text);
    EXPECT_EQ(e.params, V{evil});

    Dict empty = sql_cell_access::new_entry(Value(2));
    try {
        sql_cell_access::build_row_read(empty, key);
        // FAIL() records the failure and returns from the test; by default it does not throw, so
        // the handler below cannot hide it.
        FAIL();
    } catch (const std::invalid_argument& x) {
        EXPECT_STREQ(x.what(), "no columns are mapped for Read");
    }
    try {
        sql_cell_access::build_row_write(orders(), key, {});
        FAIL();
    } catch (const std::invalid_argument& x) {
        EXPECT_STREQ(x.what(), "no columns are mapped for Write");
    }
}

TEST(SqlCellStatements, ReadersConvertAndKeepNull)
{
    SqlResult none;
    // The flag tells whether a row was found. No row gives false with a null Value, while a row
    // holding NULL gives true with a null Value, so the two cases stay apart.
    EXPECT_EQ(sql_cell_access::read_value(none), (std::pair<bool, Value>{false, Value()}));
    SqlResult cells;
    cells.rows = {{SqlValue::from_decimal(QStringLiteral("12.50")), SqlValue::null()}};
    // Only the first cell of the first row counts, and the decimal text "12.50" becomes the number
    // 12.5.
    EXPECT_EQ(sql_cell_access::read_value(cells), (std::pair<bool, Value>{true, Value(12.5)}));
    SqlResult null_cell;
    null_cell.rows = {{SqlValue::null()}};
    EXPECT_EQ(sql_cell_access::read_value(null_cell), (std::pair<bool, Value>{true, Value()}));
    SqlResult stamp;
    stamp.rows = {{SqlValue::from_date_time({.year = 2024, .month = 3, .day = 9, .hour = 13, .minute = 5, .second = 7,
                                             .microsecond = 0, .utc_offset = {}})}};
    // Fields are padded to two digits, and neither a zero fraction nor an absent UTC offset leaves
    // a trace in the text.
    EXPECT_EQ(sql_cell_access::read_value(stamp).second, Value(QStringLiteral("2024-03-09 13:05:07")));

    SqlResult row;
    row.rows = {{SqlValue::from_int(5), SqlValue::null(), SqlValue::from_decimal(QStringLiteral("2.5"))}};
    const auto [found, values] = sql_cell_access::read_row(row);
    EXPECT_TRUE(found);
    EXPECT_EQ(values, (std::vector<Value>{Value(std::int64_t(5)), Value(), Value(2.5)}));
    EXPECT_FALSE(sql_cell_access::read_row(none).first);

    SqlResult counted;
    // A plain update has to report at least one changed row, so both 0 and a missing count mean
    // failure. With insert_if_missing set, a missing count is accepted, as the last check shows.
    counted.rowcount = 0;
    EXPECT_FALSE(sql_cell_access::write_succeeded(orders(), counted));
    EXPECT_FALSE(sql_cell_access::write_succeeded(orders(), none));  // -1: no count
    counted.rowcount = 1;
    EXPECT_TRUE(sql_cell_access::write_succeeded(orders(), counted));
    EXPECT_TRUE(sql_cell_access::write_succeeded(orders(true), none));
}

TEST(SqlCellAccess, TagReferencesRenamesAndMatches)
{
    Dict e = sql_cell_access::new_entry(Value(1));
    e.set(QStringLiteral("row_id_tag"), Value(QStringLiteral("R")));
    e.set(QStringLiteral("value_tag"), Value(QStringLiteral("V")));
    e.set(QStringLiteral("read_trigger_tag"), Value(QStringLiteral("T")));
    e.set(QStringLiteral("read_ack_tag"), Value(QStringLiteral("Tank1")));
    List maps;
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Qty"), QStringLiteral("Tank1"), false, true)));
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Temp"), QStringLiteral("Tank1"))));
    maps.append(Value(sql_cell_access::new_mapping(QStringLiteral("Lvl"), QStringLiteral("tank1"))));
    e.set(QStringLiteral("mappings"), Value(maps));
    const auto refs = sql_cell_access::tag_refs(e);
    // Four entry tags are set and three mappings exist, which makes seven; tags left blank are not
    // listed. Entry tags come first, mappings after them from index 4.
    ASSERT_EQ(refs.size(), 7u);
    EXPECT_EQ(refs[0].label, QStringLiteral("Row ID Tag"));
    EXPECT_FALSE(refs[0].written_by_us);
    EXPECT_EQ(refs[1].label, QStringLiteral("Value Tag"));
    EXPECT_TRUE(refs[1].written_by_us);
    EXPECT_EQ(refs[4].label, QStringLiteral("Column \"Qty\" Tag"));
    // A mapping writes its tag only when it takes part in reads. Qty was made with read off, so
    // its tag is merely a source for writes; Temp keeps the default and its tag is written.
    EXPECT_FALSE(refs[4].written_by_us);
    EXPECT_TRUE(refs[5].written_by_us);

    // Counts the places changed: read_ack_tag and the mappings of Qty and Temp. "tank1" is another
    // tag because renaming respects letter case.
    EXPECT_EQ(sql_cell_access::rename_tag(e, QStringLiteral("Tank1"), QStringLiteral("Tank2")), 3);
    EXPECT_EQ(maps[2].as_dict().get(u"tag"), Value(QStringLiteral("tank1")));

    List m2;
    for (const char* c : {"Qty", "Temp", "Other"})
        m2.append(Value(sql_cell_access::new_mapping(QString::fromLatin1(c))));
    const QStringList names{QStringLiteral("RECIPE1.QTY"), QStringLiteral("Recipe1.Temp")};
    // The prefix plus the column name is looked up without regard to letter case, and the tag is
    // stored as spelled in the list: "Recipe1." and "Qty" find "RECIPE1.QTY". "Other" finds
    // nothing and stays blank.
    EXPECT_EQ(sql_cell_access::match_tags(m2, names, QStringLiteral("Recipe1.")), 2);
    EXPECT_EQ(m2[0].as_dict().get(u"tag"), Value(QStringLiteral("RECIPE1.QTY")));
    EXPECT_EQ(m2[2].as_dict().get(u"tag"), Value(QString()));
    // Mappings that already have a tag are skipped, so a repeat changes nothing. The last argument
    // lifts that, and the count is then 2 even though the same tags are assigned again.
    EXPECT_EQ(sql_cell_access::match_tags(m2, names, QStringLiteral("Recipe1.")), 0);
    EXPECT_EQ(sql_cell_access::match_tags(m2, names, QStringLiteral("Recipe1."), true), 2);
}
