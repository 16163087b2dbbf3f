// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTranslator>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/window/BNBandsDialog.h"
#include "app/window/BNTranslations.h"
#include "app/window/BNWidgetHelpers.h"
#include "window/WindowFixture.h"

namespace {

using bnwindow::text;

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
    EXPECT_THAT(tabTitles(*window->lowerRooms()), testing::ElementsAre("&Messgerät", "A&larm und Spitzenwerte", "Schutzabschaltu&ng", "Pro&tokoll"));
    EXPECT_EQ(window->connectionBar()->scanButton()->text(), "&Suchen");
    EXPECT_EQ(window->connectionBar()->stateLabel()->text().toStdString(), "Verbunden über " + meter.portPath());
    EXPECT_EQ(window->meterPanel()->resetPeaksButton()->text(), "Spitzenwerte &zurücksetzen");
    EXPECT_EQ(window->meterPanel()->versionLabel()->text(), "Messgerät-Version 2.0b");
    EXPECT_EQ(window->quitAction()->text(), "&Beenden");
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q)) << "the keys stay as they are";
    EXPECT_THAT(window->aboutText().toStdString(), testing::HasSubstr("Firmware des Messgeräts: 2.0b"));
}

// Key names and Qt's own dialogs follow the window's language where Debian's qt6-translations-l10n is installed.
// View > Bands in German: the band without a frequency has a German name
// (its records still found behind it), and every column is in view at the
// size the window opens at, though the German headers are longer.
TEST_F(TranslationTest, TheBandsWindowInGermanNamesEveryBandInGermanAndShowsEveryColumn) {
    german = std::make_unique<BNTranslations>(QLocale(QLocale::German, QLocale::Germany));
    const std::string records = (home.root() / "bands.sqlite3").string();
    controller = std::make_unique<ViewController>(BNObjectGraphOptions{.ports = ports, .bandRecords = records});
    window = std::make_unique<BNMainWindow>(*controller);
    window->show();
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    driver.advance(6.0);  // past one write of the records
    window->bandsAction()->trigger();
    QApplication::processEvents();
    auto* dialog = window->findChild<BNBandsDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->table()->rowCount(), 1);
    EXPECT_EQ(dialog->table()->item(0, 0)->text(), "unbekannt");
    EXPECT_FALSE(dialog->problemLabel()->isVisible()) << dialog->problemLabel()->text().toStdString();
    EXPECT_EQ(dialog->table()->horizontalScrollBar()->maximum(), 0) << "a column is cut off at the opening size";
}

// Under a comma locale the SWR has the comma of every other number of the
// window (the alarm threshold's "3,0"), not "1.7" beside it.
TEST_F(TranslationTest, TheSwrReadsWithTheDecimalSeparatorOfTheOtherNumbers) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openInGerman();  // 7 W forward, 0.5 W reverse
    driver.advance(1.0);
    QApplication::processEvents();
    EXPECT_EQ(window->meterPanel()->swrLabel()->text(), "1,7");
    QLocale::setDefault(before);
}

TEST_F(TranslationTest, QtsOwnTextsFollowWhereTheirTranslationIsInstalled) {
    const QString qtGerman = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm";
    if (!QFileInfo::exists(qtGerman)) GTEST_SKIP() << qtGerman.toStdString() << " is missing (qt6-translations-l10n)";
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText), "Ctrl+Q");
    const BNTranslations translations(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText), "Strg+Q");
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

// Marks every text it is asked for, so that a text the window shows without asking is found.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        return QStringLiteral("⟦") + QString::fromUtf8(source) + QStringLiteral("⟧");
    }
    bool isEmpty() const override { return false; }
};

struct ShownText {
    QString text;
    QString where;
};

// The texts the window itself shows: menus, buttons, labels, group titles, tabs, boxes' items and tooltips.
std::vector<ShownText> shownTexts(const QMainWindow& window) {
    std::vector<ShownText> texts;
    const auto add = [&](const QString& text, const QObject* where) {
        texts.push_back({text, QString(where->metaObject()->className()) + " " + where->objectName()});
    };
    for (const QAction* action : window.findChildren<QAction*>()) {
        add(action->text(), action);
        if (action->menu()) add(action->menu()->title(), action->menu());
    }
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        add(widget->toolTip(), widget);
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) add(button->text(), widget);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) add(label->text(), widget);
        if (const auto* group = qobject_cast<const QGroupBox*>(widget)) add(group->title(), widget);
        if (const auto* tabs = qobject_cast<const QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i), widget);
        }
        if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(widget)) {
            add(spin->suffix(), widget);
            add(spin->specialValueText(), widget);
        }
        if (const auto* box = qobject_cast<const QComboBox*>(widget); box && !box->isEditable()) {
            for (int i = 0; i < box->count(); ++i) add(box->itemText(i), widget);
        }
    }
    return texts;
}

// A text written into the window without asking the translation stays English for every user.
TEST_F(TranslationTest, EveryTextTheWindowShowsAsksForItsTranslation) {
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    meter.setReverseWatts(6.0f);  // the alarm's banner too
    open();
    driver.advance(1.0);
    // What the model gives, shown as it gives it: the readings (the bars' tooltips), the poll
    // intervals (a number and its unit), the connection picture's name.
    const auto& model = *controller->displayModel();
    QStringList given{text(model.forwardValueLabel()), text(model.reverseValueLabel())};
    for (const auto& interval : {model.updateIndexInterval_0(), model.updateIndexInterval_1(), model.updateIndexInterval_2(),
                                 model.updateIndexInterval_3(), model.updateIndexInterval_4()}) {
        given << text(interval) + " s";
    }
    given << text(model.connectedImage()->name());
    std::vector<std::string> unasked;
    for (const ShownText& shown : shownTexts(*window)) {
        const QString text = shown.text.trimmed();
        if (text.isEmpty() || text.contains(QChar(0x27e6)) || given.contains(text)) continue;
        unasked.push_back((text + "  (" + shown.where + ")").toStdString());
    }
    QCoreApplication::removeTranslator(&marking);
    EXPECT_THAT(unasked, testing::IsEmpty());
}

}  // namespace
