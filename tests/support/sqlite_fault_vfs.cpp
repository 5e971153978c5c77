#include "support/sqlite_fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace hmi::test {

namespace {

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_io;
std::atomic<int> g_write_countdown{0};
std::atomic<int> g_sync_countdown{0};
std::atomic<bool> g_fail_all_writes{false};
std::atomic<bool> g_fired{false};

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<FaultFile*>(f)->real;
}

// True when this call must fail: an armed countdown reaching zero.
bool tick(std::atomic<int>& countdown)
{
    int n = countdown.load();
    while (n > 0) {
        if (countdown.compare_exchange_weak(n, n - 1))
            return n == 1;
    }
    return false;
}

int x_close(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}
int x_read(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off)
{
    return real(f)->pMethods->xRead(real(f), buf, amt, off);
}
int x_write(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off)
{
    if (g_fail_all_writes.load() || tick(g_write_countdown)) {
        g_fired = true;
        return SQLITE_IOERR_WRITE;
    }
    return real(f)->pMethods->xWrite(real(f), buf, amt, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags)
{
    if (tick(g_sync_countdown)) {
        g_fired = true;
        return SQLITE_IOERR_FSYNC;
    }
    return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int x_device_characteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int del)
{
    return real(f)->pMethods->xShmUnmap(real(f), del);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int amt, void** out)
{
    return real(f)->pMethods->xFetch(real(f), off, amt, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p)
{
    return real(f)->pMethods->xUnfetch(real(f), off, p);
}

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    auto* f = reinterpret_cast<FaultFile*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = g_real->xOpen(g_real, name, f->real, flags, out_flags);
    f->base.pMethods = (rc == SQLITE_OK && f->real->pMethods) ? &g_io : nullptr;
    return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir)
{
    return g_real->xDelete(g_real, name, sync_dir);
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}
void* v_dl_open(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}
void v_dl_error(sqlite3_vfs*, int n, char* out)
{
    g_real->xDlError(g_real, n, out);
}
void (*v_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void)
{
    return g_real->xDlSym(g_real, h, sym);
}
void v_dl_close(sqlite3_vfs*, void* h)
{
    g_real->xDlClose(g_real, h);
}
int v_randomness(sqlite3_vfs*, int n, char* out)
{
    return g_real->xRandomness(g_real, n, out);
}
int v_sleep(sqlite3_vfs*, int us)
{
    return g_real->xSleep(g_real, us);
}
int v_current_time(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}
int v_last_error(sqlite3_vfs*, int n, char* out)
{
    return g_real->xGetLastError(g_real, n, out);
}
int v_current_time64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

}  // namespace

SqliteFaultVfs::SqliteFaultVfs()
{
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    if (!g_real || g_real->iVersion < 2)
        throw std::runtime_error("no usable default SQLite VFS");
    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "tornelo_fault";
    g_vfs.xOpen = v_open;
    g_vfs.xDelete = v_delete;
    g_vfs.xAccess = v_access;
    g_vfs.xFullPathname = v_full_pathname;
    g_vfs.xDlOpen = v_dl_open;
    g_vfs.xDlError = v_dl_error;
    g_vfs.xDlSym = v_dl_sym;
    g_vfs.xDlClose = v_dl_close;
    g_vfs.xRandomness = v_randomness;
    g_vfs.xSleep = v_sleep;
    g_vfs.xCurrentTime = v_current_time;
    g_vfs.xGetLastError = v_last_error;
    g_vfs.xCurrentTimeInt64 = v_current_time64;

    g_io = sqlite3_io_methods{};
    g_io.iVersion = 3;
    g_io.xClose = x_close;
    g_io.xRead = x_read;
    g_io.xWrite = x_write;
    g_io.xTruncate = x_truncate;
    g_io.xSync = x_sync;
    g_io.xFileSize = x_file_size;
    g_io.xLock = x_lock;
    g_io.xUnlock = x_unlock;
    g_io.xCheckReservedLock = x_check_reserved;
    g_io.xFileControl = x_file_control;
    g_io.xSectorSize = x_sector_size;
    g_io.xDeviceCharacteristics = x_device_characteristics;
    g_io.xShmMap = x_shm_map;
    g_io.xShmLock = x_shm_lock;
    g_io.xShmBarrier = x_shm_barrier;
    g_io.xShmUnmap = x_shm_unmap;
    g_io.xFetch = x_fetch;
    g_io.xUnfetch = x_unfetch;

    g_write_countdown = 0;
    g_sync_countdown = 0;
    g_fail_all_writes = false;
    g_fired = false;
    sqlite3_vfs_register(&g_vfs, 1);
}

SqliteFaultVfs::~SqliteFaultVfs()
{
    sqlite3_vfs_unregister(&g_vfs);
    sqlite3_vfs_register(g_real, 1);
}

void SqliteFaultVfs::fail_write_at(int n)
{
    g_fired = false;
    g_write_countdown = n;
}

void SqliteFaultVfs::fail_sync_at(int n)
{
    g_fired = false;
    g_sync_countdown = n;
}

void SqliteFaultVfs::fail_all_writes(bool on)
{
    g_fired = false;
    g_fail_all_writes = on;
}

bool SqliteFaultVfs::fired() const
{
    return g_fired.load();
}

}  // namespace hmi::test
