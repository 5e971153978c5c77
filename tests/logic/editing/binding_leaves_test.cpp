/*
 * Tests the expansion of VAR_IN_OUT declarations into scalar leaf paths and the merge of those
 * leaves with the bindings kept in a routine record. Small builders make the structure definitions
 * and routine sources, which go through the real parsers before leaf_bindable_paths or
 * sync_routine_bindings sees them. The expansion tests also feed the resulting paths to
 * validate_binding, so the two sides cannot drift apart. The sync tests replace the project's tag
 * list with a spy that records what it was asked to add.
 */
#include "logic/editing/binding_leaves.h"

#include "core/json.h"
#include "logic/engine/binding_path.h"
#include "logic/st/interpreter.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace hmi;
using namespace hmi::logic;

namespace {

// Fills the name and member list into a structure declaration, so udt("Timed", "T1 : TON; N :
// DINT;") becomes TYPE Timed : STRUCT with those two members inside.
QString udt(const char* name, const char* members)
{
    return QStringLiteral("TYPE %1 :\nSTRUCT\n%2\nEND_STRUCT\nEND_TYPE").arg(QLatin1String(name), QLatin1String(members));
}

// Every record carries the name "x", so a lookup of Valve or Io works only through the name parsed
// from the source. Io refers to InPart, which comes later in the list, so resolving must not
// depend on order. The Broken entry cannot be parsed, yet the other definitions have to stay
// usable.
List udt_defs()
{
    List defs;
    int id = 1;
    for (const QString& src : {udt("Valve", "Open : BOOL; Pos : REAL;"), udt("Io", "UDT_IN : InPart; When : DT;"),
                               udt("InPart", "Arr : ARRAY[1..2] OF INT; T : TIME;"),
                               udt("Node", "V : INT; Next : Node;"), udt("Ping", "P : INT; Other : Pong;"),
                               udt("Pong", "Q : BOOL; Back : Ping;"), QStringLiteral("TYPE Broken : STRUCT"),
                               udt("Timed", "T1 : TON; N : DINT;")})
        defs.append(Dict{{QStringLiteral("udt_id"), id++}, {QStringLiteral("name"), QStringLiteral("x")},
                         {QStringLiteral("source"), src}});
    return defs;
}

// Joins the leaves in the order they were returned, for example "D:DATE_TIME, S:STRING". The
// comparison therefore also pins declaration order, member order and ascending array indices.
std::string leaves_text(const std::vector<BindableLeaf>& leaves)
{
    std::string out;
    for (const BindableLeaf& l : leaves)
        out += (out.empty() ? "" : ", ") + l.path.toStdString() + ":" + l.type_label.toStdString();
    return out;
}

// Only the in-out block is produced, since the tests hand ast.var_inout alone to the expansion.
QString in_out(const char* decls)
{
    return QStringLiteral("VAR_IN_OUT\n%1\nEND_VAR\n").arg(QLatin1String(decls));
}

}  // namespace

// The rows cover negative bounds, an array whose lower bound exceeds its upper one (no elements),
// nested arrays and structures, and types without scalar leaves. DT appears under the label
// DATE_TIME. The hundred million TON elements must yield an empty result without reaching the
// element limit, because a timer contributes no leaf.
TEST(BindingLeaves, ExpansionTable)
{
    const UdtRegistry registry = parse_udt_registry(udt_defs());
    const struct {
        const char* decls;
        const char* leaves;
    } cases[] = {
        {"", ""},
        {"Arr : ARRAY[1..3] OF BOOL;", "Arr[1]:BOOL, Arr[2]:BOOL, Arr[3]:BOOL"},
        {"Arr : ARRAY[0..1] OF BOOL;", "Arr[0]:BOOL, Arr[1]:BOOL"},
        {"N : ARRAY[-2..-1] OF LREAL;", "N[-2]:LREAL, N[-1]:LREAL"},
        {"E : ARRAY[3..1] OF INT;", ""},
        {"M : ARRAY[0..1] OF ARRAY[5..6] OF INT;", "M[0][5]:INT, M[0][6]:INT, M[1][5]:INT, M[1][6]:INT"},
        {"V : ARRAY[1..2] OF Valve;", "V[1].Open:BOOL, V[1].Pos:REAL, V[2].Open:BOOL, V[2].Pos:REAL"},
        {"IO : Io;", "IO.UDT_IN.Arr[1]:INT, IO.UDT_IN.Arr[2]:INT, IO.UDT_IN.T:TIME, IO.When:DATE_TIME"},
        {"D : DT; S : STRING; T : TIME;", "D:DATE_TIME, S:STRING, T:TIME"},
        {"T1 : TON; Ts : ARRAY[0..99999999] OF TON; X : Unknown; B : Broken;", ""},
        {"Tm : Timed;", "Tm.N:DINT"},
        // A structure that contains itself yields nothing at the repeat.
        {"N : Node;", "N.V:INT"},
        {"P : Ping;", "P.P:INT, P.Other.Q:BOOL"},
    };
    // Ping shows the rule for indirect recursion: P.P is a leaf, Other leads into Pong and gives
    // P.Other.Q, and Back would enter Ping again, so that branch ends there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decls);
        const RoutineAst ast = parse_routine(in_out(c.decls));
        const std::vector<BindableLeaf> leaves = leaf_bindable_paths(ast.var_inout, registry);
        EXPECT_EQ(leaves_text(leaves), c.leaves);

        // Every leaf is what the engine accepts as a binding.
        Types types;
        // The checker gets the same declarations as the expansion, so a rejected leaf means that
        // the two disagree about paths and not about structures.
        for (const UdtDecl& d : registry.declarations())
            types.add_udt(d);
        DeclaredVariables declared;
        for (const VarDecl& d : ast.var_inout) {
            // The name must be entered in both maps: one gives the type to walk, the other the
            // block kind that decides whether the variable may be bound.
            declared.types.insert(d.name, d.type_spec);
            declared.kinds.insert(d.name, QStringLiteral("inout"));
        }
        for (const BindableLeaf& leaf : leaves)
            EXPECT_NO_THROW(validate_binding(leaf.path, declared, types)) << leaf.path.toStdString();
    }
    // The prefix is put in front unchanged, so the caller supplies the dot: "IO." and A give IO.A.
    const RoutineAst ast = parse_routine(in_out("A : INT;"));
    EXPECT_EQ(leaves_text(leaf_bindable_paths(ast.var_inout, registry, QStringLiteral("IO."))), "IO.A:INT");
}

