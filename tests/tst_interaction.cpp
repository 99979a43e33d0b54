// A person at the real window, pressing anything at any moment: seeded sequences of clicks
// anywhere on the canvas, every setting, language changes, runs, and input while a FEKM run is
// processing events. After every action the window must hold exactly the points the clicks made,
// show no non-number, have its controls back, and its runs must leave the seeds and the K-means
// pane as they found them.
//
// Every sequence replays from its seed: `tst_interaction "sequences:seed 17"` runs one, and
// QT_LOGGING_RULES="fekm.interaction.debug=true" traces its actions as they happen (for a crash).
#include "testsupport.h"

#include "canvas/marks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

// Plays random but seeded actions on a real window and compares it with a small model of what it
// should show: the number of points and the chosen items of two combo boxes. Each step picks a
// weighted action, carries it out, updates the model and then checks the window. A press of the
// FEKM button also queues zero-delay timers, which fire while the run processes events and send
// further actions through the same code; during a run the model expects the points to stay as they
// are. Findings gather in a list, and the test fails at the first step that returns one.
Q_LOGGING_CATEGORY(lcInteraction, "fekm.interaction", QtInfoMsg)

namespace {

constexpr int kSequences = 250;
// With 250 sequences this makes 9000 top-level actions when no sequence fails. Actions sent during
// FEKM runs come on top.
constexpr int kActionsPerSequence = 36;
constexpr int kPointCap = 6000; // a left click beyond this becomes Clear, so that runs stay short
// The position in this array is also the item index in the Points/Click box, so the order must
// match that box's items.
const int kPointsPerClick[] = {200, 400, 600, 700};
constexpr int kRangeItems = 5;

// The values index kWeights, so a new action needs its weight at the same position. ActionCount
// stays last because it gives that array its size.
enum Action {
    CanvasClick,
    ScenePress,
    PointsPerClick,
    Range,
    EditK,
    SetF,
    Latency,
    BorderBox,
    Zoom,
    Scroll,
    Resize,
    LanguageChange,
    Clear,
    KMeans,
    Fekm,
    ActionCount
};
// How often each action is picked, relative to the others.
const int kWeights[ActionCount] = {9, 3, 2, 2, 3, 2, 2, 1, 2, 2, 1, 1, 2, 3, 5};

// What a run must leave as it found it, taken when its button goes down.
struct BeforeRun {
    // Stays false until the button's press arrives, which tells "the run changed nothing" from
    // "the click never reached the button".
    bool taken = false;
    std::vector<Point> means;
    QString kMeansPane;
    QList<QPointF> points;
};

// Totals over all sequences, printed at the end so that one can see what the sequences reached.
struct Reached {
    // Counts the actions inside runs as well. A canvas or scene click that is turned into Clear
    // counts once, because its own count is taken back first.
    int actions = 0;
    int kMeansRuns = 0;
    int fekmRuns = 0;
    int overflows = 0;
    int actionsDuringRuns = 0;
    int borderPauses = 0;
    int mostPoints = 0;
} reached;

// One random sequence with its window, its model and its log. Checks append to a list of problems
// instead of using QVERIFY, because that macro only returns from the function it stands in and
// would not end the test.
class Session
{
public:
    explicit Session(quint32 seed)
        : seed(seed)
        , random(seed)
    {
        // The window draws from its own generator, so it gets the seed too; otherwise a replayed
        // sequence would repeat the actions but not the window's random results.
        w.seedRandom(seed);
        instruction = fekmPane->toPlainText();
        // pressed is emitted before clicked, and the run starts on clicked, so the snapshot shows
        // the state before the run touches anything.
        for (QPushButton *button : {kMeansButton, fekmButton})
            QObject::connect(button, &QPushButton::pressed, &w, [this] { takeBeforeRun(); });
        // The run is in progress from the press of its button until its slot returns (the window's
        // own slot was connected first, so it runs before this one).
        QObject::connect(fekmButton, &QPushButton::pressed, &w, [this] {
            // The id is 0 unless fekm() has just planned a run, and then nothing is scheduled. The
            // timer is queued before the run starts, so the run's first event processing can
            // deliver it.
            activeRun = plannedRun.id;
            if (activeRun != 0)
                scheduleDuringRun(activeRun, plannedRun.batches, plannedRun.borderPause);
        });
        QObject::connect(fekmButton, &QPushButton::clicked, &w, [this] { activeRun = 0; });
    }

