// The look and the slot guard shared by the designer's list editors.
#pragma once

#include "core/error_log.h"

#include <QLatin1StringView>
#include <QList>

#include <exception>

class QTableWidget;

namespace hmi {

inline constexpr QLatin1StringView LIST_C_ACCENT{"#2563ab"};
inline constexpr QLatin1StringView LIST_C_PANEL_BG{"#f0f2f7"};

// Runs a list handler at its Qt slot boundary: an error is logged, never
// thrown on into the event loop.
template <class F>
void guarded(const char* what, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        get_logger(u"dialog_list").error("%s failed: %s", what, e.what());
    }
}

// The distinct rows of the table's selected cells, ascending.
QList<int> selected_table_rows(const QTableWidget* table);

}  // namespace hmi
