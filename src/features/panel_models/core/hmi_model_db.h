// The installation's list of HMI panel models: one SQLite file shared by
// every project, in the folder "hmi_model_authority" of the program's folder.
//
// A model is a record (HmiModel): `id` (integer), `name` (text, unique,
// case-sensitive), `size` (free text, or null), `width` and `height` (pixels).
// Projects keep the chosen model's name, never its id.
//
// The connection is opened by the first operation and kept until the store
// is destroyed; a failed open is retried by the next operation. The built-in
// models are written once per file, marked by the file's user_version, so a
// model the user deleted or renamed afterwards stays as the user left it.
// No operation trims or checks its arguments; errors reach the caller as
// DatabaseError (a taken name: is_duplicate_name).
#pragma once

#include "core/database.h"
#include "core/value.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hmi {

inline constexpr int HMI_MODELS_SCHEMA_VERSION = 1;
inline constexpr QStringView HMI_MODELS_DIR_NAME = u"hmi_model_authority";
inline constexpr QStringView HMI_MODELS_FILE_NAME = u"hmi_models.db";

struct BuiltinModel {
    QStringView name;
    QStringView size;
    int width;
    int height;
};
// Written into every new file, in this order.
extern const BuiltinModel TORNELO_MODELS[4];
// Rows that earlier versions wrote as placeholders; removed by the seeding.
extern const QStringView OLD_PLACEHOLDER_MODELS[3];

// Whether `dir` can hold the database: created when missing, and a probe file
// can be written and removed there.
using DirWritableProbe = std::function<bool(const QString& dir)>;
bool dir_is_writable(const QString& dir);

// "hmi_models.db" in "hmi_model_authority" of `app_dir`, or of the
// per-machine data folder when the probe says the program's folder cannot be
// written (an installation where a standard user may not write).
QString panel_model_db_path(const QString& app_dir, const DirWritableProbe& writable = dir_is_writable);

// True for the error of a name that another model already has.
bool is_duplicate_name(const DatabaseError& e);

class PanelModelDatabase {
public:
    explicit PanelModelDatabase(QString path);
    ~PanelModelDatabase();
    PanelModelDatabase(const PanelModelDatabase&) = delete;
    PanelModelDatabase& operator=(const PanelModelDatabase&) = delete;

    const QString& path() const noexcept { return path_; }

    // Every model, ordered by name ignoring ASCII letter case.
    List list_models();
    std::optional<Dict> get_model(std::int64_t model_id);
    // The new row's id.
    std::int64_t add_model(const QString& name, const QString& size, int width, int height);
    // An id that no row has changes nothing.
    void update_model(std::int64_t model_id, const QString& name, const QString& size, int width, int height);
    void delete_model(std::int64_t model_id);

private:
    std::shared_ptr<Database> connection();
    void seed(Database& db);

    QString path_;
    std::shared_ptr<Database> conn_;
};

}  // namespace hmi
