/*
 * Exports a report to PDF when its trigger tag goes from off to on. The service registers with the
 * session's router and subscriptions, gets tag values through on_tag_value() and compares each
 * with the state kept in prev_ under the report's id. A rise leads to export_report(), which
 * flushes the design, works out the path, renders, and reports the outcome as status text.
 */
#include "features/reports/core/report_service.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "runtime/data_handshake.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/tag_value_cache.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"reports");
}

// An absent id and a null one both give nullopt, and on_tag_value() then leaves the entry's
// trigger alone.
std::optional<std::int64_t> report_id(const Dict& entry)
{
    const Value* id = entry.find(u"report_id");
    if (!id || id->is_null())
        return std::nullopt;
    return id->to_int_exact();
}

}  // namespace

QString sanitize_report_name(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    // Goes by code points, not UTF-16 units, so a letter stored as a surrogate pair is tested
    // whole and kept.
    for (const char32_t c : raw.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U' ' || c == U'_' || c == U'-')
            out.append(QString::fromUcs4(&c, 1));
        else
            out.append(QLatin1Char('_'));
    }
    // Only plain spaces need trimming, since tabs and line breaks are already "_" here. " A/B "
    // gives "A_B", and a name of spaces alone ends as "Report".
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && out.at(end - 1) == QLatin1Char(' '))
        --end;
    out = out.mid(begin, end - begin);
    return out.isEmpty() ? QStringLiteral("Report") : out;
}

QString report_pdf_name(const Dict& entry, const TagValueCache& cache)
{
    QString raw = str(Value(entry), u"name", QStringLiteral("Report"));
    const QString name_tag = str(Value(entry), u"name_tag");
    // A tag without a cached value, or with a null one, leaves the entry's name in force.
    if (!name_tag.isEmpty()) {
        if (const Value* v = cache.find(name_tag); v && !v->is_null())
            raw = v->to_text();
    }
    return sanitize_report_name(raw) + QStringLiteral(".pdf");
}

QString resolve_report_pdf_path(const std::optional<QString>& project_file, const Dict& entry,
                                const TagValueCache& cache)
{
    if (!project_file || project_file->isEmpty())
        return QString();
    // The name holds no separators by now, so the file lands directly in the project's folder:
    // "Batch 7" beside /data/line.json becomes /data/Batch 7.pdf.
    return QFileInfo(*project_file).absoluteDir().filePath(report_pdf_name(entry, cache));
}

ReportService::ReportService(ProjectSession& session, std::unique_ptr<ReportRenderer> renderer,
                             std::unique_ptr<ReportFeedback> feedback)
    : session_(session), renderer_(std::move(renderer)), feedback_(std::move(feedback))
{
    session_.router().set_trigger(TriggerSlot::Report, this);
    session_.connections().subscriptions().set_source(SubscriptionSource::ReportPages,
                                                      [this] { return page_tags(); });
}

ReportService::~ReportService() = default;

// The router holds a pointer to this service and the subscriptions a lambda that captures it, so
// both must be cleared before it is destroyed.
void ReportService::detach(ProjectSession& session)
{
    session.router().set_trigger(TriggerSlot::Report, nullptr);
    session.connections().subscriptions().set_source(SubscriptionSource::ReportPages, {});
}

void ReportService::run_starting(ProjectSession&)
{
    // Forgotten states count as off, so a trigger that is already on at its first update in the
    // new run exports.
    prev_.clear();
    session_.router().triggers_changed();
}

List ReportService::reports() const
{
    return session_.document().list(u"reports");
}

void ReportService::reports_edited()
{
    session_.router().triggers_changed();
}

QStringList ReportService::page_tags() const
{
    QStringList out;
    for (const Value& report : reports()) {
        if (report.is_dict())
            out += renderer_->page_tags(report.as_dict());
    }
    return out;
}

QSet<QString> ReportService::watched_tags() const
{
    QSet<QString> out;
    for (const Value& report : reports()) {
        const QString tag = str(report, u"trigger_tag");
        if (!tag.isEmpty())
            out.insert(tag);
    }
    return out;
}

void ReportService::on_tag_value(const QString& tag, const Value& value)
{
    // A report without a trigger tag reads as an empty string and would match an empty tag.
    if (tag.isEmpty())
        return;
    const bool on = is_on(value);
    // Held for the loop: an export runs the chain again before it returns.
    const List list = reports();
    for (const Value& report : list) {
        if (!report.is_dict() || str(report, u"trigger_tag") != tag)
            continue;
        const Dict entry = report.as_dict();
        const std::optional<std::int64_t> id = report_id(entry);
        // The entry is remembered only if error() returns true; otherwise logging is tried again
        // at the next value.
        if (!id) {
            // A hand-edited file: such an entry has no memory to keep its edge in.
            if (std::none_of(unnamed_logged_.begin(), unnamed_logged_.end(),
                             [&](const Dict& d) { return d.same_object(entry); })
                && log().error("Report \"%s\" has no report_id: its trigger is ignored", str(report, u"name")))
                unnamed_logged_.push_back(entry);
            continue;
        }
        // A new id starts as off. The values off, on, on, off, on export twice. The state is
        // stepped before the export, so a nested call sees the trigger as already on, and the
        // reference is not used afterwards, when such a call may have grown the hash.
        bool& memory = prev_[*id];
        if (step_edge(memory, on) == Edge::Rise)
            export_report(entry);
    }
}

void ReportService::export_report(const Dict& entry)
{
    // A failed flush is logged but does not stop the export, which goes on with the entry as it
    // stands.
    try {
        renderer_->flush_design();
    } catch (const std::exception&) {
        log().exception("Report design could not be written back before the export");
    }
    const QString path = resolve_report_pdf_path(session_.file_path(), entry, session_.tag_cache());
    if (path.isEmpty()) {
        feedback_->status(QStringLiteral("Report export skipped: save the project first"), REPORT_SKIPPED_MS);
        return;
    }
    // The exception's text goes to the operator as it is, and the failure ends here instead of
    // reaching the tag update that started the export.
    try {
        renderer_->render(entry, path);
    } catch (const std::exception& e) {
        feedback_->status(QStringLiteral("Report export failed: ") + QString::fromUtf8(e.what()), REPORT_FAILED_MS);
        return;
    }
    feedback_->status(QStringLiteral("Report exported: ") + QFileInfo(path).fileName(), REPORT_EXPORTED_MS);
}

}  // namespace hmi
