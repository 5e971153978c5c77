// A file size limit for this process while the object lives, as a full disk
// would be: a write past `bytes` comes back short (SIGXFSZ is ignored, so it
// does not end the process). The old limit and handler come back at the end.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace hmi::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        active_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        active_ = active_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool active_ = false;
};

}  // namespace hmi::test
