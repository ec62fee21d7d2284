#include "window/run_details.h"

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSettings>
#include <QVBoxLayout>

namespace fifo::window {

namespace {

const QString group = QStringLiteral("RunDetails");

using Field = RunDetailTexts::Field;

constexpr Field fields[] = {RunDetailTexts::operatorName, RunDetailTexts::station,
                            RunDetailTexts::lot, RunDetailTexts::serial, RunDetailTexts::note};

// A run detail as a settings file holds it: the text, and why it cannot be recorded
// when the file's value is no text that the run core's rule could accept as it stands.
struct SettingValue {
    QString text;
    QString problem;
};

// The INI files that QSettings reads, in its fallback order, from `scope` on.
std::vector<QString> settingsFiles(QSettings::Scope scope) {
    std::vector<QString> files;
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    for (const QSettings::Scope s : {QSettings::UserScope, QSettings::SystemScope}) {
        if (s == QSettings::UserScope && scope == QSettings::SystemScope) {
            continue;
        }
        files.push_back(QSettings(QSettings::IniFormat, s, organization, application).fileName());
        files.push_back(QSettings(QSettings::IniFormat, s, organization).fileName());
    }
    return files;
}

// The bytes of `key`'s value in the group RunDetails of the first of `files` that has
// it, as the file holds them (the line after "=", without the blanks around it and the
// quotes of a quoted value): what Qt reads as UTF-8, putting U+FFFD for bytes that are
// not. None when no file has the key.
std::optional<std::string> valueBytes(const std::vector<QString>& files, const QString& key) {
    const QByteArray section = '[' + group.toUtf8() + ']';
    const QByteArray name = key.toUtf8();
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        bool inGroup = false;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith('[')) {
                inGroup = line == section;
                continue;
            }
            const qsizetype equals = line.indexOf('=');
            if (!inGroup || equals < 0 || line.left(equals).trimmed() != name) {
                continue;
            }
            QByteArray value = line.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value.toStdString();
        }
    }
    return std::nullopt;
}

// Why the bytes that Qt read as `text` cannot be recorded: a U+FFFD in the text stands
// for bytes of the file that are not UTF-8, unless the file holds the character itself.
QString undecodedProblem(const QString& text, const std::vector<QString>& files,
                         const QString& key) {
    if (!text.contains(QChar::ReplacementCharacter)) {
        return {};
    }
    const std::optional<std::string> bytes = valueBytes(files, key);
    return bytes ? QString::fromStdString(run::detailEncodingProblem(*bytes)) : QString();
}

// `field`'s value in `settings` (its group RunDetails begun), which reads the files of
// `scope` on. An INI value with an unquoted comma reads as a list; it stands for the text
// as written, the comma after each item and one blank. A value that Qt reads as another
// type (@Rect(1 2 3 4), @Variant(...)) is no text; @ByteArray(...) is its bytes.
SettingValue settingValue(const QSettings& settings, QSettings::Scope scope, Field field) {
    const QString key = RunDetailTexts::key(field);
    const QVariant value = settings.value(key);
    SettingValue setting;
    switch (value.typeId()) {
        case QMetaType::QStringList:
            setting.text = value.toStringList().join(QStringLiteral(", "));
            break;
        case QMetaType::QString:
            setting.text = value.toString();
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            setting.problem =
                QString::fromStdString(run::detailEncodingProblem(bytes.toStdString()));
            if (setting.problem.isEmpty()) {
                setting.text = QString::fromUtf8(bytes);
            }
            return setting;
        }
        default:
            setting.problem = QStringLiteral("the value is not a text but a %1")
                                  .arg(QString::fromLatin1(value.metaType().name()));
            return setting;
    }
    setting.problem = undecodedProblem(setting.text, settingsFiles(scope), key);
    if (!setting.problem.isEmpty()) {
        setting.text.clear();
    }
    return setting;
}

QString settingText(const QSettings& settings, QSettings::Scope scope, Field field) {
    const SettingValue setting = settingValue(settings, scope, field);
    return setting.problem.isEmpty() ? setting.text : QString();
}

QString hostStation() {
    const std::optional<std::string> station = run::defaultStation();
    return station ? QString::fromStdString(*station) : QString();
}

// What `field` is without the operator's own setting: the administrator's preset, or for
// the station this computer's name.
QString withoutOwn(const QSettings& preset, Field field) {
    const QString key = RunDetailTexts::key(field);
    QString text =
        preset.contains(key) ? settingText(preset, QSettings::SystemScope, field) : QString();
    if (field == RunDetailTexts::station && text.isEmpty()) {
        text = hostStation();
    }
    return text;
}

// The captions, with mnemonics that leave G and S to Go and Stop.
QString caption(Field field) {
    switch (field) {
        case RunDetailTexts::operatorName:
            return QStringLiteral("&Operator:");
        case RunDetailTexts::station:
            return QStringLiteral("S&tation:");
        case RunDetailTexts::lot:
            return QStringLiteral("&Lot:");
        case RunDetailTexts::serial:
            return QStringLiteral("Se&rial:");
        default:
            return QStringLiteral("&Note:");
    }
}

}  // namespace

QString RunDetailTexts::key(Field field) {
    static const QString keys[] = {QStringLiteral("operator"), QStringLiteral("station"),
                                   QStringLiteral("lot"), QStringLiteral("serial"),
                                   QStringLiteral("note")};
    return keys[field];
}

