#include "project/system_routines.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

using namespace hmi;

namespace {

// "name#id:role" per routine, in list order ("name#id" without a role;
// "*" marks is_main).
std::string summary(const List& routines)
{
    std::string out;
    for (const Value& v : routines) {
        const Dict r = v.as_dict();
        if (!out.empty())
            out += ", ";
        out += r.get(u"name").to_text().toStdString() + "#" + r.get(u"routine_id").to_text().toStdString();
        if (r.get(u"is_main").truthy())
            out += "*";
        if (r.contains(u"system_role"))
            out += ":" + r.get(u"system_role").to_text().toStdString();
    }
    return out;
}

}  // namespace

TEST(SystemRoutines, EnsureInsertsAdoptsOrLeavesAlone)
{
    const struct {
        const char* routines;
        const char* expected;
        bool changed;
    } cases[] = {
        {R"([{"routine_id": 1, "name": "Main", "is_main": true}])",
         "STARTUP#2:startup, SHUTDOWN#3:shutdown, Main#1*", true},
        {"[]", "STARTUP#1:startup, SHUTDOWN#2:shutdown", true},
        // An existing STARTUP stays where it is; SHUTDOWN goes second.
        {R"([{"routine_id": 1, "name": "A"}, {"routine_id": 5, "name": "Init", "system_role": "startup"},
             {"routine_id": 2, "name": "B"}])",
         "A#1, SHUTDOWN#3:shutdown, Init#5:startup, B#2", true},
        {R"([{"routine_id": 4, "name": "S", "system_role": "startup"}])",
         "S#4:startup, SHUTDOWN#1:shutdown", true},
        // Adoption is by exact name; Shutdown is another routine.
        {R"([{"routine_id": 1, "name": "Shutdown"}, {"routine_id": 2, "name": "SHUTDOWN"}])",
         "STARTUP#3:startup, Shutdown#1, SHUTDOWN#2:shutdown", true},
        {R"([{"routine_id": 1, "name": "STARTUP", "is_main": true}])",
         "STARTUP#1:startup, SHUTDOWN#2:shutdown", true},
        // A routine without a numeric id blocks no id.
        {R"([{"name": "X"}, {"routine_id": "1", "name": "Y"}, {"routine_id": 2.0, "name": "Z"}])",
         "STARTUP#1:startup, SHUTDOWN#3:shutdown, X#None, Y#1, Z#2.0", true},
        {R"([{"routine_id": 2, "name": "STARTUP", "system_role": "startup"},
             {"routine_id": 3, "name": "SHUTDOWN", "system_role": "shutdown"}])",
         "STARTUP#2:startup, SHUTDOWN#3:shutdown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routines);
        List routines = json_parse(QByteArray(c.routines)).as_list();
        EXPECT_EQ(ensure_system_routines(routines), c.changed);
        EXPECT_EQ(summary(routines), c.expected);
        EXPECT_FALSE(ensure_system_routines(routines));
    }
}

TEST(SystemRoutines, NewRoutineRecordAndAdoptedRoutineKeepTheirContent)
{
    List routines = json_parse(QByteArray(
        R"([{"routine_id": 7, "name": "SHUTDOWN", "is_main": true, "source": "x := 0;", "enabled": false}])"))
                        .as_list();
    ensure_system_routines(routines);
    EXPECT_EQ(json_dump(routines[1], -1),
              R"({"routine_id": 7, "name": "SHUTDOWN", "is_main": false, "source": "x := 0;", )"
              R"("enabled": false, "system_role": "shutdown"})");

    const QString source = routines[0].as_dict().get(u"source").as_string();
    EXPECT_EQ(source.size(), 164);
    EXPECT_EQ(json_dump(routines[0], -1),
              R"({"routine_id": 1, "name": "STARTUP", "is_main": false, "enabled": true, )"
              R"("source": "// Runs ONCE when the Runtime starts (Run mode entered),\n)"
              R"(// before the first scan of Main. Use it to initialise tags/variables.\n\n)"
              R"(VAR\n\nEND_VAR\n\nVAR_IN_OUT\n\nEND_VAR\n\n", "var_bindings": {}, "system_role": "startup"})");
    EXPECT_EQ(QString::fromLatin1(SYSTEM_ROUTINES[1].comment).size() + 1 +
                  QString::fromLatin1(DEFAULT_ROUTINE_SOURCE).size(),
              169);
}

TEST(SystemRoutines, AddCallToMainAppendsOneCallLine)
{
    const struct {
        const char* routines;  // Main (when any) holds the source under test
        const char* name;
        bool added;
        const char* main_source;  // afterwards; null: no Main
    } cases[] = {
        {R"([{"name": "Main", "is_main": true, "source": "x := 1;\n\n\n"}])", "Pump", true, "x := 1;\nCALL Pump;\n"},
        {R"([{"name": "Main", "is_main": true, "source": " \t\n"}])", "Pump", true, "CALL Pump;\n"},
        {R"([{"name": "Main", "is_main": true}])", "Pump", true, "CALL Pump;\n"},
        // Already there: extra blanks, or inside a comment.
        {R"([{"name": "Main", "is_main": true, "source": "CALL  Pump ;"}])", "Pump", false, "CALL  Pump ;"},
        {R"([{"name": "Main", "is_main": true, "source": "// CALL Pump;"}])", "Pump", false, "// CALL Pump;"},
        // Not the same call: lower case, another name, a longer word.
        {R"([{"name": "Main", "is_main": true, "source": "call Pump;"}])", "Pump", true, "call Pump;\nCALL Pump;\n"},
        {R"([{"name": "Main", "is_main": true, "source": "CALL Pump2;"}])", "Pump", true, "CALL Pump2;\nCALL Pump;\n"},
        {R"([{"name": "Main", "is_main": true, "source": "XCALL Pump;"}])", "Pump", true, "XCALL Pump;\nCALL Pump;\n"},
        {R"([{"name": "Main", "is_main": true, "source": "CALLPump;"}])", "Pump", true, "CALLPump;\nCALL Pump;\n"},
        // Main never calls itself nor a system routine; the first Main wins.
        {R"([{"name": "Main", "is_main": true, "source": ""}])", "Main", false, ""},
        {R"([{"name": "STARTUP", "system_role": "startup"}, {"name": "Main", "is_main": true, "source": ""}])",
         "STARTUP", false, ""},
        {R"([{"name": "A", "is_main": true, "source": ""}, {"name": "B", "is_main": true, "source": ""}])", "P",
         true, "CALL P;\n"},
        {R"([{"name": "A", "source": ""}])", "P", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routines);
        List routines = json_parse(QByteArray(c.routines)).as_list();
        EXPECT_EQ(add_call_to_main(routines, QString::fromUtf8(c.name)), c.added);
        for (const Value& r : routines) {
            if (r.as_dict().get(u"is_main").truthy()) {
                ASSERT_NE(c.main_source, nullptr);
                EXPECT_EQ(r.as_dict().get(u"source", Value("")).as_string(), QString::fromUtf8(c.main_source));
                break;
            }
        }
    }
}
