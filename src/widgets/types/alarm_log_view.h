// How the alarm log tables paint: each cell is drawn once and reused, and a
// burst of row changes repaints once per display frame.
//
// A log table repaints after every alarm transition, and nearly all of a
// paint is the text of its cells: each cell lays out and shapes its text
// anew, although a log's cells repeat the same few texts (messages,
// priorities, "ACTIVE", "Cleared", a time shared by a burst). The delegate
// keeps the finished pixels of each cell it drew, keyed by everything the
// drawing reads, and copies them in again.
//
// The row labels' header measures the labels of its first and last hundred
// rows whenever a row comes or goes, to size itself; a new occurrence on top
// of a full log leaves those labels as they were. The header keeps each
// label's measure, and like the cells, the finished pixels of each label it
// drew (the row numbers and column titles a table shows repeat from one
// paint to the next).
//
// A header keeps a record per row (its size, resize mode, whether hidden),
// and its general handling of a row that comes or goes walks every record,
// which then lays the table out again. While all of a log table's rows are
// alike (the default height, one resize mode, none hidden or moved), the
// records carry nothing of their rows: a row removed anywhere is the last
// record dropped, and one inserted anywhere is a record added at the end.
// A new occurrence on top of a full log (the oldest row out at the bottom,
// the new one in on top) then leaves the records as they were, and the
// header only repaints. Any other header takes Qt's own path.
//
// An operator sees no more than a display frame, so a table whose rows
// change holds the repaints of its rows and row labels until the frame ends
// and then paints them once: the rows, selection and scroll position follow
// every change at once, only the pixels wait. The rest of the table (its
// frame, column labels and scroll bars), which a change of rows leaves as
// it was unless the row count changes its scroll range, is not held, and
// is not painted again for the rows' sake. Anything else (a click, a
// scroll, a resize) repaints a table as it always did, unless it falls in
// such a frame.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

class QAbstractItemView;
class QPainter;

namespace hmi::widgets {

class AlarmLogModel;

// Finished pixels of drawn pieces (cells, labels), each under a key of
// everything its drawing reads, copied in again in place of drawing it.
class PixelStore {
public:
    explicit PixelStore(int bytes) : _kept(bytes) {}

    // Whether a copy put in with `painter` lands on whole pixels and blends
    // as drawing in place would.
    static bool copyable(const QPainter& painter);
    // The format of the pixels the painter draws on, where it is an image (a
    // window's back buffer): text is blended by the target's format, so a
    // piece drawn into a copy of that format blends alike.
    static QImage::Format target_format(const QPainter& painter);

    // Whether an event of this type may change how the pieces draw.
    static bool stale_after(QEvent::Type type);
    // A key of the fixed part of a piece's drawing (a struct laid out
    // without padding, so that equal pieces give equal bytes) and its text.
    template <typename Fixed>
    static QByteArray key(const Fixed& fixed, const QString& text)
    {
        static_assert(std::is_trivially_copyable_v<Fixed>);
        const qsizetype text_bytes = text.size() * qsizetype(sizeof(char16_t));
        QByteArray bytes(qsizetype(sizeof fixed) + text_bytes, Qt::Uninitialized);
        std::memcpy(bytes.data(), &fixed, sizeof fixed);
        std::memcpy(bytes.data() + sizeof fixed, text.utf16(), std::size_t(text_bytes));
        return bytes;
    }

    // A number for the pair, among those seen since the store was emptied.
    int id_of(const QPalette& palette, const QFont& font);
    void forget();

    // Paints at `rect` what `draw` paints there, copied from the store under
    // `key` where it is kept (an empty key: drawn in place, never kept).
    // True where it was drawn rather than copied.
    bool paint(QPainter& painter, const QRect& rect, const QByteArray& key,
               const std::function<void(QPainter&)>& draw);

private:
    // A null image: a piece that shows what lies under it, drawn in place.
    QCache<QByteArray, QImage> _kept;
    std::vector<QPalette> _palettes;
    std::vector<QFont> _fonts;
};

class AlarmLogDelegate : public QStyledItemDelegate {
public:
    // Drawn cells kept, in bytes of pixels.
    static constexpr int STORE_BYTES = 4 << 20;

