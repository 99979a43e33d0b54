// The window as it starts: the form's tree, its controls' ranges and the reaction to a language change.
#include "shell/mainwindow.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

// Checks a newly built main window against fixed expectations: its start values, menus, texts,
// ranges, layouts and pane widths, and what a language change resets. Every test builds its own
// window and reaches the controls by object name, mostly through a helper that ends the whole
// program when a name is absent. The functions ending in _data fill a table, and Qt Test runs the
// function of the same name once per row. Two tests show the window and wait for its exposure,
// because they read sizes; the others read a window that is never shown.
static const char *const kInstruction =
    "Soldaki panele mouse ile tıklayarak veri setini oluşturacak noktaları oluşturunuz.\n\n"
    "K-Means ve FEKM yöntemleri ile kümeleme işlemi yapabilirsiniz.\n";

class TestForm : public QObject
{
    Q_OBJECT

    template <typename T>
    T *child(const MainWindow &w, const char *name)
    {
        // Both the name and the type must match, and the search goes down through all descendants.
        // A control that keeps its name but changes its class therefore counts as absent.
        T *found = w.findChild<T *>(QLatin1String(name));
        // qFatal aborts the program, so callers can use the result without a null check, but one
        // absent control also stops the tests that would follow.
        if (!found)
            qFatal("no %s", name);
        return found;
    }

private slots:
    void startState()
    {
        MainWindow w;
        w.show();
        // The comparisons below include the window's size and the view's transform, so they wait
        // until the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QString("Orvandel, 31746290, Data Mining, Fast and Exact K-Means Algorithm"));
        QCOMPARE(w.size(), QSize(1100, 720));
        QCOMPARE(child<QSpinBox>(w, "spinBox")->value(), 2);
        QCOMPARE(child<QComboBox>(w, "comboBox")->currentText(), QString("200"));
        QCOMPARE(child<QComboBox>(w, "comboBox_2")->currentText(), QString("100"));
        QCOMPARE(child<QDoubleSpinBox>(w, "doubleSpinBox")->value(), 2.0);
        QCOMPARE(child<QDoubleSpinBox>(w, "doubleSpinBox")->text(), QString("2,00")); // Türkçe's decimal comma
        QCOMPARE(child<QSpinBox>(w, "spinBox_2")->value(), 0);
        QVERIFY(!child<QCheckBox>(w, "checkBox")->isChecked());
        QCOMPARE(child<QSlider>(w, "horizontalSlider")->value(), 100);
        // With the zoom slider at 100 the view applies no scaling, so one scene unit is one pixel
        // at the start.
        QVERIFY(child<QGraphicsView>(w, "graphicsView")->transform().isIdentity());
        QCOMPARE(child<QPlainTextEdit>(w, "plainTextEdit")->toPlainText(), QString::fromUtf8(kInstruction));
        QCOMPARE(child<QPlainTextEdit>(w, "plainTextEdit_2")->toPlainText(), QString());
        QCOMPARE(child<QGraphicsView>(w, "graphicsView")->scene()->sceneRect(), QRectF(0, 0, 5000, 5000));
        QVERIFY(child<QGraphicsView>(w, "graphicsView")->scene()->items().isEmpty());
        QVERIFY(child<QGroupBox>(w, "groupBox")->title().isEmpty());
        QVERIFY(child<QGroupBox>(w, "groupBox_2")->title().isEmpty());
        QVERIFY(child<QToolBar>(w, "mainToolBar")->actions().isEmpty());
        QCOMPARE(w.toolBarArea(child<QToolBar>(w, "mainToolBar")), Qt::TopToolBarArea);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        QVERIFY(!child<QPlainTextEdit>(w, "plainTextEdit")->isReadOnly());
        QVERIFY(!child<QPlainTextEdit>(w, "plainTextEdit_2")->isReadOnly());
    }

