/*
 * Shows a routine's source beside a table of its bound tags. The constructor fills the binding
 * rows, reads their values once, then starts a timer that repeats only the value pass. Row i of
 * _binding_rows is row i of the table, which the value pass and the table's menu rely on. A
 * right-click in either pane is resolved to a tag name; _add_cross_reference then fills the menu,
 * and _open_cross_reference runs the finder and hands its hits to the viewer.
 */
#include "features/diagnosis/ui/routine_live_view_dialog.h"

#include "core/error_log.h"
#include "dialogs/cross_reference_menu.h"
#include "dialogs/prompter.h"
#include "features/diagnosis/ui/diagnosis_style.h"
#include "logic/engine/value_text.h"
#include "logic/st/st_value.h"
#include "project/tag_database.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace hmi {

namespace {

bool is_word_char(QChar c)
{
    // The dot counts as part of a word, so a path such as Tank.Level is picked up whole and
    // _tag_for_word can split it.
    return c.isLetterOrNumber() || c == u'_' || c == u'.';
}

Dict bindings_of(const Dict& routine)
{
    const Value b = routine.get(u"var_bindings");
    return b.is_dict() ? b.as_dict() : Dict();
}

QString text_of(const Value& v)
{
    return v.is_string() ? v.as_string() : (v.is_null() ? QString() : v.to_text());
}

}  // namespace

// Grows from the caret both ways while word characters last. In "x := Tank.Level;" a caret at 7
// gives start 5 and end 15, hence Tank.Level. A caret right behind a word still finds it; one with
// no word character on either side gives an empty string.
QString _word_at_position(const QPlainTextEdit* editor, const QPoint& pos)
{
    const QTextCursor cursor = editor->cursorForPosition(pos);
    const QString line = cursor.block().text();
    const int at = cursor.positionInBlock();
    int start = at;
    while (start > 0 && is_word_char(line[start - 1]))
        --start;
    int end = at;
    while (end < line.size() && is_word_char(line[end]))
        ++end;
    return line.mid(start, end - start);
}

void _highlight_found_line(QPlainTextEdit* editor, int line)
{
    // Line numbers count from 1 and block numbers from 0; a line below 1 is taken as 1. A line
    // past the end returns and leaves the earlier mark in place.
    const QTextBlock block = editor->document()->findBlockByNumber(std::max(line, 1) - 1);
    if (!block.isValid())
        return;
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(QColor(QString(C_FOUND_LINE_BG)));
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(block);
    selection.cursor.clearSelection();
    // This replaces the whole list of extra selections, so the line marked before loses its
    // colour.
    editor->setExtraSelections({selection});
}

QString RoutineLiveViewDialog::header_text(const Dict& routine)
{
    QStringList flags;
    if (routine.get(u"is_main").truthy())
        flags.append(QStringLiteral("Main"));
    // A routine without the enabled key counts as enabled. With is_main true and enabled false,
    // Mixer becomes "Mixer  [Main, Disabled]".
    if (routine.contains(u"enabled") && !routine.get(u"enabled").truthy())
        flags.append(QStringLiteral("Disabled"));
    const QString name = text_of(routine.get(u"name"));
    if (flags.isEmpty())
        return name;
    return name + QStringLiteral("  [") + flags.join(QStringLiteral(", ")) + QStringLiteral("]");
}

