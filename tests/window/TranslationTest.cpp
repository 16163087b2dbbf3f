#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QTabWidget>

#include <memory>

#include "app/window/BNTranslations.h"
#include "window/WindowFixture.h"

namespace {

QStringList menuTitles(const QMainWindow& window) {
    QStringList titles;
    for (const QAction* title : window.menuBar()->actions()) titles << title->text();
    return titles;
}

QStringList tabTitles(const QTabWidget& tabs) {
    QStringList titles;
    for (int i = 0; i < tabs.count(); ++i) titles << tabs.tabText(i);
    return titles;
}

class TranslationTest : public WindowTest {
protected:
    // The window as a German user starts it.
    void openInGerman(bool connect = true) {
        german = std::make_unique<BNTranslations>(QLocale(QLocale::German, QLocale::Germany));
        open(connect);
    }
    std::unique_ptr<BNTranslations> german;
};

TEST_F(TranslationTest, AGermanLocaleGivesTheGermanWindow) {
    openInGerman();
    EXPECT_EQ(german->language(), "de_DE");
    EXPECT_THAT(menuTitles(*window), testing::ElementsAre("&Datei", "&Ansicht", "&Hilfe"));
    EXPECT_THAT(tabTitles(*window->lowerRooms()), testing::ElementsAre("&Messgerät", "A&larm und Spitzenwerte", "Pro&tokoll"));
    EXPECT_EQ(window->connectionBar()->scanButton()->text(), "&Suchen");
    EXPECT_EQ(window->connectionBar()->stateLabel()->text().toStdString(), "Verbunden über " + meter.portPath());
    EXPECT_EQ(window->meterPanel()->resetPeaksButton()->text(), "Spitzenwerte &zurücksetzen");
    EXPECT_EQ(window->meterPanel()->versionLabel()->text(), "Messgerät-Version 2.0b");
    EXPECT_EQ(window->quitAction()->text(), "&Beenden");
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q)) << "the keys stay as they are";
    EXPECT_THAT(window->aboutText().toStdString(), testing::HasSubstr("Firmware des Messgeräts: 2.0b"));
}

// What the meter and the model say stays as they say it; the window's own words around it are German.
TEST_F(TranslationTest, TheModelsTextsStayAsTheModelGivesThem) {
    meter.setForwardWatts(5.0f);
    meter.setReverseWatts(6.0f);
    openInGerman();
    QApplication::processEvents();
    EXPECT_EQ(window->meterPanel()->swrLabel()->text(), "N/A");
    EXPECT_EQ(window->meterPanel()->alarmBanner()->text(),
              "Rücklaufleistung über der Vorlaufleistung: ist der Koppler verkehrt herum angeschlossen?");
}

TEST_F(TranslationTest, AnEnglishOrUnknownLocaleKeepsTheEnglishWindow) {
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::C), QLocale(QLocale::Japanese)}) {
        SCOPED_TRACE(locale.name().toStdString());
        BNTranslations translations(locale);
        EXPECT_EQ(translations.language(), "");
        open(false);
        EXPECT_THAT(menuTitles(*window), testing::ElementsAre("&File", "&View", "&Help"));
        window.reset();
        controller.reset();
    }
}

// As the program does at start: the language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
TEST_F(TranslationTest, TheWindowSpeaksTheLanguageOfItsEnvironment) {
    const BNTranslations translations;
    open(false);
    const bool inGerman = QLocale::system().language() == QLocale::German;
    EXPECT_EQ(menuTitles(*window).value(0), inGerman ? "&Datei" : "&File") << qgetenv("LANG").constData();
}

}  // namespace