QString RunDetailTexts::name(Field field) {
    static const QString names[] = {QStringLiteral("Operator"), QStringLiteral("Station"),
                                    QStringLiteral("Lot"), QStringLiteral("Serial"),
                                    QStringLiteral("Note")};
    return names[field];
}

std::size_t RunDetailTexts::maxBytes(Field field) {
    return field == note ? run::maxNoteBytes : run::maxDetailBytes;
}

QString RunDetailTexts::problem(Field field) const {
    if (!unreadable[field].isEmpty()) {
        return unreadable[field];
    }
    if (text[field].isEmpty()) {
        return {};
    }
    return QString::fromStdString(
        run::detailTextProblem(text[field].toStdString(), maxBytes(field)));
}

std::vector<std::string> RunDetailTexts::presetProblemLines() const {
    std::vector<std::string> lines;
    for (int field = 0; field < fieldCount; ++field) {
        const auto f = static_cast<Field>(field);
        if (const QString why = problem(f); !why.isEmpty()) {
            lines.push_back(QStringLiteral("Error, run details: the %1 in the settings file is "
                                           "left out of the records: %2")
                                .arg(name(f).toLower(), why)
                                .toStdString());
        }
    }
    return lines;
}

run::RunDetails RunDetailTexts::forRun(int board) const {
    const auto given = [this](Field field) -> std::optional<std::string> {
        if (text[field].isEmpty() || !problem(field).isEmpty()) {
            return std::nullopt;
        }
        return text[field].toStdString();
    };
    record::RunHeader header;
    header.operatorName = given(operatorName);
    header.station = given(station);
    header.lot = given(lot);
    header.note = given(note);
    run::RunDetails details;
    details.header = run::recordedHeader(std::move(header));
    if (auto number = given(serial)) {
        details.serials.emplace(board, std::move(*number));
    }
    return details;
}

RunDetailTexts keptRunDetails() {
    QSettings settings;
    settings.beginGroup(group);
    RunDetailTexts details;
    for (Field field : fields) {
        const QString key = RunDetailTexts::key(field);
        if (settings.contains(key)) {
            const SettingValue setting = settingValue(settings, QSettings::UserScope, field);
            details.text[field] = setting.text;
            details.unreadable[field] = setting.problem;
        }
    }
    if (details.text[RunDetailTexts::station].isEmpty()) {
        details.text[RunDetailTexts::station] = defaultRunStation();
    }
    return details;
}

QString defaultRunStation() {
    QSettings preset(QSettings::SystemScope);
    preset.beginGroup(group);
    return withoutOwn(preset, RunDetailTexts::station);
}

QString keepRunDetails(const RunDetailTexts& details) {
    // The administrator's presets, and the operator's own file alone.
    QSettings preset(QSettings::SystemScope);
    preset.beginGroup(group);
    QSettings own;
    own.setFallbacksEnabled(false);
    own.beginGroup(group);
    bool changed = false;
    for (Field field : fields) {
        const QString key = RunDetailTexts::key(field);
        const QString& text = details.text[field];
        if (text == withoutOwn(preset, field) ||
            (field == RunDetailTexts::station && text.isEmpty())) {
            if (own.contains(key)) {
                own.remove(key);
                changed = true;
            }
        } else if (!own.contains(key) || settingText(own, QSettings::UserScope, field) != text) {
            own.setValue(key, text);
            changed = true;
        }
    }
    if (!changed) {
        return {};
    }
    own.sync();
    if (own.status() != QSettings::NoError) {
        return QStringLiteral("%1 cannot be written").arg(own.fileName());
    }
    return {};
}

RunDetailsDialog::RunDetailsDialog(const RunDetailTexts& shown, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RunDetailsDialog"));
    setWindowTitle(QStringLiteral("Run Details"));
    auto* form = new QFormLayout;
    for (Field field : fields) {
        auto* edit = new QLineEdit(shown.text[field], this);
        edit->setObjectName(RunDetailTexts::name(field) + QStringLiteral("Edit"));
        // Room for a serial number or a name as typed; the note scrolls within its line.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
        edits_[field] = edit;
        form->addRow(caption(field), edit);
    }
    const QString station = defaultRunStation();
    if (!station.isEmpty()) {
        edits_[RunDetailTexts::station]->setPlaceholderText(station);
    }
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("Problem"));
    problem_->setWordWrap(true);
    QPalette alarm = problem_->palette();
    alarm.setColor(QPalette::WindowText, Qt::red);
    problem_->setPalette(alarm);
    problem_->hide();
    auto* note = new QLabel(
        QStringLiteral("Recorded with each run from the next Go on; the serial number is the "
                       "board's that the run tests. An empty station records this computer's "
                       "name."),
        this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &RunDetailsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RunDetailsDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(note);
    column->addWidget(problem_);
    column->addWidget(buttons);
}

RunDetailTexts RunDetailsDialog::texts() const {
    RunDetailTexts texts;
    for (Field field : fields) {
        texts.text[field] = edits_[field]->text();
    }
    return texts;
}

void RunDetailsDialog::accept() {
    const RunDetailTexts given = texts();
    for (Field field : fields) {
        const QString problem = given.problem(field);
        if (!problem.isEmpty()) {
            problem_->setText(RunDetailTexts::name(field) + QStringLiteral(": ") + problem +
                              QLatin1Char('.'));
            problem_->show();
            edits_[field]->setFocus(Qt::OtherFocusReason);
            edits_[field]->selectAll();
            return;
        }
    }
    QDialog::accept();
}

}  // namespace fifo::window