    bool start()
    {
        w.show();
        w.activateWindow();
        // setFocus moves the real keyboard focus only in an active window, and leaving the k box
        // must end an edit that was typed without Enter.
        return QTest::qWaitForWindowActive(&w);
    }

    // One action at the top level, then the checks that hold between actions.
    QStringList step()
    {
        // Only the problems of this step are returned, including those found by timers during its
        // run.
        problems.clear();
        ++topLevelActions;
        act(pick(), "");
        expectSteadyWindow();
        return problems;
    }

    QString report(const QStringList &found) const
    {
        // The log holds every action since the session began, also those sent during runs, so the
        // report shows the whole path to the failure and not just its last action.
        QString text = QString("seed %1, after action %2:\n  %3\nactions:\n")
                           .arg(seed)
                           .arg(topLevelActions)
                           .arg(found.join("\n  "));
        for (int i = 0; i < log.size(); ++i)
            text += QString("  %1\n").arg(log[i]);
        return text;
    }

private:
    // --- drawing ---

    int below(int n) { return int(random() % quint32(n)); }
    // below(100) gives 0 to 99, so chance(10) holds for the ten values 0 to 9.
    bool chance(int percent) { return below(100) < percent; }
    // The generator gives 32-bit values and the divisor is 2^32, so the fraction reaches 0 but
    // stays below 1.
    double uniform(double low, double high) { return low + (high - low) * (random() / 4294967296.0); }

    Action pick()
    {
        // The weights add up to 40. A draw of 13 loses 9 and then 3, and the remaining 1 is below
        // the third weight of 2, so the result is PointsPerClick. A draw is always less than the
        // sum, which ends the loop before the array does.
        int r = below(std::accumulate(std::begin(kWeights), std::end(kWeights), 0));
        int a = 0;
        while (r >= kWeights[a])
            r -= kWeights[a++];
        return Action(a);
    }

    double sceneCoordinate()
    {
        // Edges are drawn far more often than an even spread would give: one draw in six each for
        // 0, 5000, half a unit beyond either edge, and a range reaching far outside. The other two
        // in six fall inside the canvas.
        switch (below(6)) {
        case 0:
            return 0.0;
        case 1:
            return 5000.0;
        case 2:
            return chance(50) ? -0.5 : 5000.5;
        case 3:
            return uniform(-100000.0, 100000.0);
        default:
            return uniform(0.0, 5000.0);
        }
    }

    int viewportCoordinate(int size)
    {
        // Half of the draws are the first or the last pixel, where errors by one would show. The
        // last valid pixel is size - 1.
        switch (below(4)) {
        case 0:
            return 0;
        case 1:
            return size - 1;
        default:
            return below(size);
        }
    }

    Qt::MouseButton button()
    {
        const int r = below(100);
        return r < 70 ? Qt::LeftButton : r < 85 ? Qt::RightButton : Qt::MiddleButton;
    }

    static QString nameOf(Qt::MouseButton b)
    {
        return b == Qt::LeftButton ? "left" : b == Qt::RightButton ? "right" : "middle";
    }

    // --- acting ---

    void note(const QString &prefix, const QString &what)
    {
        log << prefix + what;
        // The category starts at info level, so these lines appear only when debug output is
        // switched on. They are written at once, while the log is printed only after a failed
        // check.
        qCDebug(lcInteraction).noquote() << "seed" << seed << prefix + what;
    }

    // A real click at a spot of a widget, delivered to the window as a person's click would be.
    void clickAt(QWidget *widget, QPoint pos, Qt::MouseButton b = Qt::LeftButton)
    {
        // The event goes to the native window, and Qt finds the widget under the position itself.
        // A disabled or covered control therefore reacts as it would to a real mouse, unlike one
        // that is sent the event directly.
        QTest::mouseClick(w.windowHandle(), b, {}, widget->mapTo(&w, pos));
    }

    void clickOn(QWidget *widget) { clickAt(widget, widget->rect().center()); }

    void clickBorderBox()
    {
        QStyleOptionButton option;
        option.initFrom(borderBox);
        // A check box reacts only within its clickable area, and the layout may make the widget
        // wider than that. The indicator's centre lies inside it, while the widget's centre might
        // not.
        const QRect indicator =
            borderBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, borderBox);
        const bool was = borderBox->isChecked();
        clickAt(borderBox, indicator.center());
        // The latency rules elsewhere rely on the box's state, so a click without effect is
        // reported here, where the cause is still plain.
        if (borderBox->isChecked() == was)
            problems << "the click on \"Show Border Points\" did not toggle it";
    }

