// A generation context over a few tags: Level, REAL elements 0 and 1 (and a
// Level[3] that is no element of the project's group); Valves, BOOL elements
// 0 to 2; index tags Sel and Idx; plain and dotted tags with the locals the
// local-name map gives them. The scratch prefix is "Fill".
#pragma once

#include "logic/codegen/raw_text.h"

namespace hmi::logic::codegen {

struct GenFixture {
    LocalNameMap local_map;
    ArrayGroups groups;
    KnownTags known;
    TempAllocator alloc{QStringLiteral("Fill")};
    QSet<QString> own;
    GenContext ctx{local_map, groups, known, alloc, own};

    GenFixture()
    {
        QStringList referenced;
        for (const char* name : {"Inp_1", "Inp_2", "Bit_5", "Motor.Run", "Speed", "Sel", "Idx", "Level[0]",
                                 "Level[1]", "Level[3]", "Valves[0]", "Valves[1]", "Valves[2]",
                                 "Program:Main.Tag", "Local", "I.Data", "Start_PB", "Pump_Delay.Q"})
            referenced << QString::fromLatin1(name);
        local_map = build_local_name_map(referenced);
        known[QStringLiteral("Level[0]")] = QStringLiteral("REAL");
        known[QStringLiteral("Level[1]")] = QStringLiteral("REAL");
        for (const char* name : {"Valves[0]", "Valves[1]", "Valves[2]"})
            known[QString::fromLatin1(name)] = QStringLiteral("BOOL");
        groups = array_groups_from_tags(known);
    }
};

}  // namespace hmi::logic::codegen