// The limit applies to the whole call. 60001 Valve elements with two members each make 120002
// leaves, and two INT arrays of 60001 elements also make 120002, though neither array exceeds the
// limit alone. The last row spans 18446744073709551615 elements, more than a signed 64-bit count
// can hold, and must still end in the same error.
TEST(BindingLeaves, ExpansionStopsAtTheFlatteningBound)
{
    const UdtRegistry registry = parse_udt_registry(udt_defs());
    for (const char* decls : {"Big : ARRAY[0..99999999] OF INT;", "Vs : ARRAY[0..60000] OF Valve;",
                              "A : ARRAY[0..60000] OF INT; B : ARRAY[0..60000] OF INT;",
                              "W : ARRAY[-9223372036854775807..9223372036854775807] OF BOOL;"}) {
        const RoutineAst ast = parse_routine(in_out(decls));
        // A plain EXPECT_THROW would not give access to the message, which has to name the limit.
        try {
            leaf_bindable_paths(ast.var_inout, registry);
            ADD_FAILURE() << decls << " expanded";
        } catch (const UdtTypeError& e) {
            EXPECT_TRUE(e.message().contains(u"has more than 100000 elements")) << e.message().toStdString();
        }
    }
    // Exactly 100000 leaves are still accepted, so the limit is inclusive.
    const RoutineAst ast = parse_routine(in_out("Ok : ARRAY[1..100000] OF BOOL;"));
    EXPECT_EQ(leaf_bindable_paths(ast.var_inout, registry).size(), 100000u);
}

namespace {

// Plays the part of the project's tag list: it counts the calls, keeps the last list it was given
// and, like a real list, refuses names it already has.
struct AddTagsSpy {
    QStringList existing;  // names the project has already
    int calls = 0;
    List entries;
    // The lambda captures this, so the spy must outlive every call of the returned callback.
    AddTagsCallback callback()
    {
        return [this](const List& list) {
            ++calls;
            entries = list;
            QStringList added;
            for (const Value& e : list) {
                const QString name = e.as_dict().get(u"name").as_string();
                // Only names that were new are returned. An accepted name joins the existing ones
                // at once, so a second entry with the same name in one list would not be reported
                // again.
                if (!existing.contains(name)) {
                    existing.append(name);
                    added.append(name);
                }
            }
            return added;
        };
    }
};

Dict record(const char* json)
{
    return json_parse(QString::fromUtf8(json)).as_dict();
}

}  // namespace

