// The decimal separator is read again when Windows announces a change of the
// international settings: WM_SETTINGCHANGE naming the section "intl", which Windows
// sends to every top-level window after the user changes the regional settings. The
// suite runs on the windows platform, so that the window is a real one and the message
// goes the way it goes in the program. Each row sets the user's separator to "." and
// reads it, changes it to "," and sends the row's message to a shown window.
#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "common/decimal_separator.h"
#include "window/locale_watch.h"

using namespace fifo;

namespace {

bool setUserSeparator(const wchar_t* separator) {
    return ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != 0;
}

}  // namespace

class LocaleWatchWinTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void settingChange_data();
    void settingChange();

  private:
    std::wstring saved_;
};

void LocaleWatchWinTest::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    std::array<wchar_t, 16> text{};
    QVERIFY2(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text.data(),
                               static_cast<int>(text.size())) > 0,
             "GetLocaleInfoEx failed");
    saved_.assign(text.data());
}

void LocaleWatchWinTest::cleanupTestCase() {
    if (!saved_.empty()) {
        setUserSeparator(saved_.c_str());
    }
    common::refreshDecimalSeparator();
}

void LocaleWatchWinTest::settingChange_data() {
    QTest::addColumn<bool>("watching");
    QTest::addColumn<bool>("hasSection");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("expected");
    QTest::newRow("intl") << true << true << "intl"
                          << ",";
    QTest::newRow("another section") << true << true << "Environment"
                                     << ".";
    QTest::newRow("no section") << true << false << QString() << ".";
    QTest::newRow("intl after the watch ended") << false << true << "intl"
                                                << ".";
}

void LocaleWatchWinTest::settingChange() {
    QFETCH(bool, watching);
    QFETCH(bool, hasSection);
    QFETCH(QString, section);
    QFETCH(QString, expected);

    QVERIFY2(setUserSeparator(L"."), "SetLocaleInfoW failed");
    common::refreshDecimalSeparator();
    QCOMPARE(common::decimalSeparator(), std::string("."));

    auto watch = std::make_unique<window::LocaleWatch>();
    if (!watching) {
        watch.reset();
    }
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY2(setUserSeparator(L","), "SetLocaleInfoW failed");
    const std::wstring sectionText = section.toStdWString();
    const LPARAM lParam = hasSection ? reinterpret_cast<LPARAM>(sectionText.c_str()) : 0;
    ::SendMessageW(reinterpret_cast<HWND>(window.winId()), WM_SETTINGCHANGE, 0, lParam);

    QCOMPARE(QString::fromStdString(common::decimalSeparator()), expected);
}

QTEST_MAIN(LocaleWatchWinTest)
#include "locale_watch_win_test.moc"
