// The Replace picker: the tag that is to take an old tag's place wherever
// the old one is used. While the user types it shows the dry run's counts
// per category (250 ms after the last edit; Replace stays disabled until
// then) and warns when the name is no existing tag or has another data
// type. It changes nothing; the caller reads new_name() after an accept.
// Modal, GUI thread.
#pragma once

#include "core/value.h"
#include "features/xref/core/tag_cross_reference.h"

#include <QDialog>
#include <QHash>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace hmi {

namespace widgets {
class Prompter;
}

class ReplaceTagDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int PREVIEW_DELAY_MS = 250;

    // `support`'s tags are read once, here; its preview on each pause in
    // typing.
    ReplaceTagDialog(const QString& old_name, ReplaceSupport support, widgets::Prompter& prompter,
                     QWidget* parent = nullptr);

    // The typed name without surrounding white space.
    QString new_name() const;

    // Browse…: the shared tag picker over the tags, starting at the typed name.
    void _browse();
    // The timer's slot: the prompt, "That's the same tag.", or the counts
    // and warnings; Replace enabled when something would change.
    void _update_preview();

    QString _old;
    ReplaceSupport _support;
    widgets::Prompter& _prompter;
    List _tags;
    QHash<QString, Dict> _by_name;
    QLineEdit* _edit = nullptr;
    QLabel* _info = nullptr;
    QPushButton* _btn_ok = nullptr;
    QTimer* _preview_timer = nullptr;
};

}  // namespace hmi