RoutineLiveViewDialog::RoutineLiveViewDialog(const Dict& routine, LiveTagValue live_tag_value,
                                             widgets::Prompter& prompter, QWidget* parent, Options options)
    : LogicWindow(parent),
      _routine(routine),
      _live_tag_value(std::move(live_tag_value)),
      _prompter(prompter),
      _options(std::move(options))
{
    setWindowTitle(QStringLiteral("Logic Routine (Live) \u2014 ") + text_of(_routine.get(u"name")));
    resize(900, 600);
    setStyleSheet(panel_style());

    auto* layout = new QVBoxLayout(this);
    _header = new QLabel(header_text(_routine), this);
    _header->setStyleSheet(QStringLiteral("font-size:12pt; font-weight:bold;"));
    layout->addWidget(_header);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    _editor = new QPlainTextEdit(splitter);
    _editor->setReadOnly(true);
    _editor->setPlainText(text_of(_routine.get(u"source")));
    _editor->setFont(QFont(QStringLiteral("Consolas"), 10));
    _editor->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"));
    _editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    _editor->setContextMenuPolicy(Qt::CustomContextMenu);
    if (_options.highlighter)
        _options.highlighter(_editor);
    auto* panel = new QWidget(splitter);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    panel_layout->addWidget(new QLabel(QStringLiteral("Live Tag Values:"), panel));
    _table = new QTableWidget(0, 3, panel);
    _table->setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Tag"), QStringLiteral("Value")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    _table->setStyleSheet(table_style());
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    panel_layout->addWidget(_table, 1);
    splitter->addWidget(_editor);
    splitter->addWidget(panel);
    splitter->setSizes({600, 300});
    layout->addWidget(splitter, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);

    connect(_editor, &QPlainTextEdit::customContextMenuRequested, this,
            &RoutineLiveViewDialog::_on_editor_context_menu);
    connect(_table, &QTableWidget::customContextMenuRequested, this, &RoutineLiveViewDialog::_on_table_context_menu);

    // The rows must exist before the first value pass, and that pass runs here so that values show
    // before the timer first fires.
    _refresh_bindings();
    _refresh_values();
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &RoutineLiveViewDialog::_refresh_values);
    _timer->start(_REFRESH_MS);
}

void RoutineLiveViewDialog::_refresh_bindings()
{
    _binding_rows.clear();
    for (const auto& [path, tag] : bindings_of(_routine))
        _binding_rows.emplace_back(path, text_of(tag));
    std::stable_sort(_binding_rows.begin(), _binding_rows.end(), [](const auto& a, const auto& b) {
        return logic::compare_code_points(a.first, b.first) < 0;
    });
    _table->setRowCount(int(_binding_rows.size()));
    for (int i = 0; i < int(_binding_rows.size()); ++i) {
        _table->setItem(i, 0, new QTableWidgetItem(_binding_rows[std::size_t(i)].first));
        _table->setItem(i, 1, new QTableWidgetItem(_binding_rows[std::size_t(i)].second));
    }
}

void RoutineLiveViewDialog::_refresh_values()
{
    if (!_live_tag_value)
        return;
    for (int i = 0; i < int(_binding_rows.size()); ++i) {
        // Declared inside the loop, so a read that throws gives an empty text and not that of the
        // row before.
        QString text;
        try {
            text = logic::_fmt_value(_live_tag_value(_binding_rows[std::size_t(i)].second));
        } catch (const std::exception& e) {
            // A failing source shows nothing for the tag; the view goes on.
            get_logger(u"diagnosis").warning("live value of %s failed: %s", _binding_rows[std::size_t(i)].second,
                                             QString::fromUtf8(e.what()));
        }
        QTableWidgetItem* item = _table->item(i, 2);
        if (!item)
            _table->setItem(i, 2, new QTableWidgetItem(text));
        else if (item->text() != text)
            item->setText(text);
    }
}

QString RoutineLiveViewDialog::_tag_for_word(const QString& word) const
{
    if (word.isEmpty())
        return QString();
    const Dict bindings = bindings_of(_routine);
    // The whole word is tried first, so a binding of the full path Motor.Speed wins over one of
    // Motor.
    if (const Value* tag = bindings.find(word))
        return text_of(*tag);
    // Otherwise the part before the first dot is looked up and the rest appended to the bound tag:
    // with Motor bound to M1, Motor.Speed.SP gives M1.Speed.SP.
    const qsizetype dot = word.indexOf(u'.');
    if (dot >= 0 && dot + 1 < word.size()) {
        if (const Value* tag = bindings.find(QStringView(word).left(dot)))
            return text_of(*tag) + word.mid(dot);
    }
    // Last, the word may be a tag used by its own name without a binding; it must equal the whole
    // name.
    if (_options.tag_source) {
        for (const Value& rec : _options.tag_source())
            if (tag::name(rec) == word)
                return word;
    }
    return QString();
}

