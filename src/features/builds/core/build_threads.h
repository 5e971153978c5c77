// The worker threads of the two build commands. Each runs its builds and
// reports once, through a queued signal, on the thread that receives it; it
// touches no widget and no project data.
#pragma once

#include <QString>
#include <QThread>

namespace hmi {

class BuildRuntimeThread : public QThread {
    Q_OBJECT

public:
    BuildRuntimeThread(QString root_dir, bool build_windows, bool build_linux)
        : _root_dir(std::move(root_dir)), _build_windows(build_windows), _build_linux(build_linux)
    {
    }

signals:
    // The Windows folder and installer, the Linux/Pi folder and its package;
    // a target that was not built gives empty texts.
    void finished_ok(const QString& windows_dir, const QString& installer, const QString& linux_dir,
                     const QString& linux_package);
    void finished_err(const QString& message);

protected:
    void run() override;

private:
    QString _root_dir;
    bool _build_windows;
    bool _build_linux;
};

class BuildDevToolThread : public QThread {
    Q_OBJECT

public:
    explicit BuildDevToolThread(QString root_dir) : _root_dir(std::move(root_dir)) {}

signals:
    // The designer folder and its installable package.
    void finished_ok(const QString& designer_dir, const QString& installer);
    void finished_err(const QString& message);

protected:
    void run() override;

private:
    QString _root_dir;
};

}  // namespace hmi
