// What "Auto Settings Screen…" and "Auto Data Logging Generation…" need
// besides their windows: the choices their wizards return, the sequences
// they offer, their messages and the reports they end with.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace hmi::autogen {

inline constexpr const char16_t AUTO_SETTINGS_SCREEN_TITLE[] = u"Auto Settings Screen";
inline constexpr const char16_t AUTO_DATA_LOGGING_TITLE[] = u"Auto Data Logging Generation";
inline constexpr const char16_t NO_SEQUENCE_WITH_STEPS[] =
    u"This project has no Sequences with steps yet \u2014 add one in Sequence Designer first.";
// Every generated tag and record is named after the sequence, so a sequence
// without a name would give tags such as "_Log_Trigger".
inline constexpr const char16_t UNNAMED_SEQUENCE[] =
    u"This Sequence has no name \u2014 name it in Sequence Designer first.";

// The settings screen wizard's results: set together on Generate only, the
// zone numbers 0-based.
struct SettingsScreenChoice {
    std::optional<Dict> selected_sequence;  // the project's own record
    QStringList selected_step_names;        // in the wizard's order
    QString screen_name;
    std::array<int, 3> col_spans{2, 2, 1};
    int rows_span = 2;
    int font_size = 6;
    int start_zone_col = 0;
    int start_zone_row = 0;
    int bottom_end_zone_row = 0;
    bool generate_recipe = false;
};

// The data logging wizard's results.
struct DataLoggingChoice {
    std::optional<Dict> selected_sequence;
    QString data_log_name;
    QStringList selected_step_names;  // in the sequence's step order
};

// The sequences whose `steps` is a non-empty list, in project order (the
// records themselves).
List sequences_with_steps(const List& sequences);
// "<name> (<n> steps)", the word plural even for one step.
QString sequence_choice_text(const Dict& sequence);

// The Auto Settings Screen report: `chosen` of `total` steps, `added` tags
// created, and the recipe sentence when a recipe was generated.
QString settings_screen_report(const QString& screen_name, qsizetype chosen, qsizetype total, qsizetype added,
                               const std::optional<Dict>& recipe);
// The Auto Data Logging report over the entry created or refreshed.
QString data_log_report(const Dict& entry, qsizetype created);

}  // namespace hmi::autogen