    explicit AlarmLogDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Cells drawn afresh so far (a cell copied from the store is not).
    int cells_drawn() const { return _drawn; }

protected:
    // A change of the view's style, palette or font empties the store.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The store's key of a cell as `opt` draws it, or empty where a copy
    // could differ from drawing it in place.
    QByteArray key_of(const QStyleOptionViewItem& opt, const QPainter& painter) const;

    // Compared only: their events arrive also while the view is destroyed.
    const QObject* _view;
    const QObject* _viewport;
    mutable PixelStore _cells{STORE_BYTES};
    mutable int _drawn = 0;
};

class AlarmLogHeader : public QHeaderView {
public:
    explicit AlarmLogHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Drawn labels kept, in bytes of pixels.
    static constexpr int STORE_BYTES = 1 << 20;

    // Labels measured so far (a measure kept is not counted).
    int labels_measured() const { return _measured; }
    // Labels drawn afresh so far (a label copied from the store is not).
    int labels_drawn() const { return _drawn; }

    // The header's measure of itself, kept while its row count stays: the
    // labels it samples are the row numbers, and no row is hidden.
    QSize sizeHint() const override;

    // A log model's row changes are handled here (see above); any other
    // model's by Qt's own handling.
    void setModel(QAbstractItemModel* model) override;
    void reset() override;

    // Row changes handed to the general handling so far, each a walk of all
    // the rows' records.
    int general_changes() const { return _general; }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // A change of the style or font forgets the measures, and a change of
    // the style, palette, font or direction the drawn labels.
    void changeEvent(QEvent* event) override;

private:
    // Takes over the model's row changes from Qt's handling, or gives them
    // back.
    void own_rows(bool on);
    void connect_rows(AlarmLogModel* model);
    // Whether every row's record is alike, so that no row's changes need
    // to say which record they touch.
    bool alike() const;
    bool in_step(const QModelIndex& parent) const;
    void rows_about_to_be_removed(const QModelIndex& parent, int first, int last);
    void rows_removed(const QModelIndex& parent, int first, int last);
    void rows_about_to_be_inserted(const QModelIndex& parent, int first, int last);
    void rows_inserted(const QModelIndex& parent, int first, int last);
    // Drops the records of the rows removed in the sync just ended that no
    // insert gave back.
    void settle();
    void remove_sections(const QModelIndex& parent, int first, int last);
    void repaint_rows();

    QPointer<QAbstractItemModel> _owned;
    std::vector<QMetaObject::Connection> _own;
    // Rows removed whose records are still kept, as the last ones.
    int _pending = 0;
    // The change under way is handled here (else by Qt), and the records
    // there were before an insert.
    bool _deferring = false;
    bool _inserting = false;
    int _records = 0;
    // Whether the records are alike: unknown (-1) until looked at again.
    mutable int _alike = -1;
    int _general = 0;
    mutable QHash<QString, QSize> _sizes;
    mutable QFont _font;
    mutable QString _font_key;
    mutable int _measured = 0;
    mutable PixelStore _labels{STORE_BYTES};
    mutable int _drawn = 0;
    mutable QSize _hint;
    mutable int _hint_count = -1;
};

class PacedRepaints : public QObject {
public:
    // One display frame.
    static constexpr int FRAME_MS = 16;

    PacedRepaints(QAbstractItemView* view, AlarmLogModel* model);

    // The repaints of the view's rows and row labels are held until the
    // frame that this change opens ends (a change while held joins the
    // frame already open).
    void hold();
    // Paints what is held now, as at the frame's end.
    void flush();
    bool holding() const { return _held; }
    void set_frame_ms(int ms) { _frame.setInterval(ms); }

private:
    // The widgets that show the rows: the view's viewport, and a table's
    // row labels.
    std::vector<QWidget*> rows_shown() const;

    QAbstractItemView* _view;
    QTimer _frame;
    bool _held = false;
};

}  // namespace hmi::widgets
