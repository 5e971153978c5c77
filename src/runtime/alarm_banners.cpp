#include "runtime/alarm_banners.h"

#include "core/dict_changes.h"
#include "core/error_log.h"
#include "core/record.h"
#include "project/alarm_log.h"
#include "project/display_value_rules.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/widget_walk.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>

namespace hmi {

WidgetRecordWalk session_widget_walk(WidgetWalk& walk)
{
    // The session's one walk of the project's widgets, cached until what it
    // lists changes.
    WidgetWalk* w = &walk;
    return [w](const std::function<void(const Dict&)>& visit) {
        const std::shared_ptr<const WidgetWalk::Records> records = w->records();
        for (const Dict& record : *records)
            visit(record);
    };
}

AlarmBanners::AlarmBanners(ProjectSession& session) : session_(session)
{
    const Value member = session.document().get(u"alarm_log_store");
    // A member that is no map is kept as it came until a log is made.
    store_ = member.is_dict() ? member.as_dict() : Dict();
    walk_ = session_widget_walk(session.widget_walk());
    session.connections().subscriptions().set_source(SubscriptionSource::AlarmBanners,
                                                     [this] { return banner_tags(); });
    // Not rebuilt here: outside Run mode nothing is evaluated, and entering
    // it rebuilds from the walk as it stands then (a new session's walk is
    // read again once the window shows its screen, so a read now would be
    // thrown away).
    session.router().set_trigger(TriggerSlot::AlarmBanner, this);
}

AlarmBanners::~AlarmBanners() = default;

void AlarmBanners::detach(ProjectSession& session)
{
    session.router().set_trigger(TriggerSlot::AlarmBanner, nullptr);
    session.connections().subscriptions().set_source(SubscriptionSource::AlarmBanners, {});
}

List AlarmBanners::log_for(const QString& widget_id)
{
    if (!session_.document().get(u"alarm_log_store").is_dict())
        session_.document().set(u"alarm_log_store", Value(store_));
    Value& slot = store_[widget_id];
    if (!slot.is_list())
        slot = Value(List());
    return slot.as_list();
}

const QString& AlarmBanners::local_now_text()
{
    // The local time is formatted once per second: the text has no fraction.
    // The seconds are read straight from the system clock, the same clock
    // QDateTime reads, without its conversions: every raise asks for them.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t secs = std::int64_t(now.tv_sec);
    if (secs != now_secs_) {
        now_secs_ = secs;
        now_secs_text_ = QDateTime::fromSecsSinceEpoch(secs).toString(ALARM_TIME_FORMAT.toString());
    }
    return now_secs_text_;
}

void AlarmBanners::set_walk(WidgetRecordWalk walk)
{
    walk_ = std::move(walk);
    session_walk_ = false;
    rebuild();
}

void AlarmBanners::build_once() const
{
    // The index is a cache of the walk: building it on first demand changes
    // nothing a caller sees.
    if (!built_)
        const_cast<AlarmBanners*>(this)->rebuild();
}

void AlarmBanners::rebuild()
{
    built_ = true;
    ++rebuilds_;
    // The walk may hand over other records without writing any.
    ++quiet_;
    ++hold_epoch_;
    banners_.clear();
    by_tag_.clear();
    watched_.clear();
    QHash<QString, int> position;
    const auto take = [&](std::optional<AlarmBannerSummary> s) {
        // A later record with the same id replaces the earlier summary.
        if (const auto it = position.constFind(s->widget_id); it != position.cend()) {
            banners_[std::size_t(*it)].summary = std::move(*s);
            return;
        }
        position.insert(s->widget_id, int(banners_.size()));
        banners_.emplace_back().summary = std::move(*s);
    };
    if (session_walk_) {
        // The project's widget records are thousands, and almost none is a
        // banner: the walk hands over the banners' alone.
        for (const Dict& record : session_.widget_walk().records_of_type({ALARM_BANNER_TYPE.toString()}))
            if (std::optional<AlarmBannerSummary> s = alarm_banner_summary(record))
                take(std::move(s));
    } else if (walk_) {
        walk_([&](const Dict& record) {
            if (std::optional<AlarmBannerSummary> s = alarm_banner_summary(record))
                take(std::move(s));
        });
    }
    pending_count_ = 0;
    for (int i = 0; i < int(banners_.size()); ++i) {
        Banner& b = banners_[std::size_t(i)];
        const auto t = tracking_.find(b.summary.widget_id);
        b.pending = t == tracking_.end() || !t->second.tracked || !keys_match(b.summary.alarms, t->second.keys);
        pending_count_ += b.pending ? 1 : 0;
        b.tracking = t != tracking_.end() ? &t->second : &tracking_[b.summary.widget_id];
        for (const QString& tag : alarm_row_tags(b.summary.alarms)) {
            TagUse use;
            use.banner = i;
            by_tag_[tag].push_back(std::move(use));
            watched_.insert(tag);
        }
    }
    session_.router().triggers_changed();
}

QStringList AlarmBanners::banner_tags() const
{
    build_once();
    QStringList tags;
    QSet<QString> seen;
    for (const Banner& b : banners_)
        for (const QString& tag : alarm_row_tags(b.summary.alarms))
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags.append(tag);
            }
    return tags;
}

