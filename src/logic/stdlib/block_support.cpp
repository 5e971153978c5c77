/*
 * Matches the named inputs of a block call to the block's declared inputs, and supplies the
 * comparison and addition rules blocks share. bind_inputs is the reference matcher; bind_call_site
 * runs it once on placeholder values to record positions, and InputBinding::bind runs it only when
 * none of its remembered sites fits. Bound inputs are pointers, either to the caller's values or
 * to defaults inside the spec, so both must outlive the use of the result.
 */
#include "logic/stdlib/block_support.h"

#include "core/pycompat.h"

#include <QStringBuilder>

#include <limits>


namespace hmi::logic::stdlib {

QString unexpected_input_message(const QString& name)
{
    return u"update() got an unexpected keyword argument '" % name % u'\'';
}

QString missing_inputs_message(const QStringList& names)
{
    QString list;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Two names give "'A' and 'B'"; three give "'A', 'B', and 'C'", with a comma before the
        // "and".
        if (i > 0)
            list += names.size() == 2 ? u" and " : (i + 1 == names.size() ? u", and " : u", ");
        list += u'\'' % names[i] % u'\'';
    }
    return u"update() missing " % QString::number(names.size()) % u" required positional argument" %
           (names.size() == 1 ? u"" : u"s") % u": " % list;
}

bool bind_inputs(const BlockSpec& spec, std::span<const FbArgument> args, BlockArgs& out, QString& message)
{
    // Indexed by input, so the spec may have at most kMaxBlockInputs of them; add_block refuses
    // larger ones.
    std::array<bool, kMaxBlockInputs> given{};
    for (const FbArgument& a : args) {
        std::size_t i = 0;
        while (i < spec.inputs.size() && spec.inputs[i].name != *a.name)
            ++i;
        if (i == spec.inputs.size()) {
            // Returning at once makes an unknown name win over missing inputs, which are only
            // looked for after every argument has matched.
            message = unexpected_input_message(*a.name);
            return false;
        }
        // A later argument with the same name overwrites the earlier pointer.
        out[i] = a.value;
        given[i] = true;
    }
    QStringList missing;
    for (std::size_t i = 0; i < spec.inputs.size(); ++i) {
        if (given[i])
            continue;
        if (spec.inputs[i].required)
            missing << spec.inputs[i].name;
        else
            out[i] = &spec.inputs[i].fallback;
    }
    if (!missing.empty()) {
        message = missing_inputs_message(missing);
        return false;
    }
    return true;
}

void bind_call_site(const BlockSpec& spec, std::span<const QString* const> names, FbBinding& binding)
{
    binding = FbBinding{};
    // Sources are stored as 16-bit positions, so a site with more than 32767 names keeps the
    // default binding.
    if (names.size() > std::size_t(std::numeric_limits<std::int16_t>::max()))
        return;  // binds by name at every call
    binding.by_name = false;
    binding.inputs = int(spec.inputs.size());
    binding.source.fill(-1);
    // Must not be resized after this point, because the arguments hold pointers to its elements
    // and the positions are computed from them.
    std::vector<StValue> values(names.size());  // stand-ins: only their positions matter
    std::vector<FbArgument> args;
    args.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k)
        args.push_back({names[k], &values[k]});
    BlockArgs in{};
    QString message;
    if (!bind_inputs(spec, args, in, message)) {
        // The error is kept in the binding, and update_bound reports it at each call without
        // matching names again.
        binding.status = FbStatus::TypeError;
        binding.message = std::move(message);
        return;
    }
    for (std::size_t i = 0; i < spec.inputs.size(); ++i) {
        // A pointer into values means the site named this input; one to a spec default leaves -1,
        // which update_bound reads as "use the fallback". For inputs IN, PT and a site naming PT,
        // IN, the sources become 1, 0.
        if (in[i] >= values.data() && in[i] < values.data() + values.size())
            binding.source[i] = std::int16_t(in[i] - values.data());
    }
}

