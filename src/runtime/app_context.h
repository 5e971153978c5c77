// AppContext: the few things the application keeps for the whole process,
// with one owner.
//
// Everything else belongs to a project session. What stays process-wide is
// what the file formats and Qt make so:
//
//   - the colour picker's custom colours, which Qt keeps once per process;
//   - the combo item store's one active database (the open project's);
//   - the connection of the panel-model database that the Grid dialog and
//     New read the operator-panel models from;
//   - the alarm rows copied in any Alarm Banner's alarm list editor, which
//     every other editor pastes (never saved);
//   - the ladder rung and element copied in any ladder canvas, and the
//     element a move drag carries between canvases (never saved);
//   - the sequence steps copied in any Sequence Designer, which every other
//     designer pastes (never saved);
//   - the AI service client (its caches of clients, status line and local
//     gateway probe) and the AI credit rate that the account box last
//     received, which every credit figure uses.
//
// Each executable has one context (its main window owns it unless it is
// given one) and hands it to what uses these; a test builds its own. Nothing
// here reaches a global. GUI thread only.
#pragma once

#include "core/value.h"
#include "runtime/ai_usage_ledger.h"
#include "runtime/combo_items.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace hmi {

// The installation's panel-model database (its feature's store; only named
// here, so that this layer needs none of it).
class PanelModelDatabase;
// The AI service client (src/ai), only named here as well.
class AiService;

class AppContext {
public:
    // Reads and replaces the colour picker's custom colours ("#rrggbb"
    // texts). The shell installs them (Qt's colour dialog lives above this
    // library); until then there are none and loading does nothing.
    struct CustomColorsIo {
        std::function<List()> read;
        std::function<void(const List&)> load;
    };
    void set_custom_colors_io(CustomColorsIo io) { custom_colors_ = std::move(io); }
    // A new list of the current custom colours.
    List custom_colors() const { return custom_colors_.read ? custom_colors_.read() : List(); }
    void load_custom_colors(const List& colors) const
    {
        if (custom_colors_.load)
            custom_colors_.load(colors);
    }

    // The combo item store: the open project's one active file, opened when
    // Run mode starts and closed when it ends. Null until the executable
    // installs one.
    ComboItems* combo_items() const noexcept { return combo_items_.get(); }
    void set_combo_items(std::unique_ptr<ComboItems> store) { combo_items_ = std::move(store); }

    // The panel-model database: one per process, opened by its first use and
    // kept until the context ends. Null when this executable has none.
    const std::shared_ptr<PanelModelDatabase>& panel_models() const noexcept { return panel_models_; }
    void set_panel_models(std::shared_ptr<PanelModelDatabase> db) { panel_models_ = std::move(db); }

    // The alarm list editors' shared clipboard: the same list object for the
    // context's whole life, edited in place by the editors.
    List alarm_clipboard() const { return alarm_clipboard_; }

    // The Auto-Generate Output Program forms' shared output-row clipboard:
    // the same list object for the context's whole life, so rows copied in
    // one form paste into a form opened later.
    List auto_output_row_clipboard() const { return auto_output_row_clipboard_; }

    // The Sequence Designers' step clipboard: the same list object for the
    // context's whole life, filled in place by a copy on any canvas.
    List step_clipboard() const { return step_clipboard_; }

    // The ladder canvases' shared copy-and-paste and element-move state.
    struct LadderClipboards {
        // None, or {"zone": "condition" or "outputs", "node": a deep copy}.
        Value element;
        // None, or a deep copy of a rung.
        Value rung;
        // While an element move drag runs: its zone, the very list holding
        // the element and its index there.
        struct DragSource {
            QString zone;
            List items;
            qsizetype index = 0;
        };
        std::optional<DragSource> element_drag_source;
    };
    LadderClipboards& ladder_clipboards() noexcept { return ladder_clipboards_; }

    // The AI service client; null until its first user installs one
    // (ai_service_of in src/ai). Shared: a background request keeps it.
    const std::shared_ptr<AiService>& ai_service() const noexcept { return ai_service_; }
    void set_ai_service(std::shared_ptr<AiService> service) { ai_service_ = std::move(service); }

    // AI credits per US dollar, as the gateway last said; read on any thread.
    CreditRate& credit_rate() noexcept { return credit_rate_; }
    const CreditRate& credit_rate() const noexcept { return credit_rate_; }

    // The AI cost runs of the project files, shared by every session's ledger.
    const std::shared_ptr<UsageLedgerFiles>& usage_ledger_files() const noexcept { return usage_ledger_files_; }

private:
    CustomColorsIo custom_colors_;
    List alarm_clipboard_;
    List auto_output_row_clipboard_;
    List step_clipboard_;
    LadderClipboards ladder_clipboards_;
    std::unique_ptr<ComboItems> combo_items_;
    std::shared_ptr<PanelModelDatabase> panel_models_;
    std::shared_ptr<AiService> ai_service_;
    CreditRate credit_rate_;
    std::shared_ptr<UsageLedgerFiles> usage_ledger_files_ = std::make_shared<UsageLedgerFiles>();
};

}  // namespace hmi
