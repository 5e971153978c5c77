// The soft PLC's SQL_READ and SQL_WRITE over the SQL client and the real
// driver: a routine's parameters reach the server as typed RPC parameters
// and the rows come back into its variables.
#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"

#include "logic/st/interpreter.h"
#include "logic/st/parser.h"
#include "logic/st/st_library.h"
#include "logic/stdlib/sql_blocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace hmi;
using namespace hmi::logic;
using hmi::test::TdsResponder;

// Parses one routine and runs it scan after scan until SQL_READ and SQL_WRITE have both finished,
// with a scripted responder playing the server. The library joins the parts: the blocks are
// registered in it, the client is set on it as their service, and the types and interpreter are
// built over it. The test then compares the routine's variables with the replies, and the
// responder's recorded statements with the parameters the routine passed.
TEST(SqlBlocksOverClient, ARoutineReadsAndWritesThroughTheClient)
{
    TdsResponder r;
    TdsResponder::Reply row;
    row.columns = {{QStringLiteral("Qty"), TdsResponder::Type::Decimal, 10, 2}};
    row.rows = {{QStringLiteral("12.50")}};
    r.on(QStringLiteral("SELECT Qty FROM Orders WHERE OrderID = @P1"), row);
    TdsResponder::Reply updated;
    updated.rowcount = 1;
    // Replies are keyed by the text as it reaches the server, so the routine's ? marks appear here
    // as @P1 and @P2, numbered from left to right.
    r.on(QStringLiteral("UPDATE Orders SET Note = @P1 WHERE OrderID = @P2"), updated);

    auto client = std::make_shared<sql::SqlClient>();
    Dict mes{{"server", Value("127.0.0.1")}, {"port", Value(std::int64_t(r.port()))}, {"user", Value("plc")}};
    client->configure(Value(Dict{{"MES", Value(mes)}}));
    Library lib;
    stdlib::register_sql_blocks(lib);
    stdlib::set_sql_service(lib, client);

    auto types = std::make_shared<Types>(lib);
    Interpreter interp(types);
    const RoutineAst ast = parse_routine(
        u"VAR R : SQL_READ; W : SQL_WRITE; Qty : REAL; Done : BOOL; Rows : DINT; Msg : STRING; END_VAR\n"
        u"R(Execute := TRUE, Conn := 'MES', Query := 'SELECT Qty FROM Orders WHERE OrderID = ?', P1 := 1042);\n"
        u"W(Execute := TRUE, Conn := 'MES', Query := 'UPDATE Orders SET Note = ? WHERE OrderID = ?',"
        u" P1 := 'x; DROP TABLE x --', P2 := 1042);\n"
        u"IF R.Done THEN Qty := R.Value; END_IF;\n"
        u"Done := R.Done AND W.Done; Rows := W.RowsAffected; Msg := R.ErrorMsg;\n");
    // The scan loop dereferences the result of looking up Done before the first scan has run, so
    // the variables must be declared by now.
    for (const VarDecl& d : ast.var_local)
        interp.scope().declare(d.name, initial_value(d, *types));
    const Routine routine = interp.compile(ast.body);
    // Scans until both blocks report done, as the scan timer would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (literal_text(*interp.scope().find(u"Done")) != u"True" && std::chrono::steady_clock::now() < deadline) {
        const QStringList errors = interp.execute_routine(routine, "Main");
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        std::this_thread::yield();
    }
    EXPECT_EQ(literal_text(*interp.scope().find(u"Done")), "True") << literal_text(*interp.scope().find(u"Msg")).toStdString();
    EXPECT_EQ(literal_text(*interp.scope().find(u"Qty")), "12.5");
    EXPECT_EQ(literal_text(*interp.scope().find(u"Rows")), "1");

    const auto statements = r.statements();
    // Execute stays TRUE on every scan, yet each block may send its statement only once: two
    // blocks, two statements, however many scans it took.
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].params.at(0).value.toLongLong(), 1042);
    EXPECT_EQ(statements[1].params.at(0).value.toString(), QStringLiteral("x; DROP TABLE x --"));
    stdlib::set_sql_service(lib, nullptr);
}

}  // namespace
