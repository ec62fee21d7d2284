/*
 * Looks up a control or menu action of a TMainForm by its object name and hands it back as a typed
 * pointer, so that a caller can click, set or read it. The named functions are thin: each passes
 * its own name and type to formControl, which does the search and ends the process when nothing
 * matches. Nothing is cached, so each call searches the form again. The form's object tree keeps
 * ownership, and a returned pointer is good only while that control lives.
 */
#pragma once

// The form's controls as the tests and the window's benchmark reach them: by the object
// names that the stored layout (MainUnit.ui) and the form give them, which are the
// names the program's documents use. A control that is not there ends the process.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include "window/MainUnit.h"
#include "window/readings_list.h"
#include "window/run_status_bar.h"
#include "window/text_pane.h"
#include "window/tick_timer.h"

namespace fifo::test {

// Control must be a QObject class with its own Q_OBJECT, because the search tells types apart by
// meta-object. The form is const but the control comes back mutable, as findChild is a const
// member that returns plain pointers.
template <class Control>
Control* formControl(const window::TMainForm& form, const char* name) {
    // The search goes down through all levels, so a button nested in a panel is found from the
    // form. Name and type must both fit: GoButton asked for as a QCheckBox gives null, just as a
    // misspelt name does.
    auto* control = form.findChild<Control*>(QString::fromLatin1(name));
    // Stopping here lets callers use the result at once, without a null test. The message gives
    // the name alone, so a control of the wrong type is reported as absent too.
    if (control == nullptr) {
        qFatal("the form has no %s", name);
    }
    return control;
}

// QWidget is the base of all widgets, so here the name alone picks the widget, whatever its
// derived class.
inline QWidget* ClientArea(const window::TMainForm& form) {
    return formControl<QWidget>(form, "ClientArea");
}

inline QFrame* Panel1(const window::TMainForm& form) {
    return formControl<QFrame>(form, "Panel1");
}

inline window::TickTimer* PollTime(const window::TMainForm& form) {
    return formControl<window::TickTimer>(form, "PollTime");
}

inline window::ReadingsList* VoltsList(const window::TMainForm& form) {
    return formControl<window::ReadingsList>(form, "VoltsList");
}

inline QGroupBox* RangeRadios(const window::TMainForm& form) {
    return formControl<QGroupBox>(form, "RangeRadios");
}

inline QGroupBox* GroupBox1(const window::TMainForm& form) {
    return formControl<QGroupBox>(form, "GroupBox1");
}

inline QComboBox* DeviceCombo(const window::TMainForm& form) {
    return formControl<QComboBox>(form, "DeviceCombo");
}

inline QCheckBox* DifferentialCheck(const window::TMainForm& form) {
    return formControl<QCheckBox>(form, "DifferentialCheck");
}

inline QFrame* Panel2(const window::TMainForm& form) {
    return formControl<QFrame>(form, "Panel2");
}

inline QPushButton* GoButton(const window::TMainForm& form) {
    return formControl<QPushButton>(form, "GoButton");
}

inline QPushButton* StopButton(const window::TMainForm& form) {
    return formControl<QPushButton>(form, "StopButton");
}

inline window::TextPane* Memo1(const window::TMainForm& form) {
    return formControl<window::TextPane>(form, "Memo1");
}

inline window::TextPane* Memo2(const window::TMainForm& form) {
    return formControl<window::TextPane>(form, "Memo2");
}

inline QCheckBox* doSleep(const window::TMainForm& form) {
    return formControl<QCheckBox>(form, "doSleep");
}

inline window::RunStatusBar* StatusBar(const window::TMainForm& form) {
    return formControl<window::RunStatusBar>(form, "StatusBar");
}

inline QMenu* FileMenu(const window::TMainForm& form) {
    return formControl<QMenu>(form, "FileMenu");
}

inline QAction* SaveResultsItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "SaveResultsItem");
}

inline QAction* SaveTraceItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "SaveTraceItem");
}

inline QAction* OpenReportItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "OpenReportItem");
}

inline QAction* OpenRecordItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "OpenRecordItem");
}

inline QAction* OpenRecordsItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "OpenRecordsItem");
}

inline QAction* QuitItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "QuitItem");
}

inline QMenu* RunMenu(const window::TMainForm& form) {
    return formControl<QMenu>(form, "RunMenu");
}

// This action has an object name apart from GoButton's, so a test can reach either one.
inline QAction* GoItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "GoItem");
}

inline QAction* StopItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "StopItem");
}

inline QAction* StopAtFirstFailureItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "StopAtFirstFailureItem");
}

inline QAction* RecordRunsItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "RecordRunsItem");
}

inline QAction* RunDetailsItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "RunDetailsItem");
}

inline QMenu* ViewMenu(const window::TMainForm& form) {
    return formControl<QMenu>(form, "ViewMenu");
}

inline QAction* ReadingsChartItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "ReadingsChartItem");
}

inline QMenu* HelpMenu(const window::TMainForm& form) {
    return formControl<QMenu>(form, "HelpMenu");
}

inline QAction* AboutItem(const window::TMainForm& form) {
    return formControl<QAction>(form, "AboutItem");
}

}  // namespace fifo::test