// The source declares one variable group of each kind, but only the in-out leaves Step, Flags[1],
// Flags[2] and When may keep or receive a binding from the stored map or from add_tags.
TEST(BindingLeaves, SyncTable)
{
    const QString source = QStringLiteral(
        "VAR_INPUT In1 : BOOL; END_VAR\nVAR_OUTPUT Out1 : BOOL; END_VAR\n"
        "VAR_IN_OUT Step : INT; Flags : ARRAY[1..2] OF BOOL; When : DT; END_VAR\nVAR Tmp : INT; END_VAR\n");
    const struct {
        const char* stored;     // the routine record
        const char* generated;  // the generated bindings
        bool with_add_tags;
        const char* device_id;
        const char* device_name;
        bool changed;
        // Counts the leaves bound through add_tags. In the fourth row Step, Flags[1] and When are
        // unbound, since an empty string counts as no binding; the spy already has Flags[1], so
        // two of the three are filled.
        int filled;
        const char* bindings;   // the record's bindings afterwards
        const char* entries;    // what add_tags was given ("-": not called)
    } cases[] = {
        // Stored in-out bindings survive, input/output and undeclared ones go,
        // generated values win.
        {R"({"source": "x", "var_bindings": {"Step": "S", "In1": "I", "Gone": "G", "Flags[1]": "old"}})",
         R"({"Flags[1]": "F1", "Out1": "O"})", false, "", "", true, 0,
         R"({"Flags[1]": "F1", "Out1": "O", "Step": "S"})", "-"},
        // Same source and the same map in another order: unchanged.
        {R"({"var_bindings": {"Step": "S", "Flags[1]": "F1"}})", R"({"Flags[1]": "F1"})", false, "", "", false, 0,
         R"({"Step": "S", "Flags[1]": "F1"})", "-"},
        // No stored map at all: changed even when the merged map is empty.
        {R"({})", R"({})", false, "", "", true, 0, R"({})", "-"},
        // One add_tags call for every unbound leaf; existing tags stay unbound.
        {R"({"var_bindings": {"Step": ""}})", R"({"Flags[2]": "F2"})", true, "", "", true, 2,
         R"({"Flags[2]": "F2", "Step": "Step", "When": "When"})",
         R"([{"name": "Step", "data_type": "INT"}, {"name": "Flags[1]", "data_type": "BOOL"}, {"name": "When", "data_type": "DATE_TIME"}])"},
        // Device name and id.
        {R"({})", R"({"Step": "S", "Flags[1]": "A", "Flags[2]": "B"})", true, "dev7", "Press", true, 1,
         R"({"Step": "S", "Flags[1]": "A", "Flags[2]": "B", "When": "Press:When"})",
         R"([{"name": "Press:When", "data_type": "DATE_TIME", "device_id": "dev7"}])"},
        // Nothing unbound: add_tags is not called.
        {R"({})", R"({"Step": "S", "Flags[1]": "A", "Flags[2]": "B", "When": "W"})", true, "", "", true, 0,
         R"({"Step": "S", "Flags[1]": "A", "Flags[2]": "B", "When": "W"})", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Dict routine = record(c.stored);
        // Rows without a source get the one being synced, so their changed flag depends on the
        // bindings alone. The first row keeps its "x", which the sync has to replace.
        if (!routine.contains(u"source"))
            routine.set(QStringLiteral("source"), source);
        AddTagsSpy spy;
        spy.existing = {QStringLiteral("Flags[1]")};
        // A default-constructed callback stands for a sync that must not create tags; unbound
        // leaves then simply stay out of the map.
        const SyncResult r = sync_routine_bindings(routine, source, record(c.generated), udt_defs(),
                                                   c.with_add_tags ? spy.callback() : AddTagsCallback(),
                                                   QString::fromLatin1(c.device_id), QString::fromLatin1(c.device_name));
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.filled, c.filled);
        EXPECT_EQ(routine.get(u"source").as_string(), source);
        // The expected text is parsed and dumped the same way as the result, so spacing in the
        // table does not matter.
        EXPECT_EQ(json_dump_string(routine.get(u"var_bindings"), -1), json_dump_string(record(c.bindings), -1));
        if (std::string(c.entries) == "-") {
            EXPECT_EQ(spy.calls, 0);
        } else {
            // A single call is required, which also means that spy.entries holds the complete
            // request and not just the last part of it.
            EXPECT_EQ(spy.calls, 1);
            EXPECT_EQ(json_dump_string(spy.entries, -1), json_dump_string(json_parse(QString::fromUtf8(c.entries)), -1));
        }
    }
}

// An error from the parser or from the callback must reach the caller with source and var_bindings
// as they were, so the record may be written only after both have succeeded.
TEST(BindingLeaves, SyncLeavesTheRecordAloneOnErrors)
{
    Dict routine = record(R"({"source": "old", "var_bindings": {"A": "T"}})");
    // A deep copy is compared, so that a change made inside the nested binding map cannot show up
    // in both values and go unnoticed.
    const Dict before = routine.deep_copy();
    int calls = 0;
    const AddTagsCallback counting = [&](const List&) {
        ++calls;
        return QStringList();
    };
    // The missing type makes parsing fail before any tag is requested, which is why the counter is
    // still zero further down.
    EXPECT_THROW(sync_routine_bindings(routine, QStringLiteral("VAR_IN_OUT A : ; END_VAR"), Dict(), List(), counting),
                 ParseError);
    const AddTagsCallback failing = [](const List&) -> QStringList { throw std::runtime_error("tag list locked"); };
    EXPECT_THROW(sync_routine_bindings(routine, in_out("B : INT;"), Dict(), List(), failing), std::runtime_error);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Value(routine) == Value(before));
    // Without a device the path itself is the tag name; with one, the device name and a colon go
    // in front.
    EXPECT_EQ(real_name(QStringLiteral("A.B[1]")), QStringLiteral("A.B[1]"));
    EXPECT_EQ(real_name(QStringLiteral("A"), QStringLiteral("Dev")), QStringLiteral("Dev:A"));
}
