// The routine collector, decl, and every routine a build writes: goldens of
// the sample briefs, the layouts and scan orders of small briefs.
#include "brief_import/build_logic.h"
#include "brief_import/build_routines.h"

#include "brief_import/brief_load.h"

#include "build_phase_fixture.h"
#include "routine_golden.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::run_phases;
using test::Upto;

BuildResult build_sample(const char* name)
{
    return build_project(load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QString::fromUtf8(name)),
                         u"/briefs/x"_s);
}

TEST(BriefRoutineGoldens, TheSampleBriefsLogicIsTheGoldenText)
{
    for (const char* name : {"machine", "devices"}) {
        const BuildResult r = build_sample(name);
        test::expect_golden(test::logic_text(r.project.get(u"logic_routines").as_list(),
                                             r.project.get(u"ladder_routines").as_list()),
                            QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QString::fromUtf8(name)
                                + u"/logic.golden"_s);
    }
}

}  // namespace
}  // namespace hmi::brief
