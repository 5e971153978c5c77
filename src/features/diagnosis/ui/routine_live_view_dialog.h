// RoutineLiveViewDialog: the read-only live view of one Structured Text
// routine. Its source on the left; on the right the routine's variable
// bindings (sorted by variable path, by code point) with each bound tag's
// current value, sampled on the window's own 500 ms timer rather than on the
// scan, since a routine has no per-scan state to keep in step with.
// Right-clicking a word of the source or a binding row offers the project's
// cross reference of the tag concerned.
//
// The title, header, source and rows show the routine as it was at opening;
// only the word-to-tag mapping reads the record again. GUI thread only.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"

#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPoint;
class QPlainTextEdit;
class QTableWidget;
class QTimer;

namespace hmi::widgets {
class Prompter;
}

namespace hmi {

class RoutineLiveViewDialog : public LogicWindow {
    Q_OBJECT
public:
    static constexpr int _REFRESH_MS = 500;

    // A tag's current value, or no value.
    using LiveTagValue = std::function<Value(const QString& tag)>;
    // The cross-reference hits of a tag, and the jump to one hit's target.
    using FindTagReferences = std::function<List(const QString& tag)>;
    using JumpToTagReference = std::function<void(const Value& target)>;
    // The known tag records (read for their names).
    using TagSource = std::function<List()>;
    // Opens the non-modal cross-reference window for a tag's hits.
    using CrossReferenceViewer =
        std::function<void(const QString& tag_name, const List& hits, JumpToTagReference on_jump, QWidget* parent)>;
    // Attaches the Structured Text highlighter to the source view.
    using Highlighter = std::function<void(QPlainTextEdit* editor)>;

    struct Options {
        FindTagReferences find_tag_references;
        JumpToTagReference jump_to_tag_reference;
        TagSource tag_source;
        CrossReferenceViewer cross_reference_viewer;
        Highlighter highlighter;
    };

    // routine: the project's RoutineEntry record itself.
    RoutineLiveViewDialog(const Dict& routine, LiveTagValue live_tag_value, widgets::Prompter& prompter,
                          QWidget* parent = nullptr, Options options = {});

    // Scrolls to a line (1-based; 0 or less is line 1) and highlights it;
    // past the end nothing happens.
    void goto_line(std::int64_t line) override;

    // The project tag a word of the source refers to, or the empty text.
    QString _tag_for_word(const QString& word) const;
    // The header text: the name with its [Main, Disabled] flags.
    static QString header_text(const Dict& routine);

    QPlainTextEdit* editor() const { return _editor; }
    QTableWidget* table() const { return _table; }
    QLabel* header() const { return _header; }
    QTimer* timer() const { return _timer; }
    const std::vector<std::pair<QString, QString>>& binding_rows() const { return _binding_rows; }

    // The context menus as shown at a position of the source view's or the
    // table's viewport (the caller owns them); the table's is null off the
    // rows.
    QMenu* editor_context_menu(const QPoint& pos);
    QMenu* table_context_menu(const QPoint& pos);

public slots:
    void _refresh_values();

private:
    void _refresh_bindings();
    void _open_cross_reference(const QString& tag_name);
    // The cross-reference entry of a tag (none for an empty one).
    void _add_cross_reference(QMenu* menu, const QString& tag);
    void _on_editor_context_menu(const QPoint& pos);
    void _on_table_context_menu(const QPoint& pos);

    Dict _routine;
    LiveTagValue _live_tag_value;
    widgets::Prompter& _prompter;
    Options _options;
    std::vector<std::pair<QString, QString>> _binding_rows;
    QLabel* _header = nullptr;
    QPlainTextEdit* _editor = nullptr;
    QTableWidget* _table = nullptr;
    QTimer* _timer = nullptr;
};

// The whole dotted identifier (letters, digits, "_" and ".") around the text
// position nearest to pos (viewport coordinates); empty when neither
// neighbour of that position belongs to one.
QString _word_at_position(const QPlainTextEdit* editor, const QPoint& pos);
// Highlights one line (1-based; 0 or less counts as 1) as the editor's only
// extra selection; past the end nothing changes.
void _highlight_found_line(QPlainTextEdit* editor, int line);
inline constexpr QLatin1StringView C_FOUND_LINE_BG{"#fff2b2"};

}  // namespace hmi