void AlarmBanners::run_starting(ProjectSession&)
{
    rebuild();
}

void AlarmBanners::tags_changed(ProjectSession&)
{
    // An index not built yet is read at its first use, with the new tags.
    if (built_)
        rebuild();
}

void AlarmBanners::on_tag_value(const QString& tag, const Value&)
{
    check(tag, nullptr);
}

void AlarmBanners::on_routed_value(const RoutedValue& routed)
{
    // Most values are of a tag on one banner whose states are held, while
    // nothing else is due and the router's numbering is the one indexed:
    // that case is answered here, without the general check's work. Any
    // other case, or held states that are not current, take the check
    // (which finds the same and goes on).
    if (pending_count_ == 0 && built_ && !routed.tag.isEmpty() && session_.run_mode() && routed.watch >= 0 &&
        routed.watch_generation == by_watch_generation_ && by_watch_rebuilds_ == rebuilds_ &&
        std::size_t(routed.watch) < by_watch_.size() &&
        routed.watch_generation == session_.router().watch_generation()) {
        if (step_if_held(by_watch_[std::size_t(routed.watch)], routed.tag, &routed))
            return;
    }
    check(routed.tag, &routed);
}

std::span<AlarmBanners::TagUse> AlarmBanners::uses_of(const QString& tag, const RoutedValue* routed)
{
    const TagRouter& router = session_.router();
    if (routed && routed->watch >= 0 && routed->watch_generation == router.watch_generation()) {
        if (by_watch_generation_ != routed->watch_generation || by_watch_rebuilds_ != rebuilds_ ||
            by_watch_.empty()) {
            const std::vector<QString>& names = router.watched_names();
            by_watch_.assign(names.size(), {});
            for (std::size_t i = 0; i < names.size(); ++i)
                if (const auto it = by_tag_.find(names[i]); it != by_tag_.end())
                    by_watch_[i] = std::span<TagUse>(*it);
            by_watch_generation_ = routed->watch_generation;
            by_watch_rebuilds_ = rebuilds_;
        }
        if (std::size_t(routed->watch) < by_watch_.size())
            return by_watch_[std::size_t(routed->watch)];
    }
    const auto it = by_tag_.find(tag);
    return it == by_tag_.end() ? std::span<TagUse>() : std::span<TagUse>(*it);
}

bool AlarmBanners::keys_match(const List& alarms, const std::vector<std::pair<QString, QString>>& keys)
{
    if (std::size_t(alarms.size()) != keys.size())
        return false;
    const QString empty;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value& row = alarms[qsizetype(i)];
        const Dict d = row.is_dict() ? row.as_dict() : Dict();
        const Value* tag = d.find(u"tag");
        const Value* condition = d.find(u"condition");
        const QString& t = tag && tag->is_string() ? tag->as_string() : empty;
        const QString& c = condition && condition->is_string() ? condition->as_string() : empty;
        if (t != keys[i].first || c != keys[i].second)
            return false;
    }
    return true;
}

AlarmBanners::RowPositions AlarmBanners::rows_on(const std::vector<std::pair<QString, QString>>& keys,
                                                const QString& tag)
{
    RowPositions rows;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].first == tag)
            rows.push_back(i);
    return rows;
}

