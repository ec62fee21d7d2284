#pragma once

#include <memory>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "fakes/fake_counter.h"
#include "fakes/scripted_library.h"
#include "form_controls.h"
#include "window/MainUnit.h"
#include "window/text_pane.h"

namespace fifo::test {

// Device ID of a two-ADC board (a family code with bit 2 clear) and of a one-ADC one.
inline constexpr std::uint32_t dualAdcId = 0x4230;
inline constexpr std::uint32_t singleAdcId = 0x4234;

// Two boards on `library`: "Board A", with two ADCs, and "Board B".
inline void listTwoBoards(ScriptedLibrary& library) {
    library.highestIndex = 1;
    library.names[0] = {0, "Board A", {}};
    library.names[1] = {0, "Board B", {}};
    library.deviceId = dualAdcId;
}

// A scripted library with two boards (listTwoBoards), a fake counter on which every
// 30 us wait ends after a few readings, and the form on them.
struct FormSetup {
    FormSetup() {
        listTwoBoards(library);
        library.revision = 0x31507;
    }

    window::TMainForm& make() {
        form = std::make_unique<window::TMainForm>(library, counter);
        return *form;
    }

    ScriptedLibrary library;
    FakeCounter counter{10'000'000, 100};  // 10 us per reading
    std::unique_ptr<window::TMainForm> form;
};

// Go, with the pass clock stopped at once: the test runs the passes (PollTimeTimer)
// itself, and no pass comes while it waits. Stop at First Failure then leaves the run
// going.
inline void goWithoutClock(window::TMainForm& form) {
    form.GoButtonClick();
    PollTime(form)->setEnabled(false);
}

// Everything a text pane holds, '\n' between lines: the store's text, or the
// document's where the document shows all of it.
inline QString storedText(const window::TextPane& pane) {
    const window::PaneStore& s = pane.store();
    return QString::fromStdString(s.join(s.beginSerial(), s.endSerial()));
}

inline QStringList storedLines(const window::TextPane& pane) {
    return storedText(pane).split(QLatin1Char('\n'));
}

inline int callCount(const ScriptedLibrary& library, LibraryFunction function) {
    return static_cast<int>(library.callsOf(function).size());
}

// Shows `window` and waits until it is on screen; false when it never got there.
[[nodiscard]] inline bool showExposed(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Shows `window` as the active window, the one that gets the keys, and waits for that;
// false when it never became active.
[[nodiscard]] inline bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace fifo::test
