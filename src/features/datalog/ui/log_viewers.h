// The window's data log viewers: at most one per data log id, not modal,
// forgotten when they close.
#pragma once

#include "features/datalog/core/datalog_service.h"

#include <QPointer>

#include <functional>
#include <map>

class QWidget;

namespace hmi {

namespace widgets {
class Prompter;
}
class DataLogViewerDialog;

class WindowLogViewers : public DataLogViewers {
public:
    // `store` is asked for lazily: the service that owns it is built after us.
    WindowLogViewers(std::function<DataLogger&()> store, widgets::Prompter& prompter, QWidget* parent);
    ~WindowLogViewers() override;

    bool raise(const Dict& entry) override;
    void open(const Dict& entry, const QString& path) override;
    void refresh(const Dict& entry) override;
    void close(const Dict& entry) override;
    void close_all() override;

    DataLogViewerDialog* viewer(const Dict& entry) const;

private:
    std::function<DataLogger&()> store_;
    widgets::Prompter& prompter_;
    QPointer<QWidget> parent_;
    std::map<std::int64_t, QPointer<DataLogViewerDialog>> open_;
};

}  // namespace hmi
