#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>

#include "fakes/fake_counter.h"
#include "fakes/scripted_library.h"
#include "window/MainUnit.h"
#include "window/text_pane.h"

namespace fifo::test {

// Device ID of a two-ADC board (a family code with bit 2 clear) and of a one-ADC one.
inline constexpr std::uint32_t dualAdcId = 0x4230;
inline constexpr std::uint32_t singleAdcId = 0x4234;

// A scripted library with two boards, "Board A" (two ADCs) and "Board B", a fake
// counter on which every 30 us wait ends after a few readings, and the form on them.
struct FormSetup {
    FormSetup() {
        library.highestIndex = 1;
        library.names[0] = {0, "Board A", {}};
        library.names[1] = {0, "Board B", {}};
        library.deviceId = dualAdcId;
        library.revision = 0x31507;
    }

    TMainForm& make() {
        form = std::make_unique<TMainForm>(library, counter);
        return *form;
    }

    ScriptedLibrary library;
    FakeCounter counter{10'000'000, 100};  // 10 us per reading
    std::unique_ptr<TMainForm> form;
};

// Everything a text pane holds, '\n' between lines: the store's text, or the
// document's where the document shows all of it.
inline QString storedText(const TextPane& pane) {
    const PaneStore& s = pane.store();
    return QString::fromStdString(s.join(s.beginSerial(), s.endSerial()));
}

inline QStringList storedLines(const TextPane& pane) {
    return storedText(pane).split(QLatin1Char('\n'));
}

inline int callCount(const ScriptedLibrary& library, LibraryFunction function) {
    return static_cast<int>(library.callsOf(function).size());
}

// The same by the function's name. A name the library does not have fails the test and
// counts -1, so that a misspelt name cannot pass as "no calls".
inline int callCount(const ScriptedLibrary& library, const std::string& name) {
    const std::optional<LibraryFunction> function = functionNamed(name);
    if (!function) {
        QTest::qFail(("the library has no function named " + name).c_str(), __FILE__, __LINE__);
        return -1;
    }
    return callCount(library, *function);
}

}  // namespace fifo::test
