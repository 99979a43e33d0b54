// The Language menu: English translates every text of the window and every new log line, the same
// run traced line for line with the same numbers; Türkçe is the texts as written, with no
// translator; a trace already in a pane stays as written; the menu's choice is remembered.
#include "testsupport.h"

#include "canvas/plotview.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QLocale>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <cmath>

namespace {

const char *const kInstruction =
    "Soldaki panele mouse ile tıklayarak veri setini oluşturacak noktaları oluşturunuz.\n\n"
    "K-Means ve FEKM yöntemleri ile kümeleme işlemi yapabilirsiniz.\n";

bool hasTurkishLetter(const QString &text)
{
    static const QString letters = QString::fromUtf8("ışğüöçİŞĞÜÖÇ");
    for (QChar c : text)
        if (letters.contains(c))
            return true;
    return false;
}

QString pane(MainWindow &w, const char *name)
{
    return w.findChild<QPlainTextEdit *>(name)->toPlainText();
}

void choose(MainWindow &w, const char *action)
{
    w.findChild<QAction *>(action)->trigger();
}

// Every text the window shows but the names of the languages, which stay as they are.
QStringList shownTexts(MainWindow &w)
{
    QStringList texts{w.windowTitle()};
    for (auto *label : w.findChildren<QLabel *>())
        texts << label->text();
    for (auto *button : w.findChildren<QAbstractButton *>())
        texts << button->text();
    for (auto *box : w.findChildren<QGroupBox *>())
        texts << box->title();
    for (auto *box : w.findChildren<QComboBox *>())
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    for (auto *menu : w.findChildren<QMenu *>()) {
        texts << menu->title();
        for (QAction *action : menu->actions())
            if (action->objectName() != "actionTurkish")
                texts << action->text();
    }
    for (auto *edit : w.findChildren<QPlainTextEdit *>())
        texts << edit->toPlainText();
    for (auto *widget : w.findChildren<QWidget *>())
        texts << widget->toolTip() << widget->whatsThis();
    return texts;
}

// The numbers of a trace in order, the times and durations left out: the same run gives the same
// numbers in either language.
QStringList numbersOf(const QStringList &lines)
{
    static const QRegularExpression number("[-+]?\\d+(\\.\\d+)?(e[-+]?\\d+)?");
    QStringList numbers;
    for (const QString &line : lines) {
        if (line.contains(" ms") || line == "<time>")
            continue;
        for (const auto &match : number.globalMatch(line))
            numbers << match.captured();
    }
    return numbers;
}

// K-means and FEKM on the same points from the same centres (neither run moves them).
void runBoth(MainWindow &w, const std::vector<Point> &points)
{
    w.replacePoints(points);
    w.findChild<QPushButton *>("pushButton_2")->click();
    w.findChild<QPushButton *>("pushButton_3")->click();
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    // The language of a first start, when nothing is remembered: English for an English locale
    // and for the C and POSIX ones (a server's, a container's, none set), Türkçe for a Turkish
    // one and for any other. (The tests run under a Turkish locale.)
    void firstStartFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("english");
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("en_GB") << "en_GB" << true;
        QTest::newRow("tr_TR") << "tr_TR" << false;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("C") << "C" << true;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << true;
        QTest::newRow("POSIX") << "POSIX" << true;
        QTest::newRow("unset") << "" << true;
    }
    void firstStartFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(bool, english);
        QCOMPARE(MainWindow::languageForLocale(QLocale(locale)),
                 english ? MainWindow::Language::English : MainWindow::Language::Turkish);
    }

    // The numbers the window writes itself follow the language, whatever the machine's locale
    // (a Turkish one here): f, the axes, the point count, the panel's reads and SSE. The log
    // lines keep their own format, the same in both languages (englishTranslatesEverything).
    void numbersFollowTheLanguage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Türkçe") << false;
        QTest::newRow("English") << true;
    }
    void numbersFollowTheLanguage()
    {
        QFETCH(bool, english);
        const auto language = english ? MainWindow::Language::English : MainWindow::Language::Turkish;
        const QLocale numbers = MainWindow::numberLocale(language);
        const QChar otherPoint = MainWindow::numberLocale(english ? MainWindow::Language::Turkish
                                                                  : MainWindow::Language::English)
                                     .decimalPoint()
                                     .front();
        MainWindow w;
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setLanguage(language);
        // 1,200 points within 0.3 units: ticks with decimals, figures with thousands.
        std::vector<Point> points;
        for (int i = 0; i < 1200; ++i)
            points.push_back({(i % 40) * 0.0075, (i / 40) * 0.0075 + (i % 3) * 0.001});
        w.replacePoints(points);
        w.findChild<QPushButton *>("pushButton_2")->click();

        auto *f = w.findChild<QDoubleSpinBox *>("doubleSpinBox");
        QCOMPARE(f->text(), numbers.toString(f->value(), 'f', f->decimals()));
        QVERIFY(w.findChild<QLabel *>("pointCountLabel")->text().startsWith(numbers.toString(1200) + ' '));
        bool ok = false;
        const QString reads = w.findChild<QLabel *>("comparison_1_2")->text();
        QVERIFY2(reads.contains(numbers.groupSeparator()) && numbers.toLongLong(reads, &ok) > 1200 && ok,
                 qPrintable(reads));
        const QString sse = w.findChild<QLabel *>("comparison_1_7")->text();
        QVERIFY2(sse.contains(numbers.decimalPoint()) && !sse.contains(otherPoint), qPrintable(sse));
        numbers.toDouble(sse, &ok);
        QVERIFY2(ok, qPrintable(sse));
        auto *view = w.findChild<PlotView *>();
        for (Qt::Orientation axis : {Qt::Horizontal, Qt::Vertical}) {
            const auto ticks = view->shownTicks(axis);
            QVERIFY(ticks.size() >= 2);
            for (const PlotView::ShownTick &t : ticks) {
                const double value = numbers.toDouble(t.tick.label, &ok);
                QVERIFY2(ok && std::abs(value - t.tick.value) < 1e-9 && !t.tick.label.contains(otherPoint),
                         qPrintable(t.tick.label));
            }
        }
    }

    void englishTranslatesEverything()
    {
        MainWindow w;
        QVERIFY(w.findChild<QAction *>("actionTurkish")->isChecked());
        QCOMPARE(pane(w, "plainTextEdit"), QString::fromUtf8(kInstruction));
        // A large spread and k = 4 make FEKM restart and fill more of its trace.
        w.findChild<QSpinBox *>("spinBox")->setValue(4);
        const std::vector<Point> points = clickData(17, 6, 300, 2000);
        runBoth(w, points);
        const QStringList turkishKMeans = kMeansLines(w);
        const QStringList turkishFekm = fekmLines(w);

        choose(w, "actionEnglish");
        QCOMPARE(w.language(), MainWindow::Language::English);
        QVERIFY(w.findChild<QAction *>("actionEnglish")->isChecked());
        QVERIFY(!w.findChild<QAction *>("actionTurkish")->isChecked());
        runBoth(w, points);
        const QStringList englishKMeans = kMeansLines(w);
        const QStringList englishFekm = fekmLines(w);
        for (const QString &text : englishKMeans + englishFekm + shownTexts(w))
            QVERIFY2(!hasTurkishLetter(text), qPrintable(text));
        QVERIFY(englishKMeans.contains("Number of Points: " + QString::number(points.size())));
        QVERIFY(englishFekm.contains("FEKM :: Number of Points: " + QString::number(points.size())));
        // Line for line the same run: the translations keep every placeholder and line feed.
        QCOMPARE(englishKMeans.size(), turkishKMeans.size());
        QCOMPARE(englishFekm.size(), turkishFekm.size());
        QCOMPARE(numbersOf(englishKMeans), numbersOf(turkishKMeans));
        QCOMPARE(numbersOf(englishFekm), numbersOf(turkishFekm));

        choose(w, "actionTurkish");
        QCOMPARE(w.language(), MainWindow::Language::Turkish);
        QCOMPARE(QCoreApplication::translate("MainWindow", "Nokta Sayısı: %1"), QString("Nokta Sayısı: %1"));
        runBoth(w, points);
        QCOMPARE(kMeansLines(w), turkishKMeans);
        QCOMPARE(fekmLines(w), turkishFekm);
    }

    // Every control, both panes and every heading of the comparison panel say what they do, as a
    // tooltip and as What's This, in either language.
    void controlsExplainThemselves()
    {
        MainWindow w;
        QList<QWidget *> explained;
        for (const char *name : {"pushButton", "pushButton_2", "pushButton_3", "spinBox", "comboBox", "comboBox_2",
                                 "doubleSpinBox", "spinBox_2", "checkBox", "horizontalSlider", "plainTextEdit",
                                 "plainTextEdit_2"})
            explained << w.findChild<QWidget *>(name);
        for (int column = 0; column < 8; ++column)
            explained << w.findChild<QWidget *>(QString("comparison_0_%1").arg(column));
        QStringList turkish;
        for (QWidget *widget : explained) {
            QVERIFY(widget);
            QVERIFY2(hasTurkishLetter(widget->toolTip()), qPrintable(widget->objectName()));
            QCOMPARE(widget->whatsThis(), widget->toolTip());
            turkish << widget->toolTip();
        }
        QVERIFY(turkish.filter("CATableRows").size() == 1 && turkish.filter("f:").size() == 1);
        choose(w, "actionEnglish");
        for (int i = 0; i < explained.size(); ++i) {
            QVERIFY2(!explained[i]->toolTip().isEmpty() && explained[i]->toolTip() != turkish[i],
                     qPrintable(explained[i]->objectName()));
            QCOMPARE(explained[i]->whatsThis(), explained[i]->toolTip());
        }
    }

    // The instruction text follows the language; a trace in a pane stays as it was written.
    void instructionFollowsTraceStays()
    {
        MainWindow w;
        choose(w, "actionEnglish");
        const QString english = pane(w, "plainTextEdit");
        QVERIFY(!english.isEmpty());
        QVERIFY(!hasTurkishLetter(english));
        choose(w, "actionTurkish");
        QCOMPARE(pane(w, "plainTextEdit"), QString::fromUtf8(kInstruction));

        runBoth(w, clickData(3, 2));
        const QString fekm = pane(w, "plainTextEdit");
        const QString kMeans = pane(w, "plainTextEdit_2");
        choose(w, "actionEnglish");
        QCoreApplication::processEvents(); // nothing posted may still rewrite the panes
        QCOMPARE(pane(w, "plainTextEdit"), fekm);
        QCOMPARE(pane(w, "plainTextEdit_2"), kMeans);
    }

    // The menu's choice holds at the next start; a choice for one run only (the command line's)
    // does not, and a setting that names no language is Türkçe.
    void choiceIsRemembered()
    {
        {
            MainWindow w;
            choose(w, "actionEnglish");
        }
        {
            MainWindow w;
            QCOMPARE(w.language(), MainWindow::Language::English);
            QVERIFY(w.findChild<QAction *>("actionEnglish")->isChecked());
            QVERIFY(!hasTurkishLetter(pane(w, "plainTextEdit")));
            choose(w, "actionTurkish");
        }
        {
            MainWindow w;
            QCOMPARE(w.language(), MainWindow::Language::Turkish);
            QCOMPARE(pane(w, "plainTextEdit"), QString::fromUtf8(kInstruction));
            w.setLanguage(MainWindow::Language::English);
        }
        QCOMPARE(MainWindow().language(), MainWindow::Language::Turkish);
        QSettings().setValue("language", "de");
        QCOMPARE(MainWindow().language(), MainWindow::Language::Turkish);
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