std::vector<std::pair<QString, QString>> AlarmBanners::keys_of(const List& alarms)
{
    std::vector<std::pair<QString, QString>> keys;
    keys.reserve(std::size_t(alarms.size()));
    for (const Value& row : alarms)
        keys.push_back(_alarm_key(row));
    return keys;
}

List& AlarmBanners::banner_log(Banner& banner)
{
    // log_for() raises the store's count (and, the first time, the
    // document's), so the counts are read again after it: only a change made
    // elsewhere has every banner read its list again.
    const Dict& members = session_.document().members();
    if (!members.same_object(seen_members_) || dict_change_count(members) != seen_members_changes_ ||
        dict_change_count(store_) != seen_store_changes_)
        ++log_epoch_;
    if (banner.log_epoch != log_epoch_) {
        banner.log = log_for(banner.summary.widget_id);
        banner.log_epoch = log_epoch_;
        seen_members_ = session_.document().members();
        seen_members_changes_ = dict_change_count(seen_members_);
        seen_store_changes_ = dict_change_count(store_);
    }
    return banner.log;
}

void AlarmBanners::note_foreign_writes()
{
    const std::uint64_t epoch = thread_write_epoch();
    if (epoch != seen_write_epoch_) {
        seen_write_epoch_ = epoch;
        ++quiet_;
        ++hold_epoch_;
    }
}

void AlarmBanners::absorb_own_writes()
{
    seen_write_epoch_ = thread_write_epoch();
}

void AlarmBanners::_check_alarm_banner_transitions(const QString& tag_name)
{
    check(tag_name, nullptr);
}

bool AlarmBanners::step_if_held(std::span<TagUse> hit, const QString& tag, const RoutedValue* routed)
{
    // Most tags are on one banner, and no banner is due for other reasons:
    // its held states, while current, are all the check needs.
    if (hit.size() != 1 || pending_count_ != 0)
        return false;
    note_foreign_writes();
    return held_step(hit.front(), tag, routed);
}

void AlarmBanners::check(const QString& tag_name, const RoutedValue* routed)
{
    if (tag_name.isEmpty() || !session_.run_mode())
        return;
    build_once();
    std::span<TagUse> hit = uses_of(tag_name, routed);
    if (step_if_held(hit, tag_name, routed))
        return;
    // A copy: an output write re-enters this check, and a rebuild there
    // replaces the index.
    QVarLengthArray<int, 16> due;
    for (const TagUse& use : hit)
        due.append(use.banner);
    // A banner is due for its own tags, and once after a rebuild found it
    // never evaluated or its rows edited since: those are evaluated whole.
    if (pending_count_ > 0) {
        for (int i = 0; i < int(banners_.size()); ++i)
            if (banners_[std::size_t(i)].pending && std::find(due.begin(), due.end(), i) == due.end())
                due.push_back(i);
        std::sort(due.begin(), due.end());
    }
    const std::size_t count = banners_.size();
    std::uint64_t rebuilds = rebuilds_;
    for (const int i : due) {
        // A rebuild during an earlier banner's output write may have shrunk the list.
        if (std::size_t(i) >= count || banners_.size() != count)
            break;
        note_foreign_writes();
        if (rebuilds != rebuilds_) {
            hit = uses_of(tag_name, nullptr);
            rebuilds = rebuilds_;
        }
        TagUse* use = nullptr;
        for (TagUse& u : hit)
            if (u.banner == i)
                use = &u;
        // Held states are current only for a banner evaluated since the last
        // rebuild, so never for a pending one. While they are, the rows, the
        // record and the log are as that evaluation left them: a value that
        // changes no state is passed by, one that does moves the rows whose
        // state it changed, and nothing else is read.
        if (use && held_step(*use, tag_name, routed))
            continue;
        Banner& b = banners_[std::size_t(i)];
        const bool whole = b.pending;
        if (whole) {
            b.pending = false;
            --pending_count_;
            use = nullptr;
        }
        // The record is live: its rows, cap and output are read as they are
        // now, again whenever the record may have changed.
        if (b.record_quiet != quiet_) {
            const std::uint64_t changes = dict_change_count(b.summary.record);
            if (b.record_changes != changes) {
                std::optional<AlarmBannerSummary> now = alarm_banner_summary(b.summary.record);
                if (!now)
                    continue;
                b.summary = std::move(*now);
                b.record_changes = changes;
                // Read through a const handle: the writable find counts as a change.
                const Value* alarms = std::as_const(b.summary.record).find(u"alarms");
                b.alarms_malformed = alarms && !alarms->is_list();
            }
            b.record_quiet = quiet_;
        }
        if (b.alarms_malformed) {
            if (!reported_malformed_.contains(b.summary.widget_id)
                && get_logger(u"alarms").warning("Alarm banner %s: its alarms are no list; it is not evaluated",
                                                 b.summary.widget_id))
                reported_malformed_.insert(b.summary.widget_id);
            continue;
        }
        evaluate(b, use, whole ? QString() : tag_name, whole ? nullptr : routed);
    }
}

