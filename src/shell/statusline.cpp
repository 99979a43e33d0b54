#include "shell/mainwindow.h"

#include "canvas/plotview.h"
#include "ui_mainwindow.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

// The status bar: a long run's progress, the coordinates under the mouse, the point count. Each
// lives in a widget of its own, not in a status message, which the status tips of menus
// and buttons would erase; the form's texts, re-applied on a language change, do not touch them.
void MainWindow::setUpStatusLine()
{
    // A long run's progress and its Stop button, shown only while such a run goes on.
    progressLabel = new QLabel(ui->statusBar);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressBar = new QProgressBar(ui->statusBar);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->setMaximumWidth(160);
    stopButton = new QToolButton(ui->statusBar);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setText(tr("Stop"));
    stopButton->setToolTip(tr("Stops the run (Esc)"));
    connect(stopButton, &QToolButton::clicked, this, &MainWindow::stopRun);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("stopShortcut"));
    connect(escape, &QShortcut::activated, this, &MainWindow::stopRun);
    for (QWidget *widget : {static_cast<QWidget *>(progressLabel), static_cast<QWidget *>(progressBar),
                            static_cast<QWidget *>(stopButton)}) {
        ui->statusBar->addPermanentWidget(widget);
        widget->hide();
    }
    coordinatesLabel = new QLabel(ui->statusBar);
    coordinatesLabel->setObjectName(QStringLiteral("coordinatesLabel"));
    ui->statusBar->addPermanentWidget(coordinatesLabel);
    connect(ui->graphicsView, &PlotView::mouseMoved, this, &MainWindow::showMousePosition);
    connect(ui->graphicsView, &PlotView::mouseLeft, coordinatesLabel, &QLabel::clear);
    pointCountLabel = new QLabel(ui->statusBar);
    pointCountLabel->setObjectName(QStringLiteral("pointCountLabel"));
    ui->statusBar->addPermanentWidget(pointCountLabel);
    showPointCount(0);
}

namespace {

// Holds the comparison panel: as tall as the panel is for its width, and, narrower than the
// panel's columns, scrolled sideways rather than cutting them.
class PanelArea : public QScrollArea
{
public:
    explicit PanelArea(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int least = widget()->minimumSizeHint().width();
        const int height = widget()->heightForWidth(std::max(width, least));
        return (height < 0 ? widget()->sizeHint().height() : height) +
               (width < least ? horizontalScrollBar()->sizeHint().height() : 0);
    }
    QSize sizeHint() const override { return {widget()->sizeHint().width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    bool viewportEvent(QEvent *event) override
    {
        // The panel's texts changed its height.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::viewportEvent(event);
    }
};

} // namespace

// Under the view: a row per run (its passes or scans, reads, times and SSE) and the sentence that
// says what matters. Laid out once; the texts follow the runs and the language.
void MainWindow::setUpComparisonPanel()
{
    comparisonPanel = new QFrame;
    comparisonPanel->setObjectName(QStringLiteral("comparisonPanel"));
    auto *grid = new QGridLayout(comparisonPanel);
    grid->setContentsMargins(11, 0, 11, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(2);
    const auto label = [&](int row, int column) {
        auto *l = new QLabel(comparisonPanel);
        l->setObjectName(QStringLiteral("comparison_%1_%2").arg(row).arg(column));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(l, row, column);
        return l;
    };
    for (int row = 0; row < kComparisonRows; ++row) {
        for (int column = 0; column < kComparisonColumns; ++column) {
            QLabel *l = label(row, column);
            if (row == 0 || column == 0) {
                QFont bold = l->font();
                bold.setBold(true);
                l->setFont(bold);
            }
            if (column > 1)
                l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            comparisonCells[row][column] = l;
        }
    }
    grid->setColumnStretch(kComparisonColumns, 1);
    comparisonSentence = new QLabel(ui->centralWidget);
    comparisonSentence->setObjectName(QStringLiteral("comparisonSentence"));
    comparisonSentence->setWordWrap(true);
    comparisonSentence->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines' room whatever it says, so that the view does not jump after a run.
    comparisonSentence->setMinimumHeight(2 * comparisonSentence->fontMetrics().lineSpacing());
    comparisonSentence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *area = new PanelArea(ui->centralWidget);
    area->setObjectName(QStringLiteral("comparisonArea"));
    area->setWidget(comparisonPanel);
    ui->verticalLayout->addWidget(area);
    // The sentence under the table, wrapped at the window's width, whether the table scrolls or not.
    comparisonSentence->setContentsMargins(grid->contentsMargins());
    ui->verticalLayout->addWidget(comparisonSentence);
    showComparison();
}

void MainWindow::showComparison()
{
    const QStringList headings = {tr("Run"),     tr("Passes or scans"), tr("Reads"), tr("Computing"),
                                  tr("Reading"), tr("Drawing"),         tr("Total"), tr("SSE")};
    const QStringList explained = {
        tr("Çalıştırma: K-means ya da kurallarıyla FEKM."),
        tr("K-means: tüm noktalar üzerindeki geçişleri. FEKM: sonuna dek okunan tüm nokta taramaları."),
        tr("(Benzetilmiş) diskten okunan noktalar: K-means her geçişte tüm noktaları okur; FEKM her taramada "
           "bir kez, artı örnek çalıştırmasının her geçişinde örneğini."),
        tr("Hesaplamaya giden süre: toplamdan okuma ve çizim çıkınca kalan."),
        tr("Benzetilmiş disk için beklenen süre (gecikme)."),
        tr("Boyamaya, panolara ve olaylara giden süre, renkler ekranda görünene dek."),
        tr("Çalıştırmanın günlükteki süresi ve ardından renkler ekranda görünene dek süren çizim."),
        tr("Tüm noktaların en yakın son merkeze uzaklıklarının kareleri toplamı: düşük olan daha sıkıdır.")};
    for (int column = 0; column < kComparisonColumns; ++column) {
        comparisonCells[0][column]->setText(headings[column]);
        comparisonCells[0][column]->setToolTip(explained[column]);
        comparisonCells[0][column]->setWhatsThis(explained[column]);
    }
    const std::vector<ComparisonRow> rows = comparison.rows();
    for (int row = 1; row < kComparisonRows; ++row) {
        const size_t at = size_t(row - 1);
        const ComparisonRow cells = at < rows.size() ? rows[at] : ComparisonRow();
        const QString texts[kComparisonColumns] = {cells.name,    cells.steps,   cells.reads, cells.computing,
                                                   cells.reading, cells.drawing, cells.total, cells.sse};
        for (int column = 0; column < kComparisonColumns; ++column)
            comparisonCells[row][column]->setText(texts[column]);
    }
    comparisonSentence->setText(comparison.sentence());
}

void MainWindow::showPointCount(qsizetype points)
{
    const QString count = QLocale().toString(qlonglong(points));
    pointCountLabel->setText(points == 1 ? tr("%1 point").arg(count) : tr("%1 points").arg(count));
}

// In the data's units, to the pixel.
void MainWindow::showMousePosition(QPointF scenePos)
{
    const PlotView *view = ui->graphicsView;
    coordinatesLabel->setText(tr("x %1, y %2")
                                  .arg(coordinateText(scenePos.x(), view->pixelSize(Qt::Horizontal)),
                                       coordinateText(scenePos.y(), view->pixelSize(Qt::Vertical))));
}
