// Popup dialogs that open and close by themselves from tag values.
//
// A dialog record (the project's `dialogs` list) names an `auto_open_tag` and
// an `auto_open_value`. While the tag holds that value, a value arriving for
// the tag opens the dialog's popup; once it holds anything else, a value
// arriving for it closes the popup, however it was opened. The rule runs for
// received values and for written ones (operator, logic, internal tags): an
// internal tag is never received, so a popup bound to one would otherwise
// never move.
//
// The trigger holds no popup itself: the owner of the popups answers whether
// one is open and opens or closes it. It runs on the owner's thread, inside
// the router's call; opening may route further values (re-entrant), which is
// safe because the pass walks the dialog list, never the open popups.
#pragma once

#include "core/value.h"
#include "runtime/tag_router.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

namespace hmi {

// Whether a tag value meets a dialog's auto-open value. Never for an empty
// (or absent) target. Both sides are read as numbers where they can be: a
// number as itself, a boolean as 1 or 0, a text as a decimal float literal
// (blanks around it, exponent, "inf"/"infinity"/"nan" in any case; a text
// with an underscore is no number). Two numbers match when the doubles are
// equal (NaN matches nothing); otherwise the value's text form ("True",
// "False", a text as itself) must equal the target exactly.
bool dialog_value_matches(const Value& value, const Value& target);

class DialogAutoOpen : public TagTrigger {
public:
    struct Hooks {
        // The project's dialog records as they are now.
        std::function<List()> dialogs;
        std::function<bool(std::int64_t dialog_id)> is_open;
        std::function<void(std::int64_t dialog_id)> open;
        std::function<void(std::int64_t dialog_id)> close;
    };

    explicit DialogAutoOpen(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Every dialog's non-empty auto-open tag.
    QSet<QString> watched_tags() const override;
    // One delivered value: each dialog on that tag, in list order, opens
    // when it matches and is closed, or closes when it does not and is open.
    void on_tag_value(const QString& tag, const Value& value) override;

private:
    Hooks hooks_;
};

}  // namespace hmi