bool AlarmBanners::held_step(TagUse& use, const QString& tag, const RoutedValue* routed)
{
    // The banner's own writes leave the conditions, the log, its cap and
    // the output's text as they were; anything else moves the quiet count.
    if (use.held_at != hold_epoch_ || !session_.document().members().same_object(seen_members_))
        return false;
    static const Value none;
    const TagRouter& router = session_.router();
    const Value* cached = routed ? router.current(*routed) : router.cached(tag);
    const Value& value = cached ? *cached : none;
    // The rows' states for the value, bit k for rows[k]. A number against
    // numbers: the value's number equals the condition's (a text value reads
    // its number from the text, so it takes the full match).
    std::uint64_t states = 0;
    const std::optional<double> x = use.held_numeric && !value.is_string() ? value.to_double() : std::nullopt;
    if (x) {
        for (qsizetype k = 0; k < use.held_numbers.size(); ++k)
            states |= std::uint64_t(*x == use.held_numbers[k]) << k;
    } else {
        const std::optional<double> number = display_number(value);
        const Tracking& t = *banners_[std::size_t(use.banner)].tracking;
        for (qsizetype k = 0; k < use.rows.size(); ++k)
            states |= std::uint64_t(row_matches(t, use.rows[k], value, number)) << k;
    }
    if (states == use.held_active)
        ++held_skips_;
    else
        step_held(banners_[std::size_t(use.banner)], use, states);
    return true;
}

void AlarmBanners::step_held(Banner& banner, TagUse& use, std::uint64_t states)
{
    // As evaluate() would find it: the rows unchanged since they were
    // stamped, the log within the cap, `use.rows` current, and each row on
    // the tag in the held state (no other tag's value evaluates it, and an
    // evaluation of every row would have made the held states stale).
    Tracking& t = *banner.tracking;
    const std::uint64_t changed = states ^ use.held_active;
    QString stamp;
    // In row order, as the rows' check raises them.
    for (qsizetype k = 0; k < use.rows.size(); ++k) {
        if (!((changed >> k) & 1U))
            continue;
        if ((states >> k) & 1U)
            raise_row(banner, t, use.rows[k], stamp);
        else
            clear_row(banner, t, use.rows[k]);
    }
    use.held_active = states;
    ++held_steps_;
    absorb_own_writes();
    write_active_message(banner);
}

void AlarmBanners::raise_row(Banner& banner, Tracking& t, std::size_t row, QString& stamp)
{
    if (stamp.isEmpty())
        stamp = now_text_ ? now_text_() : local_now_text();
    t.current_entry[row] = alarm_log_raise_within(banner.log, t.fields[row], stamp, banner.summary.max_log_entries);
    t.prev_active[row] = true;
}

void AlarmBanners::clear_row(Banner& banner, Tracking& t, std::size_t row)
{
    alarm_log_clear(banner.log, t.current_entry[row]);
    t.current_entry[row] = Value();
    t.prev_active[row] = false;
}

bool AlarmBanners::row_matches(const Tracking& t, std::size_t row, const Value& value,
                               const std::optional<double>& number) noexcept
{
    const std::optional<MatchTarget>& target = t.targets[row];
    return target && value_matches(value, number, *target);
}

