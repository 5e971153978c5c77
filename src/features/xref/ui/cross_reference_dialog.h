// The Cross Reference window: every place of the project that names one
// tag, one row each, with Go To and Replace Tag….
//
// A thin view over the reference search: it scans nothing, knows no way to
// open a place and changes no project data itself. The rows come from the
// opener; Go To hands a row's target to the opener's jump and keeps the
// window open, so the places can be worked through one after the other.
// Replace Tag… runs through the project's ReplaceSupport, read anew on every
// press: blockers, the Replace picker, a confirmation with the dry run's
// counts, the blockers again, the replace, and the remaining references.
// Non-modal, GUI thread.
#pragma once

#include "core/value.h"
#include "features/xref/core/tag_cross_reference.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

// The window's colours, shared with the Replace picker.
namespace xref {
inline constexpr const char* C_ACCENT = "#2563ab";
inline constexpr const char* C_PANEL_BG = "#f0f2f7";
inline constexpr const char* C_ERROR = "#cc2222";
inline constexpr const char* C_WARN = "#b26a00";
}  // namespace xref

class CrossReferenceDialog : public QDialog {
    Q_OBJECT
public:
    using Jump = std::function<void(const Value& target)>;
    // The project's Replace Tag operations at the moment of the call; none
    // while nobody registered them.
    using SupportSource = std::function<std::optional<ReplaceSupport>()>;

    // Builds the window and fills it; neither shows it nor sets its
    // modality. The Replace Tag… button is there only when `support` gives
    // operations now.
    CrossReferenceDialog(const QString& tag_name, const List& references, Jump on_jump, SupportSource support,
                         widgets::Prompter& prompter, QWidget* parent = nullptr);

    // Refills the window from TagReference records.
    void _populate(const List& references);
    // Go To: the current row's target to the jump; nothing without a row,
    // a target or a jump.
    void _go_to();
    void _replace_tag();

    QString _tag_name;
    List _references;
    Jump _on_jump;
    SupportSource _support;
    widgets::Prompter& _prompter;
    QLabel* _count_lbl = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _btn_replace = nullptr;
    QPushButton* _btn_goto = nullptr;

private:
    // Shows the blockers and answers true when there are any.
    bool blocked(const ReplaceSupport& support);
};

// Opens a new Cross Reference window (deleted when it closes), non-modal,
// shown, raised and activated; returns it.
CrossReferenceDialog* show_cross_reference(const QString& tag_name, const List& references,
                                           CrossReferenceDialog::Jump on_jump,
                                           CrossReferenceDialog::SupportSource support, widgets::Prompter& prompter,
                                           QWidget* parent = nullptr);

}  // namespace hmi
