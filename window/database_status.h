#pragma once

#include <filesystem>
#include <memory>

#include <QLabel>
#include <QString>

namespace fifo::results_db {
class Forwarder;
}

namespace fifo::window {

// The setting that names the results database the window forwards its recorded runs to
// (QSettings, an administrator's preset for a fleet of bench PCs); unset: none. It holds
// no password and is shown in no dialog.
inline constexpr const char* databaseUrlKey = "Database/url";

// The status bar's database part, and the forwarding behind it: with Database/url set,
// each recorded run's record goes into that database when the run ends, and at start-up
// every record of the records folder not fully imported yet; the work is done on a
// thread of the forwarder's own (results_db::Forwarder), and this part only shows where
// it stands ("Database: up to date", "Database: 3 runs waiting (server unreachable, next
// try 21:40)"), the last error in its tool tip. Hidden when no database is set.
class DatabaseStatus final : public QLabel {
    Q_OBJECT

  public:
    // Reads Database/url; a URL that cannot be used (one that holds a password) is
    // refused: the part says "Database: not used" in red, and refusal() and its tool tip
    // say why and where the password goes instead.
    DatabaseStatus(const std::filesystem::path& recordsFolder, QWidget* parent = nullptr);
    ~DatabaseStatus() override;

    // A recorded run has ended with its record's run_end on the disk.
    void runEnded(const std::filesystem::path& record);

    // Why Database/url is not used; empty when it is, or when it is unset.
    const QString& refusal() const { return refusal_; }
    bool forwarding() const { return forwarder_ != nullptr; }

  private:
    void refresh();

    std::unique_ptr<results_db::Forwarder> forwarder_;
    QString refusal_;
};

}  // namespace fifo::window
