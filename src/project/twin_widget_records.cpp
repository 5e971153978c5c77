#include "project/twin_widget_records.h"

namespace hmi {

const KeyTable& digital_twin_own_keys()
{
    static const KeyTable table = {
        {QStringLiteral("pressure_tag"), QString()},
        {QStringLiteral("current_tag"), QString()},
        {QStringLiteral("temp_tag"), QString()},
        {QStringLiteral("evac_tag"), QString()},
        {QStringLiteral("baseline_activated_tag"), QString()},
        {QStringLiteral("current_enabled"), true},
        {QStringLiteral("temp_enabled"), true},
        {QStringLiteral("tau_out_tag"), QString()},
        {QStringLiteral("current_out_tag"), QString()},
        {QStringLiteral("temp_out_tag"), QString()},
        {QStringLiteral("z_tau_out_tag"), QString()},
        {QStringLiteral("z_current_out_tag"), QString()},
        {QStringLiteral("z_temp_out_tag"), QString()},
        {QStringLiteral("fused_z_out_tag"), QString()},
        {QStringLiteral("p_ultimate"), 5.0},
        {QStringLiteral("p_ultimate_tag"), QString()},
        {QStringLiteral("alarm_sigma"), 2.5},
        {QStringLiteral("forecast_target_sigma"), 6.0},
    };
    return table;
}

const KeyTable& digital_twin_widget_keys()
{
    static const KeyTable table = [] {
        KeyTable t = {
            {QStringLiteral("w"), 200},
            {QStringLiteral("h"), 140},
            {QStringLiteral("label"), QStringLiteral("Digital Twin")},
            {QStringLiteral("font_size"), 8},
            {QStringLiteral("db_path"), QString()},
            {QStringLiteral("reset_baseline_groups"), List()},
        };
        const KeyTable& own = digital_twin_own_keys();
        t.insert(t.end(), own.begin(), own.end());
        return t;
    }();
    return table;
}

}  // namespace hmi
