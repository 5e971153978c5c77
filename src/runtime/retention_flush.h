// RetentionFlush: saving the retentive internal tags now. The soft PLC's
// scan saves them after SHUTDOWN when Run mode ends, and the connections
// with the soft PLC's own retentive values; the session owns the store and
// hands each of them only this.
#pragma once

namespace hmi {

class RetentionFlush {
public:
    virtual ~RetentionFlush() = default;
    // Saves the internal tags' retentive values (the session's call of the
    // same name).
    virtual void _flush_internal_retention() = 0;
};

}  // namespace hmi
