// The look shared by the designer's list editors.
#pragma once

#include <QLatin1StringView>
#include <QList>

class QTableWidget;

namespace hmi {

inline constexpr QLatin1StringView LIST_C_ACCENT{"#2563ab"};
inline constexpr QLatin1StringView LIST_C_PANEL_BG{"#f0f2f7"};

// The distinct rows of the table's selected cells, ascending.
QList<int> selected_table_rows(const QTableWidget* table);

}  // namespace hmi
