// The registry of built-in blocks as the engine, the routine editor and the
// palette read it.
#include "block_harness.h"

#include "logic/stdlib/motion.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(BlockRegistry, BlocksAreRegisteredByExactNameInPaletteOrder)
{
    Library lib;
    stdlib::register_function_blocks(lib);
    std::vector<QString> expected;
    for (std::size_t i = 0; i < 15; ++i)
        expected.push_back(stdlib::FB_TYPES[i].toString());
    EXPECT_EQ(lib.block_type_names(), expected);
    EXPECT_FALSE(lib.has_block_type(u"ton"));
    EXPECT_FALSE(lib.has_block_type(u"MC_POWER"));
    // The standard library has all 17, SQL_READ and SQL_WRITE last.
    std::vector<QString> all;
    for (QStringView name : stdlib::FB_TYPES)
        all.push_back(name.toString());
    EXPECT_EQ(Library::standard().block_type_names(), all);
    for (std::size_t i = 0; i < stdlib::MOTION_FB_TYPES.size(); ++i)
        EXPECT_EQ(stdlib::MOTION_FB_TYPES[i], stdlib::FB_TYPES[8 + i]);
}

// What the routine editor offers after "Instance.": the members of a fresh
// instance that do not begin with an underscore, sorted.
QStringList completions(const Library& lib, const QString& type)
{
    const Ref<FbInstance> b = lib.create_block(type);
    QStringList names;
    for (int i = 0; i < b->member_count(); ++i) {
        if (b->has_member(i) && !b->member_name(i).startsWith(u'_'))
            names << b->member_name(i);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BlockRegistry, FreshInstancesListTheirOutputs)
{
    Library lib;
    stdlib::register_function_blocks(lib);
    EXPECT_EQ(completions(lib, u"TON"_s), (QStringList{u"ET"_s, u"Q"_s}));
    EXPECT_EQ(completions(lib, u"CTD"_s), (QStringList{u"CV"_s, u"Q"_s}));
    EXPECT_EQ(completions(lib, u"PID"_s), (QStringList{u"Error"_s, u"OUT"_s}));
    EXPECT_EQ(completions(lib, u"MC_Power"_s), (QStringList{u"Error"_s, u"ErrorID"_s, u"Status"_s}));
    EXPECT_EQ(completions(lib, u"MC_MoveVelocity"_s),
              (QStringList{u"Active"_s, u"Busy"_s, u"CommandAborted"_s, u"Done"_s, u"Error"_s, u"ErrorID"_s,
                           u"InVelocity"_s}));
    // Initial values.
    const Ref<FbInstance> pid = lib.create_block(u"PID"_s);
    EXPECT_EQ(literal_text(pid->member(pid->find_member(u"OUT"_s))), u"0.0"_s);
    const Ref<FbInstance> reset = lib.create_block(u"MC_Reset"_s);
    EXPECT_EQ(literal_text(reset->member(reset->find_member(u"ErrorID"_s))), u"0"_s);
    // Instances are separate, and a copy keeps the state.
    const Ref<FbInstance> a = lib.create_block(u"CTU"_s);
    a->set_member(a->find_member(u"CV"_s), StValue::from_int(4));
    const Ref<FbInstance> copy = a->clone(0);
    EXPECT_EQ(literal_text(copy->member(copy->find_member(u"CV"_s))), u"4"_s);
    EXPECT_EQ(literal_text(lib.create_block(u"CTU"_s)->member(0)), u"0"_s);
}

}  // namespace
}  // namespace hmi::logic