void AlarmBanners::hold_states(TagUse& use, const Tracking& t) const
{
    constexpr qsizetype kBits = 64;
    if (use.rows.size() > kBits) {
        use.held_at = 0;  // never current: the hold count starts at 1
        return;
    }
    use.held_at = hold_epoch_;
    std::uint64_t active = 0;
    for (qsizetype k = 0; k < use.rows.size(); ++k)
        active |= std::uint64_t(t.prev_active[use.rows[k]]) << k;
    use.held_active = active;
    use.held_numeric = true;
    use.held_numbers.resize(use.rows.size());
    for (qsizetype k = 0; k < use.rows.size() && use.held_numeric; ++k) {
        const std::optional<MatchTarget>& target = t.targets[use.rows[k]];
        if (!target || target->matches_nothing)
            use.held_numbers[k] = std::numeric_limits<double>::quiet_NaN();
        else if (target->number)
            use.held_numbers[k] = *target->number;
        else
            use.held_numeric = false;  // a text condition: compared as text
    }
}

void AlarmBanners::evaluate(Banner& banner, TagUse* use, const QString& changed_tag, const RoutedValue* routed)
{
    const AlarmBannerSummary& summary = banner.summary;
    const List& alarms = summary.alarms;
    List& log = banner_log(banner);
    Tracking& t = *banner.tracking;
    // Open entries held as handles are into the log they were raised in.
    if (!t.open_log.same_object(log)) {
        for (Value& e : t.current_entry)
            e = alarm_log_record(t.open_log, e);
        t.open_log = log;
    }

    // Carry-over: a row keeps the state of the row with its identity, paired
    // in order; rows that changed identity start inactive. Every row is
    // evaluated after any row changed; otherwise only a row's own tag can
    // change its state.
    const bool quiet = t.rows_quiet == quiet_ && t.rows_list.same_object(alarms);
    const bool unchanged = t.tracked && (quiet || records_unchanged(alarms, t.row_stamps));
    const bool same_rows = unchanged || (t.tracked && keys_match(alarms, t.keys));
    if (!unchanged) {
        t.row_stamps = record_stamps(alarms);
        // What decides a row's state, read once while the row is unchanged:
        // the condition of a usable row with a tag (others are never active).
        t.targets.assign(std::size_t(alarms.size()), std::nullopt);
        t.fields.assign(std::size_t(alarms.size()), nullptr);
        for (qsizetype i = 0; i < alarms.size(); ++i) {
            const Value& row = alarms[i];
            if (alarm_row_usable(row) && !str(row, u"tag").isEmpty()) {
                t.targets[std::size_t(i)].emplace(row.as_dict().get(u"condition", Value(QString())));
                t.fields[std::size_t(i)] = std::make_shared<const AlarmOccurrenceFields>(alarm_occurrence_fields(row));
            }
        }
    }
    if (!t.rows_list.same_object(alarms))
        t.rows_list = alarms;
    t.rows_quiet = quiet_;
    const bool every_row = changed_tag.isEmpty() || !unchanged;
    // Read from what is at hand: the rows list itself is one more fetch.
    const std::size_t n = t.targets.size();
    if (!same_rows) {
        const std::vector<std::pair<QString, QString>> keys = keys_of(alarms);
        std::map<std::pair<QString, QString>, std::vector<std::pair<bool, Value>>> pool;
        if (t.tracked && t.prev_active.size() == t.keys.size())
            for (std::size_t i = 0; i < t.keys.size(); ++i)
                pool[t.keys[i]].emplace_back(t.prev_active[i], t.current_entry[i]);
        std::map<std::pair<QString, QString>, std::size_t> taken;
        std::vector<bool> flags(n, false);
        std::vector<Value> entries(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto p = pool.find(keys[i]);
            if (p == pool.end())
                continue;
            std::size_t& k = taken[keys[i]];
            if (k < p->second.size()) {
                flags[i] = p->second[k].first;
                entries[i] = p->second[k].second;
                ++k;
            }
        }
        t.prev_active = std::move(flags);
        t.current_entry = std::move(entries);
        t.keys = keys;
        ++t.keys_generation;
        t.tracked = true;
        // Orphans: an active record that no row holds open any more is closed.
        QSet<const void*> open;
        for (const Value& e : t.current_entry)
            if (const Value record = alarm_log_record(log, e); record.is_dict())
                open.insert(record.as_dict().identity());
        for (Value& rec : log)
            if (rec.is_dict() && flag(rec, u"active") && !open.contains(rec.as_dict().identity()))
                rec.as_dict().set(QStringLiteral("active"), Value(false));
    }

    // A log left within the cap by the last evaluation, with nothing else
    // written since, still is.
    if (!quiet || banner.trimmed_quiet != quiet_ || banner.trimmed_log_epoch != banner.log_epoch)
        alarm_log_trim(log, summary.max_log_entries);

    QString stamp;
    // Row i against its tag's value (none when the router holds no value).
    const auto evaluate_row = [&](std::size_t i, const Value& value, const std::optional<double>& number) {
        const bool active = row_matches(t, i, value, number);
        const bool was = t.prev_active[i];
        if (active && !was)
            raise_row(banner, t, i, stamp);
        else if (!active && was)
            clear_row(banner, t, i);
    };
    // Nothing below writes a tag: a cached value stays where it is meanwhile.
    static const Value none;
    const TagRouter& router = session_.router();
    if (every_row) {
        ++hold_epoch_;
        for (std::size_t i = 0; i < n; ++i) {
            const Value* cached = t.targets[i] ? router.cached(t.keys[i].first) : nullptr;
            const Value& value = cached ? *cached : none;
            evaluate_row(i, value, display_number(value));
        }
    } else {
        // The rows on the changed tag share its value.
        if (use && use->keys_generation != t.keys_generation) {
            // Copied in, not move-assigned: Qt 6.4's move assignment loses
            // the heap buffer the target already holds (more rows than fit
            // in place).
            const RowPositions rows = rows_on(t.keys, changed_tag);
            use->rows.clear();
            use->rows.append(rows.constData(), rows.size());
            use->keys_generation = t.keys_generation;
        }
        const RowPositions scanned = use ? RowPositions() : rows_on(t.keys, changed_tag);
        const RowPositions& rows = use ? use->rows : scanned;
        if (!rows.empty()) {
            const Value* cached = routed ? router.current(*routed) : router.cached(changed_tag);
            const Value& value = cached ? *cached : none;
            const std::optional<double> number = display_number(value);
            for (const std::size_t i : rows)
                evaluate_row(i, value, number);
        }
        if (use)
            hold_states(*use, t);
    }

    banner.trimmed_quiet = quiet_;
    banner.trimmed_log_epoch = banner.log_epoch;
    absorb_own_writes();
    write_active_message(banner);
}