void RoutineLiveViewDialog::_open_cross_reference(const QString& tag_name)
{
    if (tag_name.isEmpty() || !_options.find_tag_references)
        return;
    // This runs from a menu action, and Qt does not support exceptions that leave a slot, so a
    // failure ends here in the log.
    try {
        const List hits = _options.find_tag_references(tag_name);
        if (_options.cross_reference_viewer)
            _options.cross_reference_viewer(tag_name, hits, _options.jump_to_tag_reference, this);
    } catch (const std::exception& e) {
        get_logger(u"diagnosis").error("Cross Reference of %s failed: %s", tag_name, QString::fromUtf8(e.what()));
    }
}

void RoutineLiveViewDialog::_add_cross_reference(QMenu* menu, const QString& tag)
{
    // An empty tag is passed as an empty list. The lambda holds this, so the menu must not outlive
    // the dialog; both callers make it the dialog's child.
    add_cross_reference_actions(
        menu, tag.isEmpty() ? QStringList() : QStringList{tag},
        [this](const QString& name) { _open_cross_reference(name); }, static_cast<bool>(_options.cross_reference_viewer));
}

QMenu* RoutineLiveViewDialog::editor_context_menu(const QPoint& pos)
{
    QMenu* menu = _editor->createStandardContextMenu(pos);
    // setParent with a parent alone would drop the window type and turn the popup into an embedded
    // child, so the flags are passed along.
    menu->setParent(this, menu->windowFlags());
    if (_options.find_tag_references)
        _add_cross_reference(menu, _tag_for_word(_word_at_position(_editor, pos)));
    return menu;
}

QMenu* RoutineLiveViewDialog::table_context_menu(const QPoint& pos)
{
    const int row = _table->rowAt(pos.y());
    if (row < 0 || row >= int(_binding_rows.size()) || !_options.find_tag_references)
        return nullptr;
    auto* menu = new QMenu(this);
    _add_cross_reference(menu, _binding_rows[std::size_t(row)].second);
    // An empty menu is deleted at once, as it would otherwise stay a child of the dialog until
    // that is destroyed.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void RoutineLiveViewDialog::_on_editor_context_menu(const QPoint& pos)
{
    // If the dialog is destroyed while the menu is open, its child menu goes with it. The QPointer
    // is then null and the delete does nothing, where a plain pointer would be deleted twice. For
    // the same reason, use no member after exec_menu.
    const QPointer<QMenu> menu = editor_context_menu(pos);
    _prompter.exec_menu(menu, _editor->viewport()->mapToGlobal(pos));
    delete menu.data();
}

void RoutineLiveViewDialog::_on_table_context_menu(const QPoint& pos)
{
    const QPointer<QMenu> menu = table_context_menu(pos);
    if (!menu)
        return;
    _prompter.exec_menu(menu, _table->viewport()->mapToGlobal(pos));
    delete menu.data();
}

void RoutineLiveViewDialog::goto_line(std::int64_t line)
{
    // Clamped before the cast, as a bare cast could turn 4294967297 into 1 and mark the wrong
    // line. Clamped to 2147483647 it finds no block, and the view stays as it was.
    const int number = int(std::clamp<std::int64_t>(line, 1, std::numeric_limits<int>::max()));
    const QTextBlock block = _editor->document()->findBlockByNumber(number - 1);
    if (!block.isValid())
        return;
    _editor->setTextCursor(QTextCursor(block));
    // centerCursor scrolls to the current cursor, so the cursor has to be set first.
    _editor->centerCursor();
    _highlight_found_line(_editor, number);
}

}  // namespace hmi
