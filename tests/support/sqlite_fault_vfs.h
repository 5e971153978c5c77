// A SQLite VFS over the default one that fails chosen writes and syncs, for
// fault-loop tests: fail the Nth write (or sync) for N = 1, 2, ... until
// nothing fires, and check that the file always holds the old or the new
// state, never a torn one.
//
// While an instance lives it is the process's default VFS, so connections
// opened after its construction go through it. Close those connections before
// it is destroyed. One instance at a time.
#pragma once

namespace hmi::test {

class SqliteFaultVfs {
public:
    SqliteFaultVfs();
    ~SqliteFaultVfs();
    SqliteFaultVfs(const SqliteFaultVfs&) = delete;
    SqliteFaultVfs& operator=(const SqliteFaultVfs&) = delete;

    // The nth write (counted from this call, any file of any connection)
    // fails with an I/O error; 0 disarms.
    void fail_write_at(int n);
    // The nth sync fails; 0 disarms.
    void fail_sync_at(int n);
    // Every write fails until switched off.
    void fail_all_writes(bool on);
    // Whether an armed fault has fired since the last arming.
    bool fired() const;
};

}  // namespace hmi::test
