// Reports at run time: the rising edge of a report's Trigger Tag exports it
// to a PDF beside the project, named after the report or after the current
// value of its Name Tag; "Export Now" of the Report Manager does the same on
// demand. The operator hears of the outcome through the status bar only.
//
// Rendering a page needs widgets, so it lives in the ui part and is reached
// through ReportRenderer; everything here is QtCore.
#pragma once

#include "core/value.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace hmi {

class TagValueCache;

// The status-bar texts and how long each shows.
inline constexpr int REPORT_SKIPPED_MS = 4000;
inline constexpr int REPORT_EXPORTED_MS = 3000;
inline constexpr int REPORT_FAILED_MS = 5000;

// A file name stem made safe: every code point that is not a letter, a
// number, a space, "_" or "-" becomes "_"; surrounding spaces go; an empty
// result is "Report".
QString sanitize_report_name(const QString& raw);

// The PDF file name of a report: its Name Tag's cached value in text form
// when the tag is set and has a value, else its `name` ("Report" when
// absent), sanitised, with ".pdf".
QString report_pdf_name(const Dict& entry, const TagValueCache& cache);

// The PDF path in the project file's folder; empty for a project never saved.
QString resolve_report_pdf_path(const std::optional<QString>& project_file, const Dict& entry,
                                const TagValueCache& cache);

// What the run-time part needs of the window and the widgets.
class ReportRenderer {
public:
    virtual ~ReportRenderer() = default;
    // A report being designed on the window's canvas has its canvas written
    // back into its entry, so that unsaved design changes print.
    virtual void flush_design() = 0;
    // Writes the entry's page with the session's current values to a
    // one-page PDF at `path`; throws std::exception with a message ready to
    // show when it cannot.
    virtual void render(const Dict& entry, const QString& path) = 0;
    // Every tag the widgets of the entry's page read.
    virtual QStringList page_tags(const Dict& entry) = 0;
};

class ReportFeedback {
public:
    virtual ~ReportFeedback() = default;
    virtual void status(const QString& text, int timeout_ms) = 0;
};

class ReportService : public SessionPart, public TagTrigger {
public:
    ReportService(ProjectSession& session, std::unique_ptr<ReportRenderer> renderer,
                  std::unique_ptr<ReportFeedback> feedback);
    ~ReportService() override;

    // --- SessionPart ---------------------------------------------------------
    void run_starting(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // --- TagTrigger ----------------------------------------------------------
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;

    // The project's reports (the document's live list).
    List reports() const;
    // Exports one report now and tells the operator how it went.
    void export_report(const Dict& entry);
    // The report list was edited: the triggers are read again.
    void reports_edited();
    // The tags every report's page shows (the run-time subscriptions).
    QStringList page_tags() const;

private:
    ProjectSession& session_;
    std::unique_ptr<ReportRenderer> renderer_;
    std::unique_ptr<ReportFeedback> feedback_;
    // The trigger's on-state at its last update, by report_id.
    QHash<std::int64_t, bool> prev_;
    // Entries without a report_id already logged, held so none is logged twice.
    std::vector<Dict> unnamed_logged_;
};

}  // namespace hmi