bool InputBinding::bind(const BlockSpec& spec, std::span<const FbArgument> args, BlockArgs& out,
                        QString& message)
{
    for (const Site& site : sites_) {
        // An unused entry has count -1 and so matches no call.
        if (site.count != int(args.size()))
            continue;
        bool same = true;
        // The size is compared too, since texts of different length could start at the same
        // address. Equal texts stored at different addresses merely miss here and go through
        // bind_inputs.
        for (std::size_t k = 0; k < args.size() && same; ++k)
            same = args[k].name->constData() == site.names[k].constData() &&
                   args[k].name->size() == site.names[k].size();
        if (!same)
            continue;
        // Only successful matches are remembered, so an input not given here is an optional one
        // and has a default.
        for (std::size_t i = 0; i < spec.inputs.size(); ++i) {
            if (!site.given[i])
                out[i] = &spec.inputs[i].fallback;
        }
        for (std::size_t k = 0; k < args.size(); ++k)
            out[site.index[k]] = args[k].value;
        return true;
    }
    if (!bind_inputs(spec, args, out, message))
        return false;
    // Remember the match for the next call from the same site. A name given
    // twice reaches a block once (the call keeps the last value), so every
    // argument has its own input, and a bound call has no more arguments
    // than the block has inputs.
    Site& site = sites_[std::size_t(next_)];
    // Entries are replaced in turn, 0, 1, 2, 3, then 0 again, however recently they were used.
    next_ = (next_ + 1) % kSites;
    site.count = int(args.size());
    site.given.fill(false);
    for (std::size_t k = 0; k < args.size(); ++k) {
        site.names[k] = *args[k].name;
        std::size_t i = 0;
        // Needs no bounds check, as bind_inputs has just found every one of these names in the
        // spec.
        while (spec.inputs[i].name != *args[k].name)
            ++i;
        site.index[k] = std::uint8_t(i);
        site.given[i] = true;
    }
    return true;
}

// ---------------------------------------------------------------- value rules

std::optional<int> compare(const StValue& a, const StValue& b, const char* op)
{
    if (a.is_number() && b.is_number()) {
        if (a.kind() == ValueKind::Real && b.kind() == ValueKind::Real) {
            const double x = a.as_real();
            const double y = b.as_real();
            if (x < y)
                return -1;
            if (x > y)
                return 1;
            if (x == y)
                return 0;
            // With a NaN on either side all three tests above fail, so there is no order to
            // report.
            return std::nullopt;
        }
        if (a.kind() == ValueKind::Real) {
            const auto c = compare_int_real(b.integer(), a.as_real());
            // The helper takes the integer first, so the operands are swapped and the sign turned
            // back: for 2.5 against 3 it compares 3 with 2.5, gets 1, and the result is -1.
            return c ? std::optional<int>(-*c) : std::nullopt;
        }
        if (b.kind() == ValueKind::Real)
            return compare_int_real(a.integer(), b.as_real());
        const std::int64_t x = a.integer();
        const std::int64_t y = b.integer();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_string() && b.is_string())
        return compare_code_points(a.as_string(), b.as_string());
    // Reached for mixed pairs such as a text and a number; it throws, so no value is returned
    // after it.
    fail_type(u'\'' % QString::fromLatin1(op) % u"' not supported between instances of '" % kind_name(a) %
               u"' and '" % kind_name(b) % u'\'');
}

StValue plus(const StValue& v, std::int64_t k)
{
    if (v.is_integer()) {
        std::int64_t r;
        // The builtin detects overflow without wrapping: 9223372036854775807 + 1 ends in a fault.
        // add_to also lands here when its inline addition overflows, which leaves its value
        // unchanged.
        if (__builtin_add_overflow(v.integer(), k, &r))
            fail(u"Integer overflow: " % QString::number(v.integer()) % u" + " % QString::number(k) %
                        u" is beyond the 64-bit range");
        return StValue::from_int(r);
    }
    if (v.kind() == ValueKind::Real)
        return StValue::from_real(v.as_real() + double(k));
    fail_type(u"unsupported operand type(s) for +: '" % kind_name(v) % u"' and 'INT'");
}

}  // namespace hmi::logic::stdlib