    bool running() const { return activeRun != 0; }

    // Serves both top-level actions and those sent while a run is going on. During a run, clicks
    // on the canvas leave the model's point count alone and the locked buttons are expected to
    // refuse; the combo boxes, zoom, scrolling and window size change as usual.
    void act(Action action, const QString &prefix)
    {
        ++reached.actions;
        switch (action) {
        case CanvasClick: {
            const Qt::MouseButton b = button();
            const int clicks = chance(10) ? 2 : 1;
            // With 5800 points a batch of 200 still fits, since 6000 is not beyond the cap, but a
            // batch of 400 becomes Clear. During a run no points are added, so the cap does not
            // matter.
            if (b == Qt::LeftButton && !running() && points + kPointsPerClick[pointsIndex] > kPointCap) {
                --reached.actions;
                act(Clear, prefix);
                return;
            }
            QWidget *viewport = view->viewport();
            const QPoint pos(viewportCoordinate(viewport->width()), viewportCoordinate(viewport->height()));
            const QPointF at = view->mapToScene(pos);
            note(prefix, QString("%1 %2 on the canvas at (%3, %4), scene (%5, %6)")
                             .arg(nameOf(b), clicks == 2 ? "double click" : "click")
                             .arg(pos.x())
                             .arg(pos.y())
                             .arg(at.x())
                             .arg(at.y()));
            if (clicks == 2)
                QTest::mouseDClick(w.windowHandle(), b, {}, viewport->mapTo(&w, pos));
            else
                clickAt(viewport, pos, b);
            // The second press of a double click reaches the scene as a double click: one batch.
            if (b == Qt::LeftButton && !running())
                points += kPointsPerClick[pointsIndex];
            break;
        }
        // Sends the press straight to the scene, which allows positions that no click on the
        // visible part of the view could produce.
        case ScenePress: {
            const Qt::MouseButton b = button();
            if (b == Qt::LeftButton && !running() && points + kPointsPerClick[pointsIndex] > kPointCap) {
                --reached.actions;
                act(Clear, prefix);
                return;
            }
            const QPointF at(sceneCoordinate(), sceneCoordinate());
            note(prefix, QString("%1 press on the scene at (%2, %3)").arg(nameOf(b)).arg(at.x()).arg(at.y()));
            QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
            press.setButton(b);
            press.setButtons(b);
            press.setScenePos(at);
            press.setButtonDownScenePos(b, at);
            QCoreApplication::sendEvent(scene, &press);
            // The release completes the pair, so the scene is not left believing that a button is
            // still down.
            QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
            release.setButton(b);
            release.setScenePos(at);
            QCoreApplication::sendEvent(scene, &release);
            // A left press counts as a full batch wherever it lands, even far outside the canvas.
            if (b == Qt::LeftButton && !running())
                points += kPointsPerClick[pointsIndex];
            break;
        }
        case PointsPerClick:
            pointsIndex = below(int(std::size(kPointsPerClick)));
            note(prefix, QString("Points/Click %1").arg(kPointsPerClick[pointsIndex]));
            pointsBox->setCurrentIndex(pointsIndex);
            break;
        case Range:
            // The model is updated during a run too, because this box and Points/Click are not
            // among the locked controls.
            rangeIndex = below(kRangeItems);
            rangeBox->setCurrentIndex(rangeIndex);
            note(prefix, QString("Range %1").arg(rangeBox->currentText()));
            break;
        case EditK: {
            static const char *const invalid[] = {"1", "11", "0", ""};
            // Of ten draws, 9 uses the arrows, 8 types an invalid text, 7 types a valid number
            // without Enter, and 0 to 6 type a valid number with Enter. Valid numbers run from 2
            // to 10. The model keeps no k of its own; later checks read the box.
            const int r = below(10);
            if (kBox->isEnabled() && r == 9) {
                // The arrows change the value at once; only Enter (or leaving the box) re-seeds.
                const Qt::Key key = chance(50) ? Qt::Key_Up : Qt::Key_Down;
                const int presses = 1 + below(3);
                note(prefix,
                     QString("k: %1 x %2, Enter").arg(key == Qt::Key_Up ? "Up" : "Down").arg(presses));
                kBox->setFocus();
                for (int i = 0; i < presses; ++i)
                    QTest::keyClick(kBox, key);
                QTest::keyClick(kBox, Qt::Key_Return);
            } else if (kBox->isEnabled()) {
                // Typed without Enter, the edit ends when the box loses the focus to a later action.
                const QString typed = r < 8 ? QString::number(2 + below(9)) : invalid[below(4)];
                const bool enter = r != 7;
                note(prefix, QString("k: select, type \"%1\"%2").arg(typed, enter ? ", Enter" : ""));
                kBox->setFocus();
                // Selecting everything first makes the typed text replace the old number. When the
                // text is empty nothing is typed, and Enter ends the edit with the old number
                // still there.
                QTest::keyClick(kBox, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(kBox, typed);
                if (enter)
                    QTest::keyClick(kBox, Qt::Key_Return);
            } else {
                // A disabled box takes no typing; a stray editingFinished must not re-seed either.
                note(prefix, "k: click the box, editingFinished");
                clickOn(kBox);
                QMetaObject::invokeMethod(&w, "on_spinBox_editingFinished");
            }
            break;
        }
        case SetF: {
            const int r = below(4);
            // Besides both limits and the start value, this draws whole hundredths: 1234.4 is
            // rounded to 1234 and becomes 12.34, which the box can show exactly with its two
            // decimals.
            const double f = r == 0   ? 0.01
                             : r == 1 ? 99.99
                             : r == 2 ? 2.0
                                      : std::round(uniform(1, 9999)) / 100;
            note(prefix, QString("f %1").arg(f));
            fBox->setValue(f);
            break;
        }
        case Latency: {
            int value = chance(80) ? 0 : 1 + below(3);
            if (value == 0 && borderBox->isChecked())
                value = 1 + below(3); // with the border pause on, no latency means a second per scan
            note(prefix, QString("latency %1 us").arg(value));
            latencyBox->setValue(value);
            break;
        }
        case BorderBox:
            // Keeps the same rule as the latency action from the other side: outside a deliberate
            // border pause, the box is checked only with a latency above zero. That is why the
            // latency is set before the click.
            if (!borderBox->isChecked() && latencyBox->value() == 0) {
                note(prefix, "latency 1 us");
                latencyBox->setValue(1);
            }
            note(prefix, borderBox->isChecked() ? "uncheck Show Border Points" : "check Show Border Points");
            clickBorderBox();
            break;
        case Zoom: {
            const int r = below(4);
            const int value = r == 0 ? 1 : r == 1 ? 200 : r == 2 ? 100 : 1 + below(200);
            note(prefix, QString("zoom %1").arg(value));
            zoomSlider->setValue(value);
            break;
        }
        case Scroll: {
            auto place = [&](QScrollBar *bar) {
                const int r = below(3);
                // The added 1 makes the maximum reachable, and it keeps the argument of below() at
                // 1 when there is nothing to scroll and both ends are equal.
                return r == 0   ? bar->minimum()
                       : r == 1 ? bar->maximum()
                                : bar->minimum() + below(bar->maximum() - bar->minimum() + 1);
            };
            const int x = place(view->horizontalScrollBar());
            const int y = place(view->verticalScrollBar());
            note(prefix, QString("scroll to %1, %2").arg(x).arg(y));
            view->horizontalScrollBar()->setValue(x);
            view->verticalScrollBar()->setValue(y);
            break;
        }
        case Resize: {
            const QSize size(500 + below(1100), 350 + below(650));
            note(prefix, QString("resize the window to %1 x %2").arg(size.width()).arg(size.height()));
            w.resize(size);
            QCoreApplication::processEvents(); // let the layout settle before the next click aims
            break;
        }
        case LanguageChange: {
            note(prefix, "language change");
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(&w, &change);
            // The language change puts both combo boxes back to their first items, so the model
            // follows, during a run as well.
            pointsIndex = 0;
            rangeIndex = 0;
            if (fekmPane->toPlainText() != instruction)
                problems << "the FEKM pane does not show the instruction after a language change";
            break;
        }
        case Clear: {
            note(prefix, "Clear");
            // Decided before the click, because afterwards the window may already be empty. With
            // no points the panes may keep their text, so they are not checked then.
            const bool clears = !running() && points > 0;
            clickOn(clearButton);
            // A click on a disabled button never reaches the slot. Calling the slot directly
            // checks that it refuses by itself while a run is going on.
            if (running())
                QMetaObject::invokeMethod(&w, "on_pushButton_clicked");
            if (clears) {
                points = 0;
                if (!fekmPane->toPlainText().isEmpty() || !kMeansPane->toPlainText().isEmpty())
                    problems << "Clear left text in a pane";
            }
            break;
        }
        case KMeans:
            note(prefix, "K-Means");
            if (running()) {
                clickOn(kMeansButton);
                QMetaObject::invokeMethod(&w, "on_pushButton_2_clicked");
            } else {
                kMeans();
            }
            break;
        case Fekm:
            note(prefix, "FEKM");
            if (running()) {
                clickOn(fekmButton);
                QMetaObject::invokeMethod(&w, "on_pushButton_3_clicked");
            } else {
                fekm();
            }
            break;
        case ActionCount:
            break;
        }
    }

    // --- runs ---

    void takeBeforeRun()
    {
        before.taken = true;
        // Only the first k means belong to the run, so only those are kept for the comparison.
        before.means.assign(w.means, w.means + kBox->value());
        before.kMeansPane = kMeansPane->toPlainText();
        before.points = coordinates();
    }

    QList<QPointF> coordinates() const
    {
        QList<QPointF> list;
        // Every item in the scene is taken to be a point; the point counts rest on that too. The
        // list follows the scene's own order, so a reordering of the items would also show up as a
        // change.
        for (QGraphicsItem *item : scene->items())
            list << QPointF(point(item)->x, point(item)->y);
        return list;
    }

    void expectUntouchedByRun(const char *run)
    {
        // Without a snapshot there is nothing to compare with, and the loop over the empty means
        // would pass unnoticed.
        if (!before.taken) {
            problems << QString("the %1 button's press did not arrive").arg(run);
            return;
        }
        for (int c = 0; c < int(before.means.size()); ++c) {
            // The comparison is exact on purpose: a run that leaves the means alone leaves every
            // bit of them alone.
            if (w.means[c].x != before.means[size_t(c)].x || w.means[c].y != before.means[size_t(c)].y)
                problems << QString("%1 changed means[%2] from (%3, %4) to (%5, %6)")
                                .arg(run)
                                .arg(c)
                                .arg(before.means[size_t(c)].x)
                                .arg(before.means[size_t(c)].y)
                                .arg(w.means[c].x)
                                .arg(w.means[c].y);
        }
        if (coordinates() != before.points)
            problems << QString("%1 changed the points").arg(run);
    }

    void expectPaletteColours(const char *run)
    {
        const int k = kBox->value();
        const QColor *palette = std::begin(clusterPalette);
        for (QGraphicsItem *item : scene->items()) {
            const QColor colour = point(item)->brush().color();
            // Only the first k palette entries are allowed. With k = 3, a point in the fourth
            // colour is reported although that colour is in the palette.
            if (std::find(palette, palette + k, colour) == palette + k) {
                problems
                    << QString(
                           "after %1 a point at (%2, %3) shows %4, not one of the first %5 palette colours")
                           .arg(run)
                           .arg(point(item)->x)
                           .arg(point(item)->y)
                           .arg(colour.name())
                           .arg(k);
                // One example is enough; a failed run could otherwise add thousands of lines to
                // the report.
                return;
            }
        }
    }

    // The simulated disk costs real time on every read: a latency lasts for one run only.
    void dropLatency()
    {
        if (latencyBox->value() == 0)
            return;
        // The box goes first, so that it is never checked with a latency of zero in between.
        if (borderBox->isChecked()) {
            note("", "uncheck Show Border Points");
            clickBorderBox();
        }
        note("", "latency 0 us");
        latencyBox->setValue(0);
    }

    void kMeans()
    {
        ++reached.kMeansRuns;
        // Cleared so that a snapshot from an earlier run cannot stand in for a press that did not
        // arrive.
        before = {};
        clickOn(kMeansButton);
        // Done before the early return below, so that the latency ends with this run even when
        // there are no points.
        dropLatency();
        expectUntouchedByRun("K-means");
        if (points == 0)
            return;
        if (!kMeansPane->toPlainText().contains("Iterasyon Sayısı: "))
            problems << "the K-means pane holds no summary after a run";
        expectPaletteColours("K-means");
    }

    void fekm()
    {
        ++reached.fekmRuns;
        // Now and then the border pause with its second of sleep: the input that arrives during
        // the pause turns it off again.
        const bool borderPause = points > 0 && below(300) == 0;
        if (borderPause) {
            note("", "latency 0 us, check Show Border Points");
            // The one place that deliberately combines a checked box with zero latency. The last
            // batch of actions during the run unchecks the box again.
            latencyBox->setValue(0);
            if (!borderBox->isChecked())
                clickBorderBox();
            ++reached.borderPauses;
        }
        // Ids start at 1 because 0 means that no run is active. A border pause gets two batches of
        // actions, other runs one to four.
        plannedRun = {++runs, borderPause ? 2 : 1 + below(4), borderPause};
        before = {};
        // The run takes place inside this call: the press marks it active, the click starts it,
        // and the timers fire while it processes events. When the call returns, the run is over.
        clickOn(fekmButton);
        plannedRun = {};
        // The press marked the run active and only the click resets that mark, so a mark still set
        // here means that the click was lost. A lost press is reported by the next check.
        if (running())
            problems << "the FEKM button's click did not arrive";

        expectUntouchedByRun("FEKM");
        if (before.taken && kMeansPane->toPlainText() != before.kMeansPane)
            problems << "FEKM changed the K-means pane";
        // The run may end before the batch that unchecks the box gets its turn. dropLatency()
        // returns at once when the latency is zero, so this case has to be handled here.
        if (borderBox->isChecked() && latencyBox->value() == 0) {
            note("", "uncheck Show Border Points");
            clickBorderBox();
        }
        dropLatency();
        if (points == 0)
            return;
        QStringList lines = fekmPane->toPlainText().split('\n', Qt::SkipEmptyParts);
        // The overflow message has to be the last non-empty line; only then is a missing summary
        // accepted.
        if (!lines.isEmpty() && lines.last().contains("Error too much boundary points")) {
            ++reached.overflows;
            return; // the points keep the scan's black and red
        }
        if (lines.filter("FEKM :: Tekrar Tarama Sayısı: ").isEmpty())
            problems << "the FEKM pane holds neither a summary nor the overflow error after a run";
        expectPaletteColours("FEKM");
    }

    // Input while the run processes events: one batch of actions at each of the next event
    // points (the start of a cycle, the border pause), as long as this run is still going.
    void scheduleDuringRun(int run, int batches, bool borderPause)
    {
        QTimer::singleShot(0, &w, [this, run, batches, borderPause] {
            // A timer can outlive its run when the run ends without processing events again. Its
            // id then matches neither 0 nor a newer run, so it does nothing.
            if (activeRun != run)
                return;
            const int count = points;
            // All slots are copied, not just the first k, so a change beyond the current cluster
            // count is noticed too.
            const std::vector<Point> means(w.means, w.means + kMaxClusters);
            const QString kMeansText = kMeansPane->toPlainText();
            const int actions = 1 + below(3);
            for (int i = 0; i < actions; ++i) {
                Action a = pick();
                // Changing the latency or the box would end the border pause early, so these two
                // actions are drawn again.
                while (borderPause && (a == Latency || a == BorderBox))
                    a = pick();
                ++reached.actionsDuringRuns;
                act(a, "  during FEKM: ");
            }
            if (borderPause && batches == 1) {
                note("  during FEKM: ", "uncheck Show Border Points");
                clickBorderBox();
            }

            // Checked after the actions, since something like a language change must not enable
            // the controls in the middle of a run.
            for (QWidget *control : lockedDuringRuns)
                if (control->isEnabled())
                    problems << QString("during a FEKM run %1 is enabled").arg(control->objectName());
            if (scene->items().size() != count)
                problems << QString("input during a FEKM run changed the points: %1, not %2")
                                .arg(scene->items().size())
                                .arg(count);
            if (!std::equal(means.begin(), means.end(), w.means,
                            [](const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }))
                problems << "input during a FEKM run changed means";
            if (kMeansPane->toPlainText() != kMeansText)
                problems << "input during a FEKM run changed the K-means pane";
            // The next batch is queued only now. The resize action processes events itself, and a
            // timer queued earlier could fire in the middle of this batch.
            if (batches > 1)
                scheduleDuringRun(run, batches - 1, borderPause);
        });
    }

    // --- between actions ---

    void expectSteadyWindow()
    {
        // Runs after each top-level action, when no FEKM run is active. The locked controls must
        // therefore be enabled again, the opposite of what is checked during a run.
        const int shown = int(scene->items().size());
        reached.mostPoints = std::max(reached.mostPoints, shown);
        if (shown != points)
            problems << QString("the scene holds %1 points, the clicks made %2").arg(shown).arg(points);
        if (pointsBox->currentIndex() != pointsIndex || rangeBox->currentIndex() != rangeIndex)
            problems << QString("Points/Click shows item %1 (expected %2), Range item %3 (expected %4)")
                            .arg(pointsBox->currentIndex())
                            .arg(pointsIndex)
                            .arg(rangeBox->currentIndex())
                            .arg(rangeIndex);
        for (QWidget *control : lockedDuringRuns)
            if (!control->isEnabled())
                problems << QString("%1 is disabled outside a run").arg(control->objectName());
        if (hasNonNumber(fekmLines(w)))
            problems << "the FEKM pane shows a non-number";
        if (hasNonNumber(kMeansLines(w)))
            problems << "the K-means pane shows a non-number";
    }

    template <typename T> T *child(const char *name) { return w.findChild<T *>(name); }

    const quint32 seed;
    std::mt19937 random;
    // Members are initialised in the order of their declaration, so the window has to stand before
    // the pointers that are looked up in it.
    MainWindow w;
    MyGraphicsScene *const scene = w.findChild<MyGraphicsScene *>();
    QGraphicsView *const view = child<QGraphicsView>("graphicsView");
    QPushButton *const clearButton = child<QPushButton>("pushButton");
    QPushButton *const kMeansButton = child<QPushButton>("pushButton_2");
    QPushButton *const fekmButton = child<QPushButton>("pushButton_3");
    QSpinBox *const kBox = child<QSpinBox>("spinBox");
    QComboBox *const pointsBox = child<QComboBox>("comboBox");
    QComboBox *const rangeBox = child<QComboBox>("comboBox_2");
    QDoubleSpinBox *const fBox = child<QDoubleSpinBox>("doubleSpinBox");
    QSpinBox *const latencyBox = child<QSpinBox>("spinBox_2");
    QCheckBox *const borderBox = child<QCheckBox>("checkBox");
    QSlider *const zoomSlider = child<QSlider>("horizontalSlider");
    QPlainTextEdit *const fekmPane = child<QPlainTextEdit>("plainTextEdit");
    QPlainTextEdit *const kMeansPane = child<QPlainTextEdit>("plainTextEdit_2");
    // The controls that a FEKM run has to disable. The array is filled from the pointers above and
    // so must stay below them.
    QWidget *const lockedDuringRuns[4] = {clearButton, kMeansButton, fekmButton, kBox};

    QString instruction;
    QStringList log;
    QStringList problems;
    BeforeRun before;
    int topLevelActions = 0;
    int runs = 0;
    struct {
        int id = 0;
        int batches = 0;
        bool borderPause = false;
    } plannedRun;      // what the next press of the FEKM button brings along
    int activeRun = 0; // the FEKM run in progress, 0 for none

    // The model: what the window should show.
    int points = 0;
    // Both indices start at 0 because a new window shows the first item of each box.
    int pointsIndex = 0;
    int rangeIndex = 0;
};

} // namespace

// Runs one session per seed and prints the totals after the last one.
class TestInteraction : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<quint32>("seed");
        // The row's name carries the seed, which makes it possible to run a single sequence by
        // name.
        for (quint32 seed = 1; seed <= kSequences; ++seed)
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
    }
    void sequences()
    {
        QFETCH(quint32, seed);
        Session session(seed);
        QVERIFY(session.start());
        for (int i = 0; i < kActionsPerSequence; ++i) {
            const QStringList problems = session.step();
            // The macro returns at the first failing step, so the report ends with the action that
            // caused the problem and later steps cannot blur it.
            QVERIFY2(problems.isEmpty(), qPrintable(session.report(problems)));
        }
    }

    void cleanupTestCase()
    {
        // Runs once after all rows. When only one seed was chosen, the totals describe that
        // sequence alone.
        qInfo("%d actions (%d during FEKM runs), %d K-means and %d FEKM runs, %d boundary overflows, "
              "%d border pauses, at most %d points",
              reached.actions, reached.actionsDuringRuns, reached.kMeansRuns, reached.fekmRuns,
              reached.overflows, reached.borderPauses, reached.mostPoints);
    }
};

QTEST_MAIN(TestInteraction)
#include "tst_interaction.moc"
