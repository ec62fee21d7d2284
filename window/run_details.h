#pragma once

#include <array>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "run/run_description.h"

class QLabel;
class QLineEdit;

namespace fifo::window {

// What the operator says about the runs to come, as Run > Run Details… keeps it: each
// text as given, empty when not given.
struct RunDetailTexts {
    enum Field { operatorName, station, lot, serial, note, fieldCount };

    std::array<QString, fieldCount> text;
    // Why the settings file's value of a field cannot be recorded as it stands there
    // (bytes that are not UTF-8, a value that is no text), its text then empty; empty
    // for a text given in the dialog.
    std::array<QString, fieldCount> unreadable;

    // The settings key of `field` in the group RunDetails, and its name in messages.
    static QString key(Field field);
    static QString name(Field field);
    // The most bytes of UTF-8 the field takes: the note's limit, or every other's.
    static std::size_t maxBytes(Field field);

    // Why `field`'s text cannot be recorded, empty when it can (an empty text is none
    // given): the run core's rule for every run detail, the console's too, on the bytes
    // as the settings file holds them (`unreadable`).
    QString problem(Field field) const;
    // The results pane's start-up line for each field whose preset no run can record
    // ("Error, run details: ..."), in the fields' order.
    std::vector<std::string> presetProblemLines() const;

    // For the record of a run on board `board`: the header, the station this computer's
    // name when none is given, and the serial number as that board's. Texts with a
    // problem are left out.
    run::RunDetails forRun(int board) const;
};

// The details as kept (QSettings, group RunDetails) or preset by an administrator; the
// station, when neither gives one, this computer's name (run::defaultStation). Reads,
// never writes.
RunDetailTexts keptRunDetails();
// The station when the operator gives none: the administrator's preset, else this
// computer's name.
QString defaultRunStation();
// Keeps `details` as the operator confirmed them. A text that is what the settings would
// give without the operator's own (the preset, or for the station the computer's name)
// is not stored, and a key of the operator's that is no longer needed is removed, so
// confirming what was shown stores nothing; an empty station is the default station.
// Empty when kept (or nothing needed storing), else why not, naming the file.
QString keepRunDetails(const RunDetailTexts& details);

// Run > Run Details…: Operator, Station, Lot, Serial and Note. OK keeps them only when
// every text can be recorded; otherwise the dialog says which one is wrong and why, puts
// the cursor in it and stays open.
class RunDetailsDialog final : public QDialog {
    Q_OBJECT

  public:
    RunDetailsDialog(const RunDetailTexts& shown, QWidget* parent);

    QLineEdit* edit(RunDetailTexts::Field field) const { return edits_[field]; }
    QLabel* problemLabel() const { return problem_; }
    RunDetailTexts texts() const;

    void accept() override;

  private:
    std::array<QLineEdit*, RunDetailTexts::fieldCount> edits_{};
    QLabel* problem_ = nullptr;
};

}  // namespace fifo::window