void AlarmBanners::write_active_message(Banner& banner)
{
    // What follows only reads until the output write, which runs others' code.
    const AlarmBannerSummary& summary = banner.summary;
    if (summary.active_message_out_tag.isEmpty())
        return;
    const List& alarms = summary.alarms;
    const List& log = banner.log;
    Tracking& t = *banner.tracking;
    const std::size_t n = t.targets.size();
    // The newest open alarm's current message; a record no longer in the log
    // counts as older than every one in it, ties go to the first row.
    std::vector<std::size_t> open_rows;
    for (std::size_t i = 0; i < n; ++i)
        if (t.prev_active[i] && !t.current_entry[i].is_null())
            open_rows.push_back(i);
    QString message;
    if (open_rows.size() == 1) {
        message = str(alarms[qsizetype(open_rows.front())], u"message");
    } else if (open_rows.size() > 1) {
        std::size_t best = open_rows.front();
        qsizetype best_pos = alarm_log_position(log, t.current_entry[best]);
        for (std::size_t k = 1; k < open_rows.size(); ++k) {
            const qsizetype pos = alarm_log_position(log, t.current_entry[open_rows[k]]);
            if (pos > best_pos) {
                best_pos = pos;
                best = open_rows[k];
            }
        }
        message = str(alarms[qsizetype(best)], u"message");
    }
    if (t.written && t.written_text == message)
        return;
    t.written = true;
    t.written_text = message;
    // `banner` and `log` may move when the nested check rebuilds: nothing
    // reads them after.
    const QString out_tag = summary.active_message_out_tag;
    session_.router().write(out_tag, Value(message), WriteOrigin::Logic);
}

}  // namespace hmi