    // The menu bar: File, FEKM rules and Language, their actions in order, the standard shortcuts,
    // one language and one rule set checked at a time, Türkçe and the original rules at the first
    // start.
    void menus()
    {
        MainWindow w;
        // Separators become "-", so the comparisons also fix where the groups of a menu are
        // divided. The "&" of each mnemonic is part of the text and is compared too.
        auto texts = [](const QList<QAction *> &actions) {
            QStringList list;
            for (const QAction *action : actions)
                list << (action->isSeparator() ? QString("-") : action->text());
            return list;
        };
        QCOMPARE(texts(w.menuBar()->actions()), QStringList({"&File", "&View", "FEKM &rules", "&Language"}));
        QCOMPARE(texts(child<QMenu>(w, "menuView")->actions()), QStringList({"&Y axis up"}));
        QCOMPARE(texts(child<QMenu>(w, "menuFile")->actions()),
                 QStringList({"&Open Points…", "&Save Points…", "-", "&Export Picture…", "Save &Logs…", "-", "&Quit"}));
        // A standard key resolves to the platform's own binding. The test thus asks for the right
        // role, not for one particular key combination.
        QCOMPARE(child<QAction>(w, "actionOpenPoints")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(child<QAction>(w, "actionSavePoints")->shortcut(), QKeySequence(QKeySequence::Save));
        QCOMPARE(child<QAction>(w, "actionQuit")->shortcut(), QKeySequence(QKeySequence::Quit));
        QCOMPARE(texts(child<QMenu>(w, "menuLanguage")->actions()), QStringList({"Türkçe", "English"}));
        auto *turkish = child<QAction>(w, "actionTurkish");
        auto *english = child<QAction>(w, "actionEnglish");
        QVERIFY(turkish->isChecked());
        QVERIFY(!english->isChecked());
        // The first half rules out null: two actions without a group would both return a null
        // pointer and compare equal.
        QVERIFY(turkish->actionGroup() && turkish->actionGroup() == english->actionGroup());
        QVERIFY(turkish->actionGroup()->isExclusive());
        QCOMPARE(texts(child<QMenu>(w, "menuFekmRules")->actions()), QStringList({"&Original", "&Unit-free"}));
        auto *original = child<QAction>(w, "actionOriginalRules");
        auto *unitFree = child<QAction>(w, "actionUnitFreeRules");
        QVERIFY(original->isChecked() && !unitFree->isChecked());
        QVERIFY(original->actionGroup() && original->actionGroup() == unitFree->actionGroup());
        QVERIFY(original->actionGroup()->isExclusive());
    }

    // Each row is an object name and the exact text its widget must show. The leading space in the
    // check box's text is part of the expectation.
    void texts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::newRow("Clear") << "pushButton" << "Clear";
        QTest::newRow("K-Means") << "pushButton_2" << "K-Means";
        QTest::newRow("FEKM") << "pushButton_3" << "FEKM";
        QTest::newRow("k") << "label_3" << "Clusters (k):";
        QTest::newRow("points") << "label" << "Points/Click:";
        QTest::newRow("range") << "label_2" << "Range";
        QTest::newRow("f") << "label_5" << "f:";
        QTest::newRow("latency") << "label_6" << "Disk IO Latency Per Point(us)";
        QTest::newRow("border") << "checkBox" << " Show Border Points";
        QTest::newRow("zoom") << "label_4" << "Zoom";
    }
    void texts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        MainWindow w;
        auto *widget = w.findChild<QWidget *>(object);
        // An absent widget fails just this row here, while child() would abort the program.
        QVERIFY(widget);
        // Reading "text" as a property lets one test cover buttons, labels and the check box
        // without casting. A widget lacking that property yields an empty string, which matches
        // none of the rows.
        QCOMPARE(widget->property("text").toString(), text);
    }

    void comboItems()
    {
        MainWindow w;
        auto items = [](QComboBox *box) {
            QStringList list;
            for (int i = 0; i < box->count(); ++i)
                list << box->itemText(i);
            return list;
        };
        QCOMPARE(items(child<QComboBox>(w, "comboBox")), QStringList({"200", "400", "600", "700"}));
        QCOMPARE(items(child<QComboBox>(w, "comboBox_2")), QStringList({"100", "200", "400", "1000", "2000"}));
        // Without an editable line the current text can only come from the items, so the numbers
        // read from the box stay within the list above.
        QVERIFY(!child<QComboBox>(w, "comboBox")->isEditable());
    }

    void ranges()
    {
        MainWindow w;
        auto *k = child<QSpinBox>(w, "spinBox");
        QCOMPARE(k->minimum(), 2);
        QCOMPARE(k->maximum(), 10);
        QCOMPARE(k->singleStep(), 1);
        auto *f = child<QDoubleSpinBox>(w, "doubleSpinBox");
        QCOMPARE(f->minimum(), 0.01);
        QCOMPARE(f->maximum(), 99.99);
        QCOMPARE(f->decimals(), 2);
        QCOMPARE(f->singleStep(), 1.0);
        auto *latency = child<QSpinBox>(w, "spinBox_2");
        QCOMPARE(latency->minimum(), 0);
        QCOMPARE(latency->maximum(), 1000);
        QCOMPARE(latency->singleStep(), 1);
        auto *zoom = child<QSlider>(w, "horizontalSlider");
        QCOMPARE(zoom->minimum(), 1);
        QCOMPARE(zoom->maximum(), 200);
        QCOMPARE(zoom->singleStep(), 1);
        // A page step of 1 makes Page Up, Page Down and a click beside the handle move the zoom as
        // finely as the arrow keys do.
        QCOMPARE(zoom->pageStep(), 1);
        QCOMPARE(zoom->orientation(), Qt::Horizontal);
        // Values outside a range are moved to the nearest bound, not refused: 11 becomes 10, 0.001
        // becomes 0.01 and 5000 becomes 1000.
        k->setValue(11);
        QCOMPARE(k->value(), 10);
        f->setValue(0.001);
        QCOMPARE(f->value(), 0.01);
        latency->setValue(5000);
        QCOMPARE(latency->value(), 1000);
    }

    // Every layout's items, in order, and its spacing and margins.
    void tree_data()
    {
        // Each row names a layout and its items from first to last. Widgets stand under their
        // object names; a spacer is written as "spacer" and its preferred width, so "spacer 13" is
        // one with a width hint of 13.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("verticalLayout") << "verticalLayout" << QStringList{"groupBox", "groupBox_2", "widget", "comparisonArea", "comparisonSentence"};
        QTest::newRow("horizontalLayout")
            << "horizontalLayout"
            << QStringList{"pushButton", "pushButton_2", "pushButton_3", "label_3", "spinBox",
                           "label", "comboBox", "label_2", "comboBox_2", "spacer 13"};
        QTest::newRow("horizontalLayout_3")
            << "horizontalLayout_3"
            << QStringList{"label_5", "doubleSpinBox", "label_6", "spinBox_2", "checkBox", "label_4",
                           "horizontalSlider", "spacer 40"};
        QTest::newRow("horizontalLayout_2")
            << "horizontalLayout_2" << QStringList{"graphicsView", "plainTextEdit", "plainTextEdit_2"};
    }
    void tree()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, items);
        MainWindow w;
        auto *box = w.findChild<QLayout *>(layout);
        QVERIFY(box);
        QCOMPARE(box->spacing(), 6);
        QCOMPARE(box->contentsMargins(), QMargins(11, 11, 11, 11));
        QStringList found;
        // The order of the items is the order on screen, so moving a control within its row fails
        // the test even when nothing is added or removed.
        for (int i = 0; i < box->count(); ++i) {
            QLayoutItem *item = box->itemAt(i);
            if (item->widget()) {
                found << item->widget()->objectName();
            } else if (QSpacerItem *spacer = item->spacerItem()) {
                // An expanding spacer takes up the spare width of its row, which keeps the
                // controls beside it from being stretched apart.
                QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
                QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
                QCOMPARE(spacer->sizeHint().height(), 20);
                found << QString("spacer %1").arg(spacer->sizeHint().width());
            }
        }
        QCOMPARE(found, items);
        QCOMPARE(child<QGroupBox>(w, "groupBox")->minimumSize(), QSize(0, 50));
    }

    void panesKeepTheirWidth_data()
    {
        // 724 is a tight width and 1600 a generous one. The text panes must measure the same at
        // both.
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 724;
        QTest::newRow("wide") << 1600;
    }
    void panesKeepTheirWidth()
    {
        QFETCH(int, width);
        MainWindow w;
        w.resize(width, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (const char *name : {"plainTextEdit", "plainTextEdit_2"}) {
            auto *pane = child<QPlainTextEdit>(w, name);
            // Both panes stay at 250 pixels, so whatever width the window gains has to go to the
            // canvas.
            QCOMPARE(pane->width(), 250);
            QCOMPARE(pane->font().pointSize(), 8);
            QVERIFY(pane->font().bold());
        }
        // The two panes take 500 pixels, and the remaining 100 of the 600 allow for margins,
        // spacing and frames. At 1600 the canvas must be wider than 1000.
        if (width > 724)
            QVERIFY(child<QGraphicsView>(w, "graphicsView")->width() > width - 600);
    }

    void languageChangeReappliesTexts()
    {
        MainWindow w;
        auto *points = child<QComboBox>(w, "comboBox");
        auto *range = child<QComboBox>(w, "comboBox_2");
        auto *fekmPane = child<QPlainTextEdit>(w, "plainTextEdit");
        // Every value is first moved away from its start, here to "700" and "2000", so that a
        // reset can be told from a value that never changed.
        points->setCurrentIndex(3);
        range->setCurrentIndex(4);
        fekmPane->setPlainText("a FEKM trace");
        child<QSpinBox>(w, "spinBox")->setValue(7);
        // Set after the k box, so that nothing the box's change might do to the means can
        // overwrite this value before the event.
        w.means[0] = {12.5, 7.0};

        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers at once and returns after the window has handled the event, so the
        // results can be read on the next line. It takes no ownership, so the event may live on
        // the stack.
        QCoreApplication::sendEvent(&w, &change);

        // The language change puts both combo boxes back to their first items and the instruction
        // back into the pane, which discards the trace. The cluster count and the means are data,
        // not text, and must survive.
        QCOMPARE(points->currentText(), QString("200"));
        QCOMPARE(range->currentText(), QString("100"));
        QCOMPARE(fekmPane->toPlainText(), QString::fromUtf8(kInstruction));
        QCOMPARE(child<QSpinBox>(w, "spinBox")->value(), 7);
        QCOMPARE(w.means[0].x, 12.5);
    }

    void tablesStartAtZero()
    {
        MainWindow w;
        QCOMPARE(w.caTableRows, 0);
        QCOMPARE(w.boundaryCount, 0);
        // Index 9 belongs to the tenth cluster, the last one that the k box's maximum of 10 can
        // use. QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero
        // passes.
        QCOMPARE(w.means[9].y, 0.0);
        QCOMPARE(w.caTable[49][9].radius, 0.0);
        QCOMPARE(w.caStats[49][9].count, 0.0);
        QVERIFY(w.boundaryPoints.empty());
        QVERIFY(w.boundaryRows.empty());
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots. The moc
// file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
